// A certificate's DNS name against an expected host name, judged by the
// portable rules and by OpenSSL as the POSIX client asks it: they must
// agree. The first byte splits the input; the name's bytes are read into a
// host name's alphabet. The rest of the rules read the whole input as DER
// and must stay within it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/certificate_rules.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/posix/openssl_certificate.h"

namespace {

// A host name as the programs check one: labels of letters, digits, '-'
// and '_', none empty.
std::string host_name(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view ALPHABET = "aB0-_.xn";
    std::string name;
    for (const std::uint8_t byte : bytes) {
        name += ALPHABET[byte % ALPHABET.size()];
    }
    return name;
}

bool checked_name(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.back() != '.' &&
           name.find("..") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string text = platform::name_text(bytes);
    FUZZ_CHECK(text.size() <= 8 * size + 1);
    if (const auto key = platform::public_key_info(bytes)) {
        FUZZ_CHECK(key->data() >= data && key->data() + key->size() <= data + size);
    }
    if (size == 0) {
        return 0;
    }
    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    const std::string_view pattern(reinterpret_cast<const char*>(data + 1), split);
    const std::string name = host_name(bytes.subspan(1 + split));
    if (!checked_name(name)) {
        return 0;
    }
    FUZZ_CHECK(platform::host_name_matches(pattern, name) ==
               testing_support::openssl_host_matches(pattern, name));
    return 0;
}

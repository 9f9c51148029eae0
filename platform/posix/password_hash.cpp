// Password hashes with the system's crypt library (libxcrypt).
#include "platform/password_hash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace platform {
namespace {

constexpr const char* METHOD = "$y$";  // yescrypt, Debian's default

// crypt_rn's work area: large (tens of KiB), so on the heap, and wiped as
// it goes, for it held the password.
struct CryptArea {
    CryptArea() { std::memset(&data, 0, sizeof data); }
    ~CryptArea() { ::explicit_bzero(&data, sizeof data); }
    CryptArea(const CryptArea&) = delete;
    CryptArea& operator=(const CryptArea&) = delete;
    struct crypt_data data;
};

// The hash of password for setting (a salt, or a whole hash); none when the
// library refuses (an unknown method, a malformed setting) or the password
// holds a NUL, which crypt's C text would cut short.
std::optional<std::string> hash_with(std::string_view password, const char* setting) {
    if (password.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    auto area = std::make_unique<CryptArea>();
    std::string phrase(password);
    const char* result = ::crypt_rn(phrase.c_str(), setting, &area->data, sizeof area->data);
    wipe_secret(phrase);
    // A failure is null, or a text starting with '*' on libraries that
    // return one: never a hash.
    if (result == nullptr || result[0] == '*') {
        return std::nullopt;
    }
    return std::string(result);
}

// Equal sizes and bytes, looking at every byte whatever the first
// difference.
bool same_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace

std::optional<std::string> make_password_hash(std::string_view password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // Count 0 and no random bytes: the library's default cost, and a salt
    // from the system's random source.
    if (::crypt_gensalt_rn(METHOD, 0, nullptr, 0, setting, sizeof setting) == nullptr) {
        return std::nullopt;
    }
    return hash_with(password, setting);
}

bool password_matches(std::string_view password, std::string_view hash) {
    const std::string setting(hash);
    if (setting.empty() || setting.find('\0') != std::string::npos) {
        return false;
    }
    std::optional<std::string> computed = hash_with(password, setting.c_str());
    const bool same = computed && same_in_constant_time(*computed, hash);
    if (computed) {
        wipe_secret(*computed);
    }
    return same;
}

bool check_against_dummy(std::string_view password) {
    // Made once, of the same method and default cost as a real one; what it
    // is of does not matter, as the result is always false.
    static const std::optional<std::string> dummy = make_password_hash("vxt-server dummy");
    if (dummy) {
        (void)password_matches(password, *dummy);
    }
    return false;
}

void wipe_secret(std::string& secret) {
    if (!secret.empty()) {
        ::explicit_bzero(secret.data(), secret.size());
    }
    secret.clear();
}

}  // namespace platform

// v.cfg as read from its file, and the text filter on any text and flags.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/peer/identity.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/system.h"

namespace {

bool any_of_range(const std::string& text, char low, char high) {
    for (const char c : text) {
        if (c >= low && c <= high) {
            return true;
        }
    }
    return false;
}

void check_filter(const std::string& input, unsigned flags) {
    std::string out;
    // Flags come in any combination, so each check below must hold whatever the others do to the
    // text.
    peer::filter_text(out, input, flags);
    FUZZ_CHECK(out.size() <= input.size());
    if (flags & peer::FILTER_NO_BLANKS) {
        FUZZ_CHECK(out.find(' ') == std::string::npos);
    }
    if (flags & peer::FILTER_TRIM_LEADING) {
        FUZZ_CHECK(out.empty() || out.front() != ' ');
    }
    if (flags & peer::FILTER_TRIM_TRAILING) {
        FUZZ_CHECK(out.empty() || out.back() != ' ');
    }
    if (flags & peer::FILTER_SQUEEZE) {
        FUZZ_CHECK(out.find("  ") == std::string::npos);
    }
    for (const char c : out) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // Blanks pass both the letter and the digit filter. With both flags set, a character would
        // have to be a letter and a digit at once, so only blanks can remain.
        FUZZ_CHECK(!(flags & peer::FILTER_LETTERS) || letter || c == ' ');
        FUZZ_CHECK(!(flags & peer::FILTER_DIGITS) || (c >= '0' && c <= '9') || c == ' ');
    }
    // Lower case wins when both case flags are set, which is why the upper-case check is reached
    // only without it.
    if (flags & peer::FILTER_LOWER) {
        FUZZ_CHECK(!any_of_range(out, 'A', 'Z'));
    } else if (flags & peer::FILTER_UPPER) {
        FUZZ_CHECK(!any_of_range(out, 'a', 'z'));
    }
    // Filtering in place must give the same result as filtering into another string, so a
    // character may not be overwritten before it is read.
    std::string same = input;  // the destination may be the source
    peer::filter_text(same, same, flags);
    FUZZ_CHECK(same == out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = testing_support::open_memory_stream(std::span(data, size));
    // The stream may be null, and the name is read all the same: the reader has to cope with
    // having no file, and its result must meet the same limits.
    const std::string name = peer::read_user_name(file);
    if (file != nullptr) {
        std::fclose(file);
    }
    FUZZ_CHECK(name.size() <= peer::USER_NAME_LENGTH);
    FUZZ_CHECK(name.empty() || (name.front() != ' ' && name.back() != ' '));

    if (size > 0) {
        // The first byte picks the flags, so only those in the low eight bits are tried. The rest
        // is the text, built by length so that zero bytes stay in it.
        check_filter(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), data[0]);
    }
    return 0;
}

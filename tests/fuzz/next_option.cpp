// next_option over a whole argument vector, with the letters of vsend and of vquery.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/peer/options.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void parse_all(const std::vector<const char*>& words, const char* letters, std::size_t characters) {
    peer::OptionState state;
    peer::init_option_state(state);
    const int count = static_cast<int>(words.size());
    // Every call takes at least one character or one word: it ends, and soon.
    for (std::size_t calls = 0;; ++calls) {
        // The bound turns an endless loop into a finding. The input's size stands for the
        // characters, and the extra two leave room for the program's name and the final call.
        FUZZ_CHECK(calls <= characters + words.size() + 2);
        const int result = peer::next_option(count, words.data(), letters, state);
        // Only NO_OPTION without an argument means the end; NO_OPTION with one is a plain word,
        // and parsing goes on after it.
        if (result == peer::NO_OPTION && state.arg == nullptr) {
            return;
        }
        // Zero must be ruled out before strchr, which would find it as the end of letters and let
        // it pass.
        FUZZ_CHECK(result == peer::NO_OPTION || result == peer::OPTION_ERROR ||
                   (result > 0 && result < 256 && std::strchr(letters, result) != nullptr));
        if (state.arg != nullptr) {
            bool inside = false;
            for (const char* word : words) {
                // An argument must point into one of the words. Its closing zero is allowed too,
                // since an empty argument points there.
                inside = inside || (state.arg >= word && state.arg <= word + std::strlen(word));
            }
            FUZZ_CHECK(inside);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> texts = fuzz_support::words({data, size}, 64);
    std::vector<const char*> words{"program"};
    for (const std::string& text : texts) {
        // These pointers go into the strings of texts, which therefore must not change or go away
        // before both parses are done.
        words.push_back(text.c_str());
    }
    parse_all(words, "h:p:", size);
    parse_all(words, "r", size);
    return 0;
}

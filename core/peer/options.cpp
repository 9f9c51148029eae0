/*
 * Hands out one option or word per call, keeping its place in the caller's OptionState so that the
 * letters of "-ab" come back on successive calls. Each return of next_option() goes through
 * finish(), which notes the current index. The next call compares the two to tell a word it has
 * already begun from one it has yet to start.
 */
#include "core/peer/options.h"

#include <cstdio>
#include <cstring>

namespace peer {
namespace {

int finish(OptionState& state, int result) {
    std::fflush(stdout);
    state.last_index = state.index;
    return result;
}

// The option's entry in letters, or nullptr; ':' only marks arguments.
const char* find_option(const char* letters, char option) {
    return option == ':' ? nullptr : std::strchr(letters, option);
}

}  // namespace

void init_option_state(OptionState& state) {
    state = OptionState{};
}

int next_option(int count, const char* const* words, const char* letters, OptionState& state) {
    if (state.index <= 0) {
        state.stop_index = 0;
        state.last_index = 0;
        state.index = 1;
    }
    if (state.index != state.last_index) {
        state.position = 1;
    }
    state.arg = nullptr;

    for (; state.index < count; ++state.index, state.position = 1) {
        const char* word = words[state.index];
        const bool after_stop = state.stop_index > 0 && state.index > state.stop_index;
        if (word[0] != '-' || after_stop) {
            // The word last handed out, as a plain word or as an option's separate argument, is
            // still at index and is stepped over here.
            if (state.index == state.last_index) {
                continue;  // returned by the last call
            }
            state.arg = word;
            return finish(state, NO_OPTION);
        }
        const auto length = static_cast<int>(std::strlen(word));
        if (length <= state.position) {
            continue;
        }
        const char option = word[state.position++];
        if (option == '-') {
            state.stop_index = state.index;
            continue;
        }
        const char* entry = find_option(letters, option);
        if (entry == nullptr) {
            state.arg = word + state.position - 1;
            return finish(state, OPTION_ERROR);
        }
        if (entry[1] != ':') {
            // The cast keeps a character above 127 from turning negative where char is signed, and
            // so from matching NO_OPTION.
            return finish(state, static_cast<unsigned char>(option));
        }
        // With "o:" in letters, "-ofile" gives "file" from position 2; moving position to the
        // length makes the next call leave this word.
        if (state.position < length) {
            state.arg = word + state.position;
            state.position = length;
            return finish(state, static_cast<unsigned char>(option));
        }
        ++state.index;
        if (state.index < count && words[state.index][0] != '-') {
            state.arg = words[state.index];
            return finish(state, static_cast<unsigned char>(option));
        }
        state.arg = word + state.position - 1;
        // finish() records the index already advanced, so the reset at the top will not run; with
        // position left at 2, a following "-b" would be passed over.
        state.position = 1;
        return finish(state, OPTION_ERROR);
    }
    return finish(state, NO_OPTION);
}

}  // namespace peer

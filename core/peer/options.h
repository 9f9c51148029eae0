// The command-line option parser of the V commands, with its state in a
// record the caller owns.
#pragma once

namespace peer {

inline constexpr int OPTION_ERROR = 254;
inline constexpr int NO_OPTION = -1;

struct OptionState {
    const char* arg = nullptr;  // option argument, non-option word, or unknown character
    int index = 0;              // word being examined
    int stop_index = 0;         // word that held "--", 0 while there is none
    int last_index = 0;         // index when the parser last returned
    int position = 1;           // next option character within the word
};

void init_option_state(OptionState& state);

// An option character, OPTION_ERROR, or -1: with arg set a non-option word,
// with arg none the end of the words. Options taking an argument are
// followed by ':' in letters.
int next_option(int count, const char* const* words, const char* letters, OptionState& state);

// The whole command line through next_option: on_word(word) for each
// non-option word and on_option(letter, argument or nullptr) for each option,
// in the order they come. Unknown options and missing arguments are passed over.
template <typename OnWord, typename OnOption>
void read_command_line(int count, const char* const* words, const char* letters, OnWord on_word,
                       OnOption on_option) {
    OptionState state;
    init_option_state(state);
    for (;;) {
        const int result = next_option(count, words, letters, state);
        if (result == NO_OPTION && state.arg == nullptr) {
            return;
        }
        if (result == NO_OPTION) {
            on_word(state.arg);
        } else if (result != OPTION_ERROR) {
            on_option(static_cast<char>(result), state.arg);
        }
    }
}

}  // namespace peer

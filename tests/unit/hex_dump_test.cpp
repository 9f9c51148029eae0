// The trace's hex form: the canonical `hexdump -C` text, pinned literally.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/wire/hex_dump.h"
#include "tests/support/lines.h"

namespace {

// Built from the string's own length, so zero bytes inside the text are kept and become payload.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// The payload is a std::string so that it can hold zero bytes; one written as a plain literal
// would end at its first zero, so those cases pass a count or a length.
struct Case {
    const char* name;
    std::string bytes;
    std::string dump;
};

// Offsets are hex and the last line is the total length. For 40 zero bytes, the line at 0x10
// repeats the one at 0x00 and becomes "*", the 8 bytes left print at 0x20, and the end is 0x28.
const Case CASES[] = {
    {"nothing", "", ""},
    {"a partial line", "Hello, world.\n",
     "00000000  48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 2e 0a        |Hello, world..|\n"
     "0000000e\n"},
    {"eight bytes, unprintable ones as dots",
     "\x01\x02"
     "ab\xff\x80"
     "cd",
     "00000000  01 02 61 62 ff 80 63 64                           |..ab..cd|\n"
     "00000008\n"},
    {"nine bytes", "123456789",
     "00000000  31 32 33 34 35 36 37 38  39                       |123456789|\n"
     "00000009\n"},
    {"one full line", "0123456789:;<=>?",
     "00000000  30 31 32 33 34 35 36 37  38 39 3a 3b 3c 3d 3e 3f  |0123456789:;<=>?|\n"
     "00000010\n"},
    {"identical lines squeezed", std::string(40, '\0'),
     "00000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
     "*\n"
     "00000020  00 00 00 00 00 00 00 00                           |........|\n"
     "00000028\n"},
    {"two runs", std::string(32, 'A') + std::string(32, 'B') + std::string("\0\x01~\x7f ", 5),
     "00000000  41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n"
     "*\n"
     "00000020  42 42 42 42 42 42 42 42  42 42 42 42 42 42 42 42  |BBBBBBBBBBBBBBBB|\n"
     "*\n"
     "00000040  00 01 7e 7f 20                                    |..~. |\n"
     "00000045\n"},
};

TEST(HexDump, CanonicalForm) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing_support::joined_lines(wire::hex_dump(bytes_of(c.bytes))), c.dump);
    }
}

// A payload fed in chunks of any size dumps as the whole payload does.
TEST(HexDump, ChunksCarryOffsetLineAndSqueeze) {
    for (const Case& c : CASES) {
        // The sizes fall below, on and just past the 16-byte line: 40 bytes in chunks of 17 arrive
        // as 17, 17 and 6, so lines start in one chunk and end in another.
        for (const std::size_t chunk : {1u, 7u, 16u, 17u}) {
            SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
            const std::vector<std::uint8_t> bytes = bytes_of(c.bytes);
            wire::HexDump dump;
            std::vector<std::string> lines;
            for (std::size_t at = 0; at < bytes.size(); at += chunk) {
                const std::size_t size = std::min(chunk, bytes.size() - at);
                for (std::string& line : dump.add({bytes.data() + at, size})) {
                    lines.push_back(std::move(line));
                }
            }
            // The end offset is known once all chunks are in, so finish comes after the last add.
            // An empty payload skips the loop above, and finish alone must then give no lines.
            for (std::string& line : dump.finish()) {
                lines.push_back(std::move(line));
            }
            EXPECT_EQ(testing_support::joined_lines(lines), c.dump);
        }
    }
}

}  // namespace

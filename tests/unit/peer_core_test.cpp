/*
 * Pins the parts the peer commands share: splitting the command line into options and words,
 * filtering text, finding and reading the user name in v.cfg, and the byte layout of requests and
 * replies. Most tests walk a table of inputs and literal results. The configuration tests steer
 * the lookup through the VCFGPATH environment variable, which is process-wide, so their fixture
 * clears it before and after each test. The record tests build byte images at fixed offsets and
 * compare them with what the product writes or describes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/peer/identity.h"
#include "core/peer/options.h"
#include "core/peer/peer_records.h"
#include "tests/support/byte_table.h"
#include "tests/support/lines.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

// One result of next_option: the value and the argument text ("" for none).
struct Step {
    int result;
    const char* arg;  // nullptr for none
};

// Runs the parser over the words until it is done and records each result. A program name goes in
// front because parsing starts at index 1, as with argv. NO_OPTION with an argument is a plain
// word; NO_OPTION with a null argument is the end, and that step is recorded too.
std::vector<Step> parse(std::vector<const char*> words, const char* letters) {
    words.insert(words.begin(), "prog");
    peer::OptionState state;
    peer::init_option_state(state);
    std::vector<Step> steps;
    // The bound turns a parser that never reports the end into a failed comparison instead of a
    // hang.
    for (int guard = 0; guard < 20; ++guard) {
        const int result =
            peer::next_option(static_cast<int>(words.size()), words.data(), letters, state);
        steps.push_back({result, state.arg});
        if (result == peer::NO_OPTION && state.arg == nullptr) {
            break;
        }
    }
    return steps;
}

// Flattens the steps to text such as "104:server -1:(none) ", so that one string comparison covers
// results, arguments and their order.
std::string describe(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& step : steps) {
        text += std::to_string(step.result) + ":" + (step.arg ? step.arg : "(none)") + " ";
    }
    return text;
}

TEST(NextOption, Table) {
    constexpr int E = peer::OPTION_ERROR;
    struct Case {
        std::vector<const char*> words;
        const char* letters;
        std::string expected;
    };
    // Options come back as character codes: 104 is h, 112 is p and 114 is r. A letter followed by
    // a colon takes a value, from the same word or the next one, but a next word that starts with
    // a dash is not taken: "-h" before "-p1236" is an error and the p option still parses. A word
    // starting with "--" ends the options and is itself dropped, so "-b" after "--x" is a plain
    // word; a lone "-" is dropped as well.
    const Case cases[] = {
        {{"file", "-hserver", "-p1236"}, "h:p:", "-1:file 104:server 112:1236 -1:(none) "},
        {{"-h", "server", "file"}, "h:p:", "104:server -1:file -1:(none) "},
        {{"file", "-h"}, "h:p:", "-1:file " + std::to_string(E) + ":h -1:(none) "},
        {{"-h", "-p1236"}, "h:p:", std::to_string(E) + ":h 112:1236 -1:(none) "},
        {{"-x", "file"}, "h:p:", std::to_string(E) + ":x -1:file -1:(none) "},
        {{"--", "-file"}, "h:p:", "-1:-file -1:(none) "},
        {{"-", "file"}, "h:p:", "-1:file -1:(none) "},
        {{"one", "two"}, "h:p:", "-1:one -1:two -1:(none) "},
        {{"-r", "server"}, "r", "114:(none) -1:server -1:(none) "},
        {{"server", "-r"}, "r", "-1:server 114:(none) -1:(none) "},
        {{"-xr", "s"}, "r", std::to_string(E) + ":xr 114:(none) -1:s -1:(none) "},
        {{"-rr"}, "r", "114:(none) 114:(none) -1:(none) "},
        {{"-h", "a", "-h", "b"}, "h:p:", "104:a 104:b -1:(none) "},
        {{"a", "--x", "-b"}, "h:p:", "-1:a -1:-b -1:(none) "},
        {{"-:"}, "h:p:", std::to_string(E) + ":: -1:(none) "},
        {{}, "h:p:", "-1:(none) "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(parse(c.words, c.letters)), c.expected)
            << "words: "
            << ::testing::PrintToString(std::vector<std::string>(c.words.begin(), c.words.end()));
    }
}

TEST(NextOption, ErrorArgumentPointsIntoTheWord) {
    std::vector<const char*> words = {"prog", "-ax"};
    peer::OptionState state;
    peer::init_option_state(state);
    EXPECT_EQ(peer::next_option(2, words.data(), "x", state), peer::OPTION_ERROR);
    // The argument of an error points at the refused letter inside the caller's own word, not at a
    // copy, so the words must outlive its use. The next call goes on with the letter after it.
    EXPECT_EQ(state.arg, words[1] + 1);
    EXPECT_EQ(peer::next_option(2, words.data(), "x", state), 'x');
}

// The filter flags as the configuration text defines them, named here so
// that a wrong constant in the product cannot pass its own test.
constexpr unsigned NO_BLANKS = 1, LETTERS = 2, DIGITS = 4, TRIM_LEADING = 8, TRIM_TRAILING = 16,
                   SQUEEZE = 32, UPPER = 64, LOWER = 128;

TEST(FilterText, EveryFlagAndCombinations) {
    const std::string spaced = "  a   b  ";
    const std::string mixed = "Ab1-z";
    struct Case {
        std::string input;
        unsigned flags;
        std::string expected;
    };
    // The flags combine as successive filters. LETTERS keeps letters and DIGITS keeps digits, so
    // together they leave nothing; with UPPER and LOWER both set the text ends in lower case.
    // NO_BLANKS takes out spaces but leaves a tab, and the byte 0xE9 does not count as a letter.
    const Case cases[] = {
        {spaced, NO_BLANKS, "ab"},         {spaced, TRIM_LEADING | TRIM_TRAILING, "a   b"},
        {spaced, SQUEEZE, " a b "},        {spaced, TRIM_LEADING | TRIM_TRAILING | SQUEEZE, "a b"},
        {spaced, TRIM_LEADING, "a   b  "}, {spaced, TRIM_TRAILING, "  a   b"},
        {mixed, LETTERS, "Abz"},           {mixed, DIGITS, "1"},
        {mixed, UPPER, "AB1-Z"},           {mixed, LOWER, "ab1-z"},
        {mixed, UPPER | LOWER, "ab1-z"},   {mixed, LETTERS | DIGITS, ""},
        {"a\tb c", NO_BLANKS, "a\tbc"},    {"\xe9t\xe9 9", LETTERS | NO_BLANKS, "t"},
        {"", TRIM_TRAILING, ""},           {"   ", TRIM_TRAILING, ""},
        {"   ", TRIM_LEADING, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        peer::filter_text(out, c.input, c.flags);
        EXPECT_EQ(out, c.expected) << "'" << c.input << "' with " << c.flags;
    }
    std::string same = "  x  ";
    // Output and input may be the same string, so the filter must not clear its output before it
    // has read the input.
    peer::filter_text(same, same, TRIM_LEADING | TRIM_TRAILING);
    EXPECT_EQ(same, "x");
}

class ConfigFile : public ::testing::Test {
  protected:
    // A value inherited from the developer's shell would otherwise decide which file is read.
    void SetUp() override { testing_support::unset_environment("VCFGPATH"); }
    void TearDown() override { testing_support::unset_environment("VCFGPATH"); }

    // Writes v.cfg into the temporary directory and reads it back through the real lookup, so each
    // call replaces the content of the one before.
    std::string load(const std::string& content) {
        dir_.write("v.cfg", content);
        testing_support::set_environment("VCFGPATH", dir_.path().string().c_str());
        return peer::load_user_name(peer::locate_config_file(""));
    }
    TempDir dir_;
};

TEST_F(ConfigFile, UserNameLines) {
    // The value is cut to 20 characters and then trimmed: 19 letters, three blanks and "tuv" cut
    // to 19 letters and one blank, which goes. The key matches in either case and also inside a
    // longer word, as in MY_USER_NAMES. A semicolon makes a comment only in the first column. The
    // last line with an equals sign wins, even over an earlier name.
    const std::pair<std::string, std::string> cases[] = {
        {"", "V_AIX_user_name"},
        {"user_name = John Smith\n", "John Smith"},
        {"USER_NAME=abcdefghijklmnopqrstuvwxy\n", "abcdefghijklmnopqrst"},
        {"USER_NAME=abcdefghijklmnopqrs   tuv\n", "abcdefghijklmnopqrs"},
        {"USER_NAME=first\nUSER_NAME=second\n", "second"},
        {";USER_NAME=x\n", "V_AIX_user_name"},
        {" ;USER_NAME=x\n", "x"},
        {"USER_NAME=bob", "bob"},
        {"USER_NAME=bob\nUSER_NAME no equals\n", "bob"},
        {"USER_NAME=\n", ""},
        {"USER_NAME=carol\r\n", "carol"},
        {"MY_USER_NAMES=dave\n", "dave"},
        {"other=1\n\nUSER_NAME=  eve  \n", "eve"},
    };
    for (const auto& [content, expected] : cases) {
        EXPECT_EQ(load(content), expected) << content;
    }
}

TEST_F(ConfigFile, MissingFileGivesTheDefaultName) {
    testing_support::set_environment("VCFGPATH", (dir_ / "nowhere").c_str());
    EXPECT_EQ(peer::load_user_name(peer::locate_config_file("")), "V_AIX_user_name");
}

// The limit counts the bytes read, also in lines that hold zero bytes.
TEST_F(ConfigFile, ReadingStopsAfterItsLimit) {
    // One filler is made of ordinary lines, the other of zero bytes without a line end. A reader
    // that measured lines as C strings would count the zeros as nothing and go on to the late
    // name.
    for (const std::string& filler : {std::string(1000, ' ') + "\n", std::string(5000, '\0')}) {
        std::string content = "USER_NAME=early\n";
        while (content.size() <= peer::CONFIG_READ_LIMIT) {
            content += filler;
        }
        EXPECT_EQ(load(content + "\nUSER_NAME=too late\n"), "early");
    }
}

TEST_F(ConfigFile, LocationFromVariableOrProgramDirectory) {
    // The separator added follows the style already in the value and is not doubled if one is
    // there. An empty value gives the bare file name.
    const std::pair<const char*, const char*> variables[] = {
        {"c:/cfg", "c:/cfg/v.cfg"},
        {"c:\\cfg", "c:\\cfg\\v.cfg"},
        {"c:\\cfg\\", "c:\\cfg\\v.cfg"},
        {"", "v.cfg"},
    };
    for (const auto& [value, expected] : variables) {
        testing_support::set_environment("VCFGPATH", value);
        EXPECT_EQ(peer::locate_config_file(""), expected);
    }
    // From here on the directory of the program has to decide, so the variable must be gone, not
    // just empty.
    testing_support::unset_environment("VCFGPATH");
    // A start name without a directory gives the bare file name, and one with just a drive,
    // "d:vsend.exe", gets a backslash after the colon.
    const std::pair<const char*, const char*> programs[] = {
        {"d:\\tools\\vsend.exe", "d:\\tools\\v.cfg"},
        {"vsend", "v.cfg"},
        {"/usr/bin/vsend", "/usr/bin/v.cfg"},
        {"d:vsend.exe", "d:\\v.cfg"},
    };
    for (const auto& [start, expected] : programs) {
        EXPECT_EQ(peer::locate_config_file(peer::program_directory(start)), expected) << start;
    }
}

TEST_F(ConfigFile, VariableIsCutToItsFirst259Characters) {
    testing_support::set_environment("VCFGPATH", std::string(300, 'd').c_str());
    // The cut applies to the directory, before the file name is added. With no separator in the
    // value to follow, a backslash is used.
    EXPECT_EQ(peer::locate_config_file(""), std::string(259, 'd') + "\\v.cfg");
}

TEST(PeerRecords, StatusQueryAndUserNameField) {
    using namespace testing_support;
    peer::PeerRequest request;
    // The first 20 characters are two blanks and the 18 of "a name longer than". Trimming before
    // the cut would let in two more characters and end the field in " t".
    peer::set_user_name_field(request, "  a name longer than twenty characters");
    wire::set(request, peer::request::type, peer::PEER_STATUS_QUERY);
    const std::vector<std::uint8_t> actual(request.bytes.begin(), request.bytes.end());
    // The first 20 characters, then trimmed.
    EXPECT_TRUE(same_bytes(actual, byte_image(298, {le16(0, 3), text(266, "a name longer than")})));
}

// A request is described by the layout its type selects: the sender
// address and the text sit elsewhere in a file offer than in a message.
TEST(PeerRecords, DescribedByTheLayoutOfTheirType) {
    using namespace testing_support;
    // In an offer the address is at 258 and the size at 262. The date 21220 is (41 << 9) | (7 <<
    // 5) | 4, year 41 counted from 1980; the time 28079 is (13 << 11) | (45 << 5) | 15, with
    // seconds in steps of two.
    const std::vector<std::uint8_t> offer =
        byte_image(298, {le16(0, 1), text(2, "f.txt"), le32(258, 0x0C22384E), le32(262, 5),
                         text(266, "bob"), le16(294, 21220), le16(296, 28079)});
    EXPECT_EQ(testing_support::joined_lines(wire::describe(offer, peer::PEER_REQUEST_KIND)),
              "  type=1 (PEER_FILE)\n"
              "  file_name=\"f.txt\"\n"
              "  sender_address=203569230 (12.34.56.78)\n"
              "  file_size=5\n"
              "  user_name=\"bob\"\n"
              "  file_date=21220 (2021-07-04)\n"
              "  file_time=28079 (13:45:30)\n");
    // Here the address is at 262, where an offer has its size, so reading a message by the offer's
    // layout would show the address as a file size.
    const std::vector<std::uint8_t> message = byte_image(
        298, {le16(0, 4), text(2, "hi | [h] [1.2.3.4]"), le32(262, 0x01020304), text(266, "bob")});
    EXPECT_EQ(testing_support::joined_lines(wire::describe(message, peer::PEER_REQUEST_KIND)),
              "  type=4 (PEER_MESSAGE)\n"
              "  message_text=\"hi | [h] [1.2.3.4]\"\n"
              "  zero=(zero)\n"
              "  sender_address=16909060 (1.2.3.4)\n"
              "  user_name=\"bob\"\n"
              "  zero=(zero)\n");
    // A type with no layout of its own still dumps: the bytes after the type are summed up by how
    // many are not zero.
    EXPECT_EQ(testing_support::joined_lines(wire::describe(
                  byte_image(298, {le16(0, 9), raw(10, {1})}), peer::PEER_REQUEST_KIND)),
              "  type=9\n"
              "  rest=(1 non-zero bytes)\n");
    // An acknowledgement is the reply's first 268 bytes: the report is not there.
    const std::vector<std::uint8_t> acknowledgement =
        byte_image(268, {le32(2, 5), text(6, "f.txt"), le16(266, 5)});
    EXPECT_EQ(testing_support::joined_lines(wire::describe(acknowledgement, peer::PEER_REPLY_KIND)),
              "  not examined=(zero)\n"
              "  file_size=5\n"
              "  file_name=\"f.txt\"\n"
              "  not examined=(zero)\n"
              "  status=5 (rejected)\n");
}

}  // namespace

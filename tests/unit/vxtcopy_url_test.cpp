/*
 * Pins down how the two command line words become a transfer. parse_command_line finds which word
 * is the URL, which sets the direction, splits that URL into its parts and treats the other word
 * as a local name with length limits of its own. The later tests cover refusals, those limits and
 * the hiding of passwords in argv, which works on the raw words and not on a parsed result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/vxtcopy/url.h"
#include "core/common/port_text.h"

namespace {

// One URL and the parts expected from it. The rows show that the user ends at the first colon, so
// "john:se:cret" gives the password "se:cret", and that an @ behind the first slash still sets a
// user while host and path are split at that slash.
struct UrlCase {
    const char* url;
    const char* host;
    int port;
    const char* user;  // after the "anonymous" default
    const char* password;
    const char* remote_path;
    const char* local_name;  // for an empty local file argument
};

TEST(VxtUrl, WorkedExamplesAndEdgeCases) {
    const UrlCase cases[] = {
        {"vxt://server/f:/dir/file.exe", "server", 1235, "anonymous", "", "f:/dir/file.exe",
         "file.exe"},
        {"VXT://server:2000/dir/", "server", 2000, "anonymous", "", "dir/", "index.htm"},
        {"vxt://server", "server", 1235, "anonymous", "", "", "index.htm"},
        {"vxt://guest@12.34.56.78:1236/a/b.zip", "12.34.56.78", 1236, "guest", "", "a/b.zip",
         "b.zip"},
        {"vxt://server:abc/x", "server", 0, "anonymous", "", "x", "x"},
        {"vxt://server/dir/user@example.com", "server", 1235, "server/dir/user", "",
         "dir/user@example.com", "user@example.com"},
        {"vxt://john:se:cret@host/p", "host", 1235, "john", "se:cret", "p", "p"},
        {"vxt://:pw@host/p", "host", 1235, "anonymous", "pw", "p", "p"},
        {"vxt://server:", "server", 0, "anonymous", "", "", "index.htm"},
        {"vxt://server:70000/x", "server", 70000, "anonymous", "", "x", "x"},
        {"vxt://server: -12x/x", "server", -12, "anonymous", "", "x", "x"},
        {"Vxt://", "", 1235, "anonymous", "", "", "index.htm"},
        {"vxt://h/a//b", "h", 1235, "anonymous", "", "a//b", "b"},
    };
    // The local argument is empty here, so each row also checks the default name: the text behind
    // the last slash of the remote path, or index.htm when nothing follows it.
    for (const UrlCase& c : cases) {
        const vxtcopy::CommandLine line = vxtcopy::parse_command_line(c.url, "");
        SCOPED_TRACE(c.url);
        ASSERT_EQ(line.error, vxtcopy::CommandLineError::none);
        EXPECT_EQ(line.direction, vxtcopy::Direction::download);
        EXPECT_EQ(line.url.host, c.host);
        EXPECT_EQ(line.url.port, c.port);
        EXPECT_EQ(line.url.user, c.user);
        EXPECT_EQ(line.url.password, c.password);
        EXPECT_EQ(line.url.remote_path, c.remote_path);
        EXPECT_EQ(line.local_name, c.local_name);
    }
    // Only the low 16 bits of the port reach the connection.
    EXPECT_EQ(static_cast<std::uint16_t>(common::port_number("70000")), 4464);
    // 66771 - 65536 = 1235, so this number reaches the same port as a URL that names none.
    EXPECT_EQ(static_cast<std::uint16_t>(common::port_number("66771")), 1235);
}

TEST(VxtCommandLine, DirectionLocalNameAndRefusals) {
    using vxtcopy::CommandLineError;
    using vxtcopy::Direction;

    auto line = vxtcopy::parse_command_line("vxt://s/x", "d:/tmp/a.zip");
    EXPECT_EQ(line.direction, Direction::download);
    EXPECT_EQ(line.local_name, "d:\\tmp\\a.zip");

    line = vxtcopy::parse_command_line("c:/up/a.txt", "VXT://s/x");
    EXPECT_EQ(line.direction, Direction::upload);
    EXPECT_EQ(line.local_name, "c:\\up\\a.txt");

    // An empty first word is not refused: the URL in second place alone makes this an upload.
    line = vxtcopy::parse_command_line("", "vxt://s/dir/name");
    EXPECT_EQ(line.direction, Direction::upload);
    EXPECT_EQ(line.local_name, "");  // no default name for an upload

    line = vxtcopy::parse_command_line("vxt://a/1", "vxt://b/2");  // the first URL wins
    EXPECT_EQ(line.url.host, "a");
    // As a local name the second URL gets the same treatment as a path: its three slashes become
    // backslashes.
    EXPECT_EQ(line.local_name, "vxt:\\\\b\\2");

    // With a single slash after the colon neither word counts as a URL.
    EXPECT_EQ(vxtcopy::parse_command_line("vxt:/server/x", "vxt:/server/x").error,
              CommandLineError::no_vxt_url);
    // A backslash is refused only inside the URL; the next check accepts one in the local name.
    EXPECT_EQ(vxtcopy::parse_command_line("vxt://server/d:\\x", "f").error,
              CommandLineError::backslash_in_url);
    EXPECT_EQ(vxtcopy::parse_command_line("vxt://server/d:/x", "f:\\y").error,
              CommandLineError::none);
}

TEST(VxtCommandLine, LongArgumentsAreRefusedNotCut) {
    using vxtcopy::CommandLineError;
    const std::string url255 = "vxt://h/" + std::string(255 - 8, 'p');
    const std::string local259(259, 'l');
    struct Case {
        std::string first;
        std::string second;
        CommandLineError error;
    };
    const Case cases[] = {
        {url255, local259, CommandLineError::none},
        {local259, url255, CommandLineError::none},
        {url255 + "q", "l", CommandLineError::url_too_long},
        {"l", url255 + "q", CommandLineError::url_too_long},
        {url255, local259 + "m", CommandLineError::local_path_too_long},
        {local259 + "m", url255, CommandLineError::local_path_too_long},
        // Both URLs: the second is a local name, and the local limit applies to it.
        {url255, "vxt://h/" + std::string(259 - 8 + 1, 'p'), CommandLineError::local_path_too_long},
        // A backslash past the 255th character is no longer cut away: the length refuses first.
        {url255 + "\\", "l", CommandLineError::url_too_long},
    };
    // Both lengths are traced because the words are too long to tell the rows apart in a failure
    // message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.size());
        SCOPED_TRACE(c.second.size());
        const auto line = vxtcopy::parse_command_line(c.first, c.second);
        EXPECT_EQ(line.error, c.error);
        if (c.error == CommandLineError::none) {
            EXPECT_EQ(line.url.remote_path, std::string(255 - 8, 'p'));
            EXPECT_EQ(line.local_name, local259);
        }
    }
    // A URL whose scheme does not open the word is no URL, however long.
    EXPECT_EQ(vxtcopy::parse_command_line(std::string(255, 'x') + "vxt://h/p", "y").error,
              CommandLineError::no_vxt_url);
}

// hide_passwords overwrites the words in place, one star for each password character, so a word
// keeps its length. The 300-character users and passwords show that the limits of the parser do
// not apply here.
TEST(VxtCommandLine, PasswordsAreHiddenOverTheWholeWordOfEveryUrl) {
    struct Case {
        std::string word;
        std::string hidden;
    };
    const std::string far_user(300, 'u');
    const Case cases[] = {
        {"vxt://joe:s3cret@h/p", "vxt://joe:******@h/p"},
        {"VXT://joe:@h/p", "VXT://joe:@h/p"},
        {"vxt://" + far_user + ":pw@h/p", "vxt://" + far_user + ":**@h/p"},
        {"vxt://joe:" + std::string(300, 's') + "@h", "vxt://joe:" + std::string(300, '*') + "@h"},
        {"local:pw@file", "local:pw@file"},  // no URL: a local name as typed
        {"vxt://h/p", "vxt://h/p"},
    };
    std::vector<std::string> words{"vxtcopy"};
    for (const Case& c : cases) {
        words.push_back(c.word);
    }
    // The pointers lead into the strings held by words, so that vector must be complete by now: a
    // later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    vxtcopy::hide_passwords(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(words[0], "vxtcopy");
    // words[0] is the program name, so case i is found at i + 1.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(words[i + 1], cases[i].hidden);
    }
}

}  // namespace

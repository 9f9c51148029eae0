/*
 * Checks how vxtcopy treats its arguments: which ones it turns down before touching the network or
 * the disk, and that credentials of the greatest accepted length reach the server complete. The
 * refusal tests run a table of cases in a temporary working directory while a server without a
 * script listens, then check that nobody connected and that local files are as before. The last
 * test lets one request through and looks into the raw record. Lengths are chosen right at or just
 * past each limit, so changing a literal can move a case to the other side.
 */
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/vxt_fixture.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

using VxtcopyCommandLine = VxtServerTest;

// Only the beginning of the usage text; the output goes on with examples. The test therefore
// compares as many characters as this string has.
const char* const USAGE =
    "\nvxtcopy (OS/2) version 1.60\n"
    "Download/Upload a file with VXT protocol.\n"
    "Usage:\n"
    "   vxtcopy <url>        <targetfile>\n"
    "or vxtcopy <sourcefile> <url>\n"
    "  <url>: vxt://[<username>:[<password>]@]<hostname>[:<port>]/<directory>/<file>\n"
    "  <targetfile>: file to be downloaded\n"
    "  <sourcefile>: file to be uploaded\n"
    "Download examples:\n";

TEST_F(VxtcopyCommandLine, EarlyFailuresPrintTheirLineAndExitOne) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;  // a prefix for the usage text
    };
    const std::string user64(64, 'u');
    // The first URL case has one slash too few in both arguments, so neither can count as the
    // remote side. The user name of 64 is one over its limit. In the last case the colon between
    // name and password counts as well: 46 + 1 + 47 is 94, one more than allowed.
    const Case cases[] = {
        {{}, USAGE},
        {{"vxt://" + address_ + "/x"}, USAGE},
        {{"vxt:/server/x", "vxt:/server/x"}, "URL requires \"vxt://\" string\n"},
        {{"vxt://" + address_ + "/d:\\x", "f"},
         "vxtcopy: URL cannot contains backslash. Use slash (/) instead.\n"},
        {{"vxt://" + user64 + "@" + address_ + "/x", "f"},
         "vxtcopy: user name longer than 63 characters\n"},
        {{"vxt://" + std::string(46, 'u') + ":" + std::string(47, 'p') + "@" + address_ + "/x",
          "f"},
         "vxtcopy: user name and password longer than 93 characters together\n"},
    };
    TempDir dir;
    ScriptedServer server(address_, VXT_TEST_PORT, {});
    for (const Case& c : cases) {
        RunOptions options;
        options.working_directory = dir.path().string();
        const ProgramResult result = run_program("vxtcopy", c.arguments, options);
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
        if (c.out != USAGE) {
            EXPECT_EQ(result.out, c.out);
        }
        EXPECT_EQ(result.exit_status, 1);
    }
    EXPECT_FALSE(server.connection_waiting());
    // The target "f" is relative, so a file created too early would turn up in this directory.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A cut path or URL would name another file: the longer ones are refused before
// any connection, and the file their first characters name is left alone.
TEST_F(VxtcopyCommandLine, PathsAndUrlsTooLongAreRefusedNotCut) {
    TempDir dir;
    const std::string directory(200, 'd');
    fs::create_directory(dir.path() / directory);
    // 200 + 1 + 58 makes 259 characters, the longest local path accepted. The longer name starts
    // with exactly this one, so a path cut at the limit would hit a file that exists and the
    // damage would show.
    const std::string name259 = directory + "/" + std::string(58, 'f');
    const std::string name285 = name259 + std::string(26, 'x');
    const std::string url = "vxt://joe:s3cret@" + address_ + "/";
    const std::string url255 = url + std::string(255 - url.size(), 'r');
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // Both directions are covered for each limit, since path and URL swap places between download
    // and upload. The last case fills the second URL to 260 characters, one over the limit for a
    // path.
    const Case cases[] = {
        {{url + "x", name285}, "vxtcopy: local path longer than 259 characters\n"},
        {{name285, url + "x"}, "vxtcopy: local path longer than 259 characters\n"},
        {{url255 + "rr", "f"}, "vxtcopy: URL longer than 255 characters\n"},
        {{"f", url255 + "rr"}, "vxtcopy: URL longer than 255 characters\n"},
        // Both words URLs: the second is the local path.
        {{url + "x", url + std::string(260 - url.size(), 'l')},
         "vxtcopy: local path longer than 259 characters\n"},
    };
    ScriptedServer server(address_, VXT_TEST_PORT, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0].size());
        // Written anew for each case, so that one case that overwrites a file cannot spoil the
        // checks of the next.
        dir.write(name259, "another file");
        dir.write("f", "the local file");
        RunOptions options;
        options.working_directory = dir.path().string();
        const ProgramResult result = run_program("vxtcopy", c.arguments, options);
        EXPECT_EQ(result.out, c.out);  // the URL, and its password, are never echoed
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(dir.read(name259), "another file");
        EXPECT_EQ(dir.read("f"), "the local file");
        EXPECT_FALSE(fs::exists(dir.path() / name285));
    }
    EXPECT_FALSE(server.connection_waiting());
}

TEST_F(VxtcopyCommandLine, CredentialsOfNinetyThreeBytesAreSentWhole) {
    Bytes request;
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              request = c.read_exact(VXT_RECORD);
                              // A refusal is enough to end the run, because only the request
                              // matters here; the result of the program is left unchecked.
                              c.send(vxt_reply(2));
                          }});
    // 63 + 1 + 29 is 93 bytes with the colon, exactly the limit. Base64 turns every 3 bytes into 4
    // characters, so 31 groups give 124 characters without padding.
    const std::string user(63, 'u');
    const std::string password(29, 'p');
    TempDir dir;
    RunOptions options;
    options.working_directory = dir.path().string();
    run_program("vxtcopy", {"vxt://" + user + ":" + password + "@" + address_ + "/x", "f"},
                options);
    server.finish();
    ASSERT_EQ(request.size(), VXT_RECORD);
    // Built from a pointer, the string ends at the first zero byte. The name field runs from 1126
    // to 1190, so 63 characters leave just one byte for that zero; without it the credentials
    // would run on behind the name and the comparison would fail.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&request[1126])), user);
    const std::string credentials(reinterpret_cast<const char*>(&request[1190]));
    EXPECT_EQ(credentials.size(), 124u);
    EXPECT_EQ(credentials.substr(0, 8), "dXV1dXV1");  // "uuuuuu"
    EXPECT_EQ(request[1190 + 124], 0);
}

}  // namespace
}  // namespace testing_support

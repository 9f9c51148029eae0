#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/vxt_fixture.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

using VxtcopyCommandLine = VxtServerTest;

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
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(VxtcopyCommandLine, CredentialsOfNinetyThreeBytesAreSentWhole) {
    Bytes request;
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              request = c.read_exact(VXT_RECORD);
                              c.send(vxt_reply(2));
                          }});
    const std::string user(63, 'u');
    const std::string password(29, 'p');
    TempDir dir;
    RunOptions options;
    options.working_directory = dir.path().string();
    run_program("vxtcopy", {"vxt://" + user + ":" + password + "@" + address_ + "/x", "f"},
                options);
    server.finish();
    ASSERT_EQ(request.size(), VXT_RECORD);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&request[1126])), user);
    const std::string credentials(reinterpret_cast<const char*>(&request[1190]));
    EXPECT_EQ(credentials.size(), 124u);
    EXPECT_EQ(credentials.substr(0, 8), "dXV1dXV1");  // "uuuuuu"
    EXPECT_EQ(request[1190 + 124], 0);
}

}  // namespace
}  // namespace testing_support

// The Windows vxtcopy, under Wine, interrupted: Wine turns a SIGINT into the
// console's Ctrl-C event, which the program answers as it answers a signal
// here, and ends its trace as a signal does here. Skipped until the Windows
// programs are built (the windows preset).
#include <signal.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/local_side_fixture.h"

namespace testing_support {
namespace {

TEST_F(LocalSide, WindowsDownloadInterruptedByCtrlCLeavesTheOldTargetAndEndsTheTrace) {
    const std::string program = std::string(VXT_WINDOWS_BIN_DIR) + "/vxtcopy.exe";
    if (!fs::exists(program)) {
        GTEST_SKIP() << "no Windows build at " << VXT_WINDOWS_BIN_DIR;
    }
    write_old_target("t.bin");
    ProcessId pid;
    ScriptedServer server(address_, VXT_TEST_PORT, {half_a_file([&pid](Connection& c) {
                              ::kill(pid.wait(), SIGINT);
                              c.read_to_end();
                          })});
    RunOptions options;
    options.env["VXT_TRACE"] = "trace.txt";
    options.program_path = VXT_WINE_RUN;
    options.started = pid.recorder();
    const ProgramResult result = run("", {program, url("t.bin"), "t.bin"}, options);
    server.finish();
    // Lines end in CR LF there; the status is that of an interrupted process
    // (0xC000013A), of which a Linux parent sees the low byte.
    EXPECT_TRUE(result.out.starts_with("Connecting to " + address_ +
                                       "...(^C if hang)\r\nVXT: Downloading t.bin...\r\n"))
        << result.out;
    EXPECT_TRUE(result.out.ends_with("\r\nvxtcopy: transfer interrupted\r\n")) << result.out;
    EXPECT_EQ(result.exit_status, 0x3A);
    EXPECT_EQ(dir_.read("t.bin"), "the old content");
    EXPECT_EQ(mtime("t.bin"), OLD_TIME);
    EXPECT_EQ(entries(), (std::set<std::string>{"t.bin", "trace.txt"}));
    // The handler's last lines, in the trace's LF line ends.
    const std::string trace = dir_.read("trace.txt");
    EXPECT_TRUE(trace.ends_with(" signal 2\ninterrupted by signal 2 (SIGINT)\n")) << trace;
    EXPECT_EQ(trace.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace testing_support

// What a run leaves on the local side when it is interrupted, limited, or
// writes where it cannot, and what it shows of itself to other processes:
// signals, resource limits, devices and /proc are POSIX's.
#include <signal.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "tests/support/local_side_fixture.h"
#include "tests/support/peer_fixture.h"

namespace testing_support {
namespace {

TEST_F(LocalSide, LimitedOrInterruptedDownloadLeavesTheOldTargetAsItWas) {
    ProcessId pid;
    const auto signal_it = [&pid](int signal_number) {
        return [&pid, signal_number](Connection& c) {
            ::kill(pid.wait(), signal_number);
            c.read_to_end();
        };
    };
    struct Case {
        std::string name;
        Script script;
        std::vector<std::string> prefix;
        std::string ending;  // how the output ends
        std::string shown;   // a line it shows before
        int exit_status;
        int signal;
    };
    const Case cases[] = {
        {"a file-size limit of 64 KiB",
         [](Connection& c) {
             c.read_exact(VXT_RECORD);
             c.send(followed_by(vxt_reply(0, 100'000), std::string(100'000, 'n')));
             c.read_to_end();
         },
         {"prlimit", "--fsize=65536"},
         "vxtcopy (receive file) t.bin: rc=661\nvxtcopy rc=661\n",
         "vxt: write error, disk full? Only ",
         661 & 0xFF,
         0},
        {"SIGTERM",
         half_a_file(signal_it(SIGTERM)),
         {},
         "\nvxtcopy: transfer interrupted\n",
         "VXT: Downloading t.bin...\n",
         -1,
         SIGTERM},
        {"SIGINT",
         half_a_file(signal_it(SIGINT)),
         {},
         "\nvxtcopy: transfer interrupted\n",
         "VXT: Downloading t.bin...\n",
         -1,
         SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_old_target("t.bin");
        ScriptedServer server(address_, VXT_TEST_PORT, {c.script});
        RunOptions options;
        options.prefix = c.prefix;
        options.started = pid.recorder();
        const ProgramResult result = run("vxtcopy", {url("t.bin"), "t.bin"}, options);
        server.finish();
        EXPECT_TRUE(result.out.ends_with(c.ending)) << result.out;
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(dir_.read("t.bin"), "the old content");
        EXPECT_EQ(mtime("t.bin"), OLD_TIME);
        EXPECT_EQ(entries(), std::set<std::string>{"t.bin"});
    }
}

TEST_F(LocalSide, DownloadIntoAFullDeviceFailsWithTheWriteError) {
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(followed_by(vxt_reply(0, 3), "abc"));
                              c.read_to_end();
                          }});
    const ProgramResult result = run("vxtcopy", {url("x"), "/dev/full"});
    EXPECT_EQ(result.out, "Connecting to " + address_ +
                              "...(^C if hang)\nVXT: Downloading x...\n"
                              "vxt: write error, disk full? Only 0 bytes written/3 bytes expected\n"
                              "\n"
                              "vxtcopy (receive file) x: rc=661\n"
                              "vxtcopy rc=661\n");
    EXPECT_EQ(result.exit_status, 661 & 0xFF);
}

TEST_F(LocalSide, TargetThatIsNoRegularFileIsWrittenDirectly) {
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(followed_by(vxt_reply(0, 3), "abc"));
                              c.read_to_end();
                          }});
    const ProgramResult result = run("vxtcopy", {url("x"), "/dev/null"});
    EXPECT_TRUE(result.out.ends_with(".\n\\dev\\null created, 3 bytes\n")) << result.out;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A signal in the middle of a stream ends it with a line that says so, and
// the program dies of the signal, so that a shell loop around it stops too.
TEST_F(LocalSide, SignalMidStreamEndsTheRunCleanly) {
    { std::ofstream(dir_ / "big.bin"); }
    fs::resize_file(dir_ / "big.bin", 64 << 20);  // far more than the socket buffers hold
    ProcessId pid;
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::uint16_t port;
        std::size_t request_size;
        Bytes acceptance;
        int signal;
    };
    const Case cases[] = {
        {"vxtcopy", {"big.bin", url("big.bin")}, 1235, VXT_RECORD, vxt_reply(0), SIGINT},
        {"vsend", {"big.bin", "-h" + address_}, 1234, PEER_REQUEST, peer_ack(0, 64 << 20), SIGTERM},
        {"vsend", {"big.bin", "-h" + address_}, 1234, PEER_REQUEST, peer_ack(0, 64 << 20), SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + std::to_string(c.signal));
        ScriptedServer server(address_, c.port, {[&](Connection& connection) {
                                  connection.read_exact(c.request_size);
                                  connection.send(c.acceptance);
                                  pause_briefly();  // the program is blocked in its stream
                                  ::kill(pid.wait(), c.signal);
                                  connection.read_to_end();
                              }});
        RunOptions options;
        options.started = pid.recorder();
        const ProgramResult result = run(c.program, c.arguments, options);
        server.finish();
        EXPECT_TRUE(result.out.ends_with("\n" + c.program + ": transfer interrupted\n"))
            << result.out;
        EXPECT_EQ(result.signal, c.signal);
    }
}

TEST_F(LocalSide, SignalIgnoredAtStartStaysIgnored) {
    ProcessId pid;
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(vxt_reply(0, 6));
                              c.send("abc");
                              pause_briefly();
                              ::kill(pid.wait(), SIGHUP);
                              pause_briefly();
                              c.send("def");
                              c.read_to_end();
                          }});
    RunOptions options;
    options.prefix = {"nohup"};
    options.started = pid.recorder();
    const ProgramResult result = run("vxtcopy", {url("n"), "n"}, options);
    EXPECT_TRUE(result.out.ends_with("\nn created, 6 bytes\n")) << result.out;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(dir_.read("n"), "abcdef");
}

// Into a pipe, every line is out before the program waits: a run killed
// while it waits has shown all it printed.
TEST_F(LocalSide, KilledRunKeepsEveryLineItPrinted) {
    ProcessId pid;
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              ::kill(pid.wait(), SIGKILL);
                          }});
    RunOptions options;
    options.started = pid.recorder();
    const ProgramResult result = run("vxtcopy", {url("k.txt"), "k.txt"}, options);
    EXPECT_EQ(result.out,
              "Connecting to " + address_ + "...(^C if hang)\nVXT: Downloading k.txt...\n");
    EXPECT_EQ(result.signal, SIGKILL);
}

// Output that cannot be written is a failure, told on standard error.
TEST_F(LocalSide, LostOutputFailsTheRun) {
    struct Case {
        std::string name;
        bool server;
        int exit_status;
    };
    for (const Case& c : {Case{"a report that arrived", true, 1},
                          Case{"a failure keeps its own status", false, 5001 & 0xFF}}) {
        SCOPED_TRACE(c.name);
        std::optional<ScriptedServer> server;
        if (c.server) {
            server.emplace(address_, VXT_TEST_PORT, std::vector<Script>{[](Connection& connection) {
                               connection.read_exact(VXT_RECORD);
                               connection.send(followed_by(vxt_reply(0, 7), "report\n"));
                               connection.read_to_end();
                           }});
        }
        RunOptions options;
        options.stdout_path = "/dev/full";
        const ProgramResult result = run("vxtquery", {address_}, options);
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.err, "vxtquery: cannot write to standard output\n");
    }
}

// The password of a URL does not stay in the process list while the transfer runs.
TEST_F(LocalSide, PasswordLeavesTheProcessList) {
    dir_.write("up.txt", "data");
    ProcessId pid;
    std::string command_line;
    Bytes request;
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              request = c.read_exact(VXT_RECORD);
                              std::ifstream in("/proc/" + std::to_string(pid.wait()) + "/cmdline");
                              command_line.assign(std::istreambuf_iterator<char>(in), {});
                              c.send(vxt_reply(665));
                          }});
    RunOptions options;
    options.started = pid.recorder();
    const ProgramResult result =
        run("vxtcopy", {"up.txt", "vxt://joe:s3cr3t@" + address_ + "/up.txt"}, options);
    server.finish();
    EXPECT_EQ(result.exit_status, 665 & 0xFF);
    EXPECT_EQ(command_line.find("s3cr3t"), std::string::npos) << command_line;
    EXPECT_NE(command_line.find("vxt://joe:******@" + address_ + "/up.txt"), std::string::npos)
        << command_line;
    ASSERT_EQ(request.size(), VXT_RECORD);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&request[1190])), "am9lOnMzY3IzdA==");
}

}  // namespace
}  // namespace testing_support

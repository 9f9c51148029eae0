// What a run leaves on the local side when it fails or completes: the old
// file as it was, or the new one in its place, and nothing beside it.
#include <set>
#include <string>

#include "tests/support/local_side_fixture.h"
#include "tests/support/peer_fixture.h"
#include "tests/support/system.h"

namespace testing_support {
namespace {

TEST_F(LocalSide, FailedDownloadLeavesTheOldTargetAsItWas) {
    struct Case {
        std::string name;
        Script script;
        std::string shown;  // a line it shows before its result lines
    };
    const Case cases[] = {
        {"the server closes", half_a_file([](Connection&) {}),
         "vxt: receive error, connection closed by peer.\n"},
        {"the server resets", half_a_file([](Connection& c) { c.reset(); }),
         RESETS_SHOW ? "vxt: receive error (Connection reset by peer)" : "vxt: receive error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_old_target("t.bin");
        ScriptedServer server(address_, VXT_TEST_PORT, {c.script});
        const ProgramResult result = run("vxtcopy", {url("t.bin"), "t.bin"});
        server.finish();
        EXPECT_TRUE(
            result.out.ends_with("vxtcopy (receive file) t.bin: rc=5004\nvxtcopy rc=5004\n"))
            << result.out;
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
        EXPECT_EQ(result.exit_status, 5004 & 0xFF);
        EXPECT_EQ(dir_.read("t.bin"), "the old content");
        EXPECT_EQ(mtime("t.bin"), OLD_TIME);
        EXPECT_EQ(entries(), std::set<std::string>{"t.bin"});
    }
}

// A complete download takes the target's place: a file, a read-only file or
// a link is replaced, and what a link pointed to is never written.
TEST_F(LocalSide, CompleteDownloadReplacesTheTarget) {
    dir_.write("pointed-to", "must stay");
    struct Case {
        std::string name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no old file", [] {}},
        {"an old file", [&] { write_old_target("t.bin"); }},
        {"a read-only old file",
         [&] {
             write_old_target("t.bin");
             fs::permissions(dir_ / "t.bin", fs::perms::owner_read);
         }},
        {"a link",
         [&] {
             if (IS_POSIX) {  // links need privileges elsewhere
                 fs::create_symlink(dir_ / "pointed-to", dir_ / "t.bin");
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "t.bin");
        c.prepare();
        Seen seen;
        ScriptedServer server(
            address_, VXT_TEST_PORT,
            {deliver(VXT_RECORD, followed_by(vxt_reply(0, 3, (41 << 9) | (7 << 5) | 4, 0), "new"),
                     {}, Then::read_to_end, seen)});
        const ProgramResult result = run("vxtcopy", {url("t.bin"), "t.bin"});
        server.finish();
        EXPECT_TRUE(result.out.ends_with(".\nt.bin created, 3 bytes\n")) << result.out;
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(dir_.read("t.bin"), "new");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "t.bin")));
        if (IS_POSIX) {  // modes are POSIX's
            EXPECT_EQ(static_cast<int>(fs::status(dir_ / "t.bin").permissions()),
                      0666 & ~current_umask());
        }
        EXPECT_NE(mtime("t.bin"), OLD_TIME);
        EXPECT_EQ(dir_.read("pointed-to"), "must stay");
        EXPECT_EQ(entries(), (std::set<std::string>{"pointed-to", "t.bin"}));
    }
}

// A program started with standard descriptors closed lets nothing else take
// their place: no line it prints goes into a file or onto the wire, the
// transfer is whole, and the lost output fails the run.
TEST_F(LocalSide, ClosedStandardDescriptorsCarryNoOutput) {
    const std::string data = pattern_bytes(40'000);  // three chunks, three dots
    dir_.write("up.bin", data);
    struct Case {
        std::string name;
        std::string program;
        std::vector<std::string> arguments;
        std::uint16_t port;
        std::size_t request_size;
        Bytes answer;
        std::vector<int> closed;
        std::string err;
    };
    const std::string lost = "cannot write to standard output\n";
    const Case cases[] = {
        {"download, output closed",
         "vxtcopy",
         {url("d.bin"), "d.bin"},
         VXT_TEST_PORT,
         VXT_RECORD,
         followed_by(vxt_reply(0, 40'000), data),
         {1},
         "vxtcopy: " + lost},
        {"download, all three closed",
         "vxtcopy",
         {url("d.bin"), "d.bin"},
         VXT_TEST_PORT,
         VXT_RECORD,
         followed_by(vxt_reply(0, 40'000), data),
         {0, 1, 2},
         ""},
        {"upload, output closed",
         "vxtcopy",
         {"up.bin", url("up.bin")},
         VXT_TEST_PORT,
         VXT_RECORD,
         vxt_reply(0),
         {1},
         "vxtcopy: " + lost},
        {"vsend, output closed",
         "vsend",
         {"up.bin", "-h" + address_},
         1234,
         PEER_REQUEST,
         peer_ack(0, 40'000),
         {1},
         "vsend: " + lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "d.bin");
        Seen seen;
        ScriptedServer server(address_, c.port,
                              {deliver(c.request_size, c.answer, {}, Then::read_to_end, seen)});
        RunOptions options;
        options.closed_descriptors = c.closed;
        const ProgramResult result = run(c.program, c.arguments, options);
        server.finish();
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exit_status, 1);
        ASSERT_EQ(seen.request.size(), c.request_size);
        // The request starts with its command or type: 91 or 92, or 1 for a file.
        EXPECT_EQ(seen.request[0], c.port == 1234 ? 1 : c.arguments[0] == "up.bin" ? 92 : 91);
        if (c.arguments[0] == "up.bin") {
            EXPECT_TRUE(std::string(seen.after.begin(), seen.after.end()) == data);
        } else {
            EXPECT_TRUE(dir_.read("d.bin") == data);
        }
    }
}

// Output into a pipe whose reader has gone fails the run with the output
// failure, from the first line on (here the usage text).
TEST_F(LocalSide, OutputIntoAPipeWithoutReaderFailsTheRun) {
    for (const std::string program : {"vxtcopy", "vxtquery", "vsend", "vmsg", "vquery"}) {
        SCOPED_TRACE(program);
        RunOptions options;
        options.stdout_reader_gone = true;
        const ProgramResult result = run(program, {}, options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.err, program + ": cannot write to standard output\n");
        EXPECT_NE(result.exit_status, 0);
    }
}

}  // namespace
}  // namespace testing_support

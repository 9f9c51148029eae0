// What a run leaves on the local side when it fails or completes: the old
// file as it was, or the new one in its place, and nothing beside it.
#include <set>
#include <string>

#include "tests/support/local_side_fixture.h"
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

}  // namespace
}  // namespace testing_support

/*
 * Runs vxtcopy as a downloader against a scripted server and checks its output, its exit status,
 * the file left on disk and that file's date. The fixture runs the program in a temporary
 * directory, and serve_file() plays a well-behaved server: take the request record, answer with
 * size and date, send the content, wait for the program to finish. Tests of failures bring their
 * own scripts, which refuse, stop early, reset or send too much. A rule shared by these tests is
 * that a failed transfer leaves no partial file and a refused one leaves the old file alone.
 */
#include <ctime>
#include <filesystem>
#include <string>

#include "tests/support/delivery.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vxt_fixture.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

using namespace std::string_literals;

// 2021-07-04 13:45:30 as the packed date and time of the protocol.
constexpr std::uint16_t JULY_4_2021 = (41 << 9) | (7 << 5) | 4;
// The low five bits count steps of two seconds, so 30 is stored as 15 and the whole value is 26624
// + 1440 + 15 = 28079. The year in the date counts from 1980, which makes 2021 the 41.
constexpr std::uint16_t AT_13_45_30 = (13 << 11) | (45 << 5) | 15;

// Compares the local time field by field, with tm_year counted from 1900 and tm_mon from 0.
// Because the protocol carries local time without a zone, the check holds in any time zone of the
// test machine.
bool stamped_july_4(const std::string& path) {
    const std::tm t = local_write_time(path);
    return t.tm_year == 121 && t.tm_mon == 6 && t.tm_mday == 4 && t.tm_hour == 13 &&
           t.tm_min == 45 && t.tm_sec == 30;
}

// googletest builds a new fixture object for each test, so every test starts with its own
// directory and no file is carried over from another.
class VxtcopyDownload : public VxtServerTest {
  protected:
    // The working directory is set to dir_, so a relative target lands there and appears in the
    // messages exactly as it was typed.
    ProgramResult download(const std::string& url, const std::string& target) {
        RunOptions options;
        options.working_directory = dir_.path().string();
        return run_program("vxtcopy", {url, target}, options);
    }
    std::string url(const std::string& path) const { return "vxt://" + address_ + "/" + path; }
    // The lines printed before any data when the host is given as a numeric address. A host name
    // adds a "Resolving" line in front, so tests with names spell out their output instead.
    std::string head(const std::string& remote) const {
        return "Connecting to " + address_ + "...(^C if hang)\nVXT: Downloading " + remote +
               "...\n";
    }

    TempDir dir_;
};

// A server that answers the download with the given content, date and time.
Script serve_file(const std::string& content, Bytes* request = nullptr) {
    // The content is copied into the script, so callers may pass a temporary or a literal. The
    // request goes through a pointer and must outlive the server; null means the caller does not
    // want it.
    return [content, request](Connection& c) {
        Bytes received = c.read_exact(VXT_RECORD);
        if (request != nullptr) {
            *request = received;
        }
        c.send(vxt_reply(0, static_cast<std::uint32_t>(content.size()), JULY_4_2021, AT_13_45_30));
        c.send(content);
        // Holds the connection open until the program closes its side, so that the program has to
        // stop at the announced size and cannot lean on the server closing first.
        c.read_to_end();
    };
}

TEST_F(VxtcopyDownload, SendsTheRequestAndWritesTheFileWithTheServersDate) {
    Bytes request;
    ScriptedServer server(address_, VXT_TEST_PORT, {serve_file("hello, world\n", &request)});
    ASSERT_TRUE(server.listening());
    // A directory named like a drive, where that is no drive.
    const std::string local_dir = DRIVE_LETTERS_NAME_DRIVES ? "d" : "d:";
    fs::create_directory(dir_ / local_dir);

    const ProgramResult result =
        download("vxt://user:pass@" + address_ + "/f:/dir/a.txt", local_dir + "/got.txt");
    // The script fills the request while the program runs, so it is compared only after this call.
    server.finish();

    EXPECT_EQ(result.out, "Connecting to " + address_ +
                              "...(^C if hang)\nVXT: Downloading f:/dir/a.txt...\n.\n" + local_dir +
                              "\\got.txt created, 13 bytes\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    // The local name d:/got.txt is d:\got.txt, which the file system keeps as d:/got.txt.
    EXPECT_EQ(dir_.read(local_dir + "/got.txt"), "hello, world\n");
    EXPECT_TRUE(stamped_july_4(dir_ / (local_dir + "/got.txt")));

    const LocalIdentity local = local_identity();
    // The remote path keeps its drive letter and forward slashes, while the message above shows
    // the local one with a backslash. The user name appears in clear at 1126 and again within the
    // credentials at 1190, where dXNlcjpwYXNz is "user:pass" in Base64.
    EXPECT_TRUE(same_bytes(request, byte_image(VXT_RECORD, {
                                                               raw(0, {0x5B, 0x00}),
                                                               text(132, "f:/dir/a.txt"),
                                                               text(922, "vxtcopy"),
                                                               text(946, local.name),
                                                               text(1078, local.address),
                                                               text(1126, "user"),
                                                               text(1190, "dXNlcjpwYXNz"),
                                                               raw(1320, {1}),
                                                           })));
}

TEST_F(VxtcopyDownload, ByHostNameWithAnonymousCredentialsAndDefaultName) {
    // Host names resolve to 127.0.0.1 only, so this test takes that address.
    Bytes request;
    ScriptedServer server("127.0.0.1", VXT_TEST_PORT, {serve_file("x", &request)});
    ASSERT_TRUE(server.listening()) << "is something else listening on 127.0.0.1:1235?";

    const ProgramResult result = download("vxt://localhost/docs/page.html", "");
    server.finish();

    EXPECT_EQ(result.out,
              "Resolving hostname localhost...\n"
              "Connecting to localhost...(^C if hang)\n"
              "VXT: Downloading docs/page.html...\n.\n"
              "page.html created, 1 bytes\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(dir_.read("page.html"), "x");
    ASSERT_EQ(request.size(), VXT_RECORD);
    // "anonymous:" in Base64, after the user name in clear.
    EXPECT_EQ(std::string(request.begin() + 1126, request.begin() + 1136), "anonymous\0"s);
    // The s suffix keeps the zero byte as part of the string, so the terminator is compared too.
    // The 10 bytes of "anonymous:" need four Base64 groups, 16 characters with two of padding, and
    // the zero makes 17.
    EXPECT_EQ(std::string(request.begin() + 1190, request.begin() + 1207), "YW5vbnltb3VzOg==\0"s);
}

TEST_F(VxtcopyDownload, LargeFileArrivesByteForByteThroughChunks) {
    const std::string content = pattern_bytes(1'000'003);
    ScriptedServer server(address_, VXT_TEST_PORT, {serve_file(content)});
    const ProgramResult result = download(url("big.bin"), "big.bin");
    server.finish();

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(dir_.read("big.bin") == content);
    const std::string prefix = head("big.bin");
    // Must hold before the dots are cut out, since the next statement uses the length of this
    // prefix as an offset.
    ASSERT_EQ(result.out.compare(0, prefix.size(), prefix), 0) << result.out;
    const std::string dots =
        result.out.substr(prefix.size(), result.out.find('\n', prefix.size()) - prefix.size());
    // At most 16000 bytes a chunk, one dot each.
    EXPECT_GE(dots.size(), 63u);
    // 1,000,003 bytes are 62 chunks of 16000 and a rest of 8003, so at least 63 dots. Their number
    // has no upper bound here, because a receive may return less than a full chunk.
    EXPECT_EQ(dots.find_first_not_of('.'), std::string::npos);
    EXPECT_TRUE(result.out.ends_with("\nbig.bin created, 1000003 bytes\n"));
}

// No chunk arrives, so no dot is printed and the line stays empty. The target must still be
// emptied and given the server's date, although there is nothing to write.
TEST_F(VxtcopyDownload, EmptyFileReplacesAnExistingOne) {
    dir_.write("empty.txt", "old content");
    ScriptedServer server(address_, VXT_TEST_PORT, {serve_file("")});
    const ProgramResult result = download(url("empty.txt"), "empty.txt");
    EXPECT_EQ(result.out, head("empty.txt") + "\nempty.txt created, 0 bytes\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(dir_.read("empty.txt"), "");
    EXPECT_TRUE(stamped_july_4(dir_ / "empty.txt"));
}

TEST_F(VxtcopyDownload, ReadOnlyTargetIsReplaced) {
    dir_.write("ro.txt", "old");
    // Without write permission an ordinary user cannot open the file for writing, so the download
    // succeeds only if the program deals with the old file first.
    fs::permissions(dir_ / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    ScriptedServer server(address_, VXT_TEST_PORT, {serve_file("new")});
    const ProgramResult result = download(url("ro.txt"), "ro.txt");
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(dir_.read("ro.txt"), "new");
}

TEST_F(VxtcopyDownload, RefusalsLeaveTheTargetUntouched) {
    struct Case {
        std::uint16_t status;
        std::string result_line;
        int exit_status;
    };
    // The exit status is the low byte of the code: 665 gives 153. For 512 that byte would be 0 and
    // look like success, so 255 is expected in its place.
    const Case cases[] = {
        {665, "vxtcopy rc=665 (ERROR_UNAUTHORIZED_ACCESS)\n", 665 & 0xFF},
        {2, "vxtcopy rc=2\n", 2},
        {512, "vxtcopy rc=512\n", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        dir_.write("keep.txt", "precious");
        ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& conn) {
                                  conn.read_exact(VXT_RECORD);
                                  conn.send(vxt_reply(c.status, 4));
                                  // The server sends content in spite of its refusal, to show that
                                  // the status alone decides and none of these bytes reach the
                                  // file.
                                  conn.send("data");
                                  conn.read_to_end();
                              }});
        const ProgramResult result = download(url("keep.txt"), "keep.txt");
        EXPECT_EQ(result.out, head("keep.txt") + "vxtcopy (send request) keep.txt: rc=" +
                                  std::to_string(c.status) + "\n" + c.result_line);
        EXPECT_EQ(result.exit_status, c.exit_status);
        // Where the system hands on more than eight bits, the full code must come through;
        // elsewhere it equals the shortened one.
        EXPECT_EQ(result.full_code, EXIT_STATUS_IS_FULL_CODE ? c.status : c.exit_status);
        EXPECT_EQ(dir_.read("keep.txt"), "precious");
    }
}

TEST_F(VxtcopyDownload, CloseAtHalfTheFileLeavesNoPart) {
    const std::string half(5000, 'h');
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(vxt_reply(0, 10000, JULY_4_2021, AT_13_45_30));
                              // The script ends here, which closes the connection after 5000 of
                              // the 10000 announced bytes. A clean close must count as an error as
                              // long as bytes are missing, and 5004 shortened to a byte is 140.
                              c.send(half);
                          }});
    const ProgramResult result = download(url("part.bin"), "part.bin");
    EXPECT_EQ(result.out,
              head("part.bin") +
                  ".vxt: receive error, connection closed by peer.\n"
                  "vxt: receive error (Unknown error) data received/expected: 5000/10000 bytes\n"
                  "\n"
                  "vxtcopy (receive file) part.bin: rc=5004\n"
                  "vxtcopy rc=5004\n");
    EXPECT_EQ(result.exit_status, 5004 & 0xFF);
    EXPECT_FALSE(fs::exists(dir_ / "part.bin"));
}

TEST_F(VxtcopyDownload, ReceiveFailureLeavesNoPart) {
    if (!RESETS_SHOW) {
        GTEST_SKIP() << "a reset reads as a close here";
    }
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(vxt_reply(0, 10000, JULY_4_2021, AT_13_45_30));
                              c.send("0123456789");
                              // Gives the program time to take the ten bytes. A reset may throw
                              // away data the receiver has not read yet, and the count of 10 in
                              // the expected message would then be wrong.
                              pause_briefly();
                              c.reset();
                          }});
    const ProgramResult result = download(url("r.bin"), "r.bin");
    EXPECT_EQ(result.out,
              head("r.bin") +
                  ".vxt: receive error (Connection reset by peer) data received/expected: "
                  "10/10000 bytes\n"
                  "\n"
                  "vxtcopy (receive file) r.bin: rc=5004\n"
                  "vxtcopy rc=5004\n");
    EXPECT_FALSE(fs::exists(dir_ / "r.bin"));
}

TEST_F(VxtcopyDownload, NothingPastTheAnnouncedSizeIsWritten) {
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              Bytes reply = vxt_reply(0, 10);
                              const std::string extra = "0123456789ABCDE";
                              // Five bytes more than announced are put right behind the reply and
                              // sent in one go, so the program may well receive them together with
                              // the valid ten and has to cut them off itself.
                              reply.insert(reply.end(), extra.begin(), extra.end());
                              c.send(reply);
                              c.read_to_end();
                          }});
    const ProgramResult result = download(url("more.txt"), "more.txt");
    EXPECT_EQ(result.out, head("more.txt") + ".\nmore.txt created, 10 bytes\n");
    EXPECT_EQ(dir_.read("more.txt"), "0123456789");
}

// The payload behind the reply: exactly data_size bytes become the file,
// however they arrive and whatever follows them.
TEST_F(VxtcopyDownload, PayloadFaults) {
    const Bytes reply = vxt_reply(0, 10, JULY_4_2021, AT_13_45_30);
    const Bytes whole = followed_by(reply, "0123456789");
    // The offsets count from the start of the answer, whose reply record takes 1336 bytes. Cuts at
    // 1336, 1337 and 1338 deliver the record, two single bytes and then the other eight; 1346 lies
    // just behind the tenth byte of payload.
    const FaultCase cases[] = {
        {"one byte a segment at first", whole, {1336, 1337, 1338}, Then::read_to_end},
        {"reply and payload in one segment", whole, {}, Then::read_to_end},
        {"1000 more bytes in the same segment",
         followed_by(whole, std::string(1000, 'x')),
         {},
         Then::read_to_end},
        {"more in a later segment", followed_by(whole, "later"), {1346}, Then::read_to_end},
        {"more, then the server closes",
         followed_by(whole, std::string(70000, 'x')),
         {},
         Then::close},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        ScriptedServer server(address_, VXT_TEST_PORT,
                              {deliver(VXT_RECORD, c.answer, c.cuts, c.then, seen)});
        const ProgramResult result = download(url("p.bin"), "p.bin");
        server.finish();
        // One dot a chunk, and how the pieces merge is the network's affair.
        const std::string tail = "\np.bin created, 10 bytes\n";
        // Stops the test before the subtraction below, which counts on both parts being present in
        // the output.
        ASSERT_TRUE(result.out.starts_with(head("p.bin")) && result.out.ends_with(tail))
            << result.out;
        const std::string dots = result.out.substr(
            head("p.bin").size(), result.out.size() - head("p.bin").size() - tail.size());
        EXPECT_TRUE(!dots.empty() && dots.find_first_not_of('.') == std::string::npos) << dots;
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(dir_.read("p.bin"), "0123456789");
        EXPECT_TRUE(stamped_july_4(dir_ / "p.bin"));
        // Surplus bytes still unread when a socket closes can turn the close into a reset, so this
        // also covers how the program ends a connection that brought too much.
        EXPECT_FALSE(seen.ended_in_reset);
    }
}

// The server accepts, and only then does opening the target fail with errno 21, which is EISDIR on
// Linux. No dot is printed because no chunk has been stored, and the code 661 leaves 149 as exit
// status.
TEST_F(VxtcopyDownload, TargetThatIsADirectory) {
    fs::create_directory(dir_ / "adir");
    ScriptedServer server(address_, VXT_TEST_PORT, {serve_file("abc")});
    const ProgramResult result = download(url("x"), "adir");
    EXPECT_EQ(result.out, head("x") +
                              "Cannot open (adir) in write mode, errno=21\n"
                              "vxtcopy (receive file) x: rc=661\n"
                              "vxtcopy rc=661\n");
    EXPECT_EQ(result.exit_status, 661 & 0xFF);
    EXPECT_TRUE(fs::is_directory(dir_ / "adir"));
}

TEST_F(VxtcopyDownload, DateThatNamesNoDayLeavesTheTimeOfWriting) {
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              // The date reads 31 February 2021, and all bits set in the time give
                              // hour 31, minute 63 and second 62. mktime() would quietly turn such
                              // a date into 3 March, so the fields have to be checked before they
                              // are used.
                              c.send(vxt_reply(0, 3, (41 << 9) | (2 << 5) | 31, 0xFFFF));
                              c.send("abc");
                              c.read_to_end();
                          }});
    const std::time_t before = std::time(nullptr);
    const ProgramResult result = download(url("t.txt"), "t.txt");
    EXPECT_EQ(result.out, head("t.txt") + ".\nt.txt created, 3 bytes\n");
    EXPECT_EQ(result.exit_status, 0);
    std::tm written = local_write_time(dir_ / "t.txt");
    // One second of slack, because file systems may store times more coarsely than the clock read
    // before the run.
    EXPECT_GE(std::mktime(&written), before - 1);
}

TEST_F(VxtcopyDownload, SessionFailures) {
    ProgramResult result = download("vxt://nowhere.invalid/a", "a");
    EXPECT_EQ(
        result.out,
        "Resolving hostname nowhere.invalid...\nUnknown host nowhere.invalid\nvxtcopy rc=1\n");
    EXPECT_EQ(result.exit_status, 1);

    // Relies on nothing listening yet: the server for the third part is created only after this
    // run. Moving it up would turn the refused connection into a different failure.
    result = download(url("a"), "a");
    EXPECT_EQ(result.out, "Connecting to " + address_ +
                              "...(^C if hang)\n"
                              "Cannot connect to server: Connection refused (server down?)\n"
                              "vxtcopy rc=5001\n");
    EXPECT_EQ(result.exit_status, 5001 & 0xFF);

    // Reads the request and closes without an answer. The program must report that not one byte of
    // the reply came, and must not have created the target by then.
    ScriptedServer server(address_, VXT_TEST_PORT,
                          {[](Connection& c) { c.read_exact(VXT_RECORD); }});
    result = download(url("a"), "a");
    EXPECT_EQ(result.out, head("a") +
                              "vxt: receive error (0), nbrcv=0 totalrcv=0 sizeof(VXT_REQ)=1336\n"
                              "vxtcopy (send request) a: rc=5004\n"
                              "vxtcopy rc=5004\n");
    EXPECT_FALSE(fs::exists(dir_ / "a"));
}

TEST_F(VxtcopyDownload, PortTakesItsLowSixteenBits) {
    ScriptedServer server(address_, VXT_TEST_PORT, {serve_file("p")});
    // 66771 - 65536 = 1235, the port the server listens on, so the download works only if the
    // higher bits of the number are dropped.
    const ProgramResult result = download("vxt://" + address_ + ":66771/p.txt", "p.txt");
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(dir_.read("p.txt"), "p");
}

}  // namespace
}  // namespace testing_support

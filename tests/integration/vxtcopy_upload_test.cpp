/*
 * Runs vxtcopy against scripted servers and checks an upload from outside: the printed text, the
 * exit status and the bytes that arrived. A typical test puts a source into the fixture's
 * temporary directory, starts a ScriptedServer, runs the program and calls finish() before it
 * reads what the script stored. The exchange is a fixed-size request record, a reply with a
 * status, then the file's bytes up to the close. Sources that must be refused early meet a server
 * with an empty script, where a waiting connection would betray a connect that came too soon.
 */
#include <algorithm>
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

// GoogleTest builds a new fixture object for each test, so dir_ is constructed anew and a test has
// to write the files it needs itself.
class VxtcopyUpload : public VxtServerTest {
  protected:
    // Bare names such as "up.bin" resolve because the program starts inside dir_. The expected
    // messages rely on this: they show the bare name, not a temporary path.
    ProgramResult run(const std::vector<std::string>& arguments) {
        RunOptions options;
        options.working_directory = dir_.path().string();
        return run_program("vxtcopy", arguments, options);
    }
    std::string url(const std::string& path) const { return "vxt://" + address_ + "/" + path; }
    // Both lines come out before the reply is judged, so a refused upload starts with them too. A
    // refused connection gets only the first line.
    std::string head(const std::string& remote) const {
        return "Connecting to " + address_ + "...(^Break then Esc if hang)\nVXT: Uploading " +
               remote + "...\n";
    }
    // Sets a file's last-write time to 2021-07-04 13:45:30 local time.
    void set_july_4(const std::string& name) const {
        // std::tm counts years from 1900 and months from 0, so 121 is 2021 and 6 is July. The even
        // second matters: the request stores seconds in steps of two, and 30 becomes exactly 15.
        std::tm local{};
        local.tm_year = 121;
        local.tm_mon = 6;
        local.tm_mday = 4;
        local.tm_hour = 13;
        local.tm_min = 45;
        local.tm_sec = 30;
        set_local_write_time(dir_ / name, local);
    }

    TempDir dir_;
};

// Accepts the upload and keeps what follows the request.
Script accept_upload(Bytes& request, Bytes& data) {
    // The lambda holds references, so request and data must outlive the server that runs it;
    // declaring them before the ScriptedServer gives that order. Reading to the end keeps the
    // server from closing while file bytes are still under way.
    return [&request, &data](Connection& c) {
        request = c.read_exact(VXT_RECORD);
        c.send(vxt_reply(0));
        data = c.read_to_end();
    };
}

TEST_F(VxtcopyUpload, SendsTheRequestThenTheFileInChunks) {
    // One byte more than a 30000-byte chunk, so two dots are expected and the second chunk carries
    // a single byte.
    const std::string content = pattern_bytes(30001);
    dir_.write("up.bin", content);
    set_july_4("up.bin");
    Bytes request, data;
    ScriptedServer server(address_, VXT_TEST_PORT, {accept_upload(request, data)});
    // Stops here if the server is not listening; otherwise a failed connect would look like an
    // upload fault.
    ASSERT_TRUE(server.listening());

    // The user name ends at the first colon: "joe:s3:cr" gives "joe", while the encoded field
    // keeps the whole string, second colon included. The remote path has a colon of its own, in
    // "d:", which must not be taken for part of the host or port.
    const ProgramResult result =
        run({"up.bin", "vxt://joe:s3:cr@" + address_ + ":1235/d:/in/up.bin"});
    server.finish();

    EXPECT_EQ(result.out,
              head("d:/in/up.bin") + "..\nup.bin: 30001 bytes sent (file size: 30001 bytes)\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    // Compared through EXPECT_TRUE, so a mismatch fails without printing 30001 binary bytes.
    EXPECT_TRUE(std::string(data.begin(), data.end()) == content);

    const LocalIdentity local = local_identity();
    // Offsets 656 and 658 hold the write time in packed DOS form. The year counts from 1980, so
    // 2021 is 41, next to month 7 and day 4; 13:45:30 becomes 13, 45 and 15. Offset 652 announces
    // the file size in four little-endian bytes, which limits what can be uploaded.
    EXPECT_TRUE(
        same_bytes(request, byte_image(VXT_RECORD, {
                                                       raw(0, {0x5C, 0x00}),
                                                       text(132, "d:/in/up.bin"),
                                                       le32(652, 30001),
                                                       le16(656, (41 << 9) | (7 << 5) | 4),
                                                       le16(658, (13 << 11) | (45 << 5) | 15),
                                                       text(922, "vxtcopy"),
                                                       text(946, local.name),
                                                       text(1078, local.address),
                                                       text(1126, "joe"),
                                                       text(1190, "am9lOnMzOmNy"),  // "joe:s3:cr"
                                                       raw(1320, {1}),
                                                   })));
}

TEST_F(VxtcopyUpload, ChunkCountsAndEmptyFile) {
    struct Case {
        std::size_t size;
        std::string dots;
    };
    // Sizes around the chunk limit: 30000 fills one chunk and must not add an empty second one, 0
    // sends nothing and prints no dot, and 60001 needs three chunks (30000 + 30000 + 1).
    for (const Case& c : {Case{30000, "."}, Case{0, ""}, Case{60001, "..."}}) {
        SCOPED_TRACE(c.size);
        dir_.write("f.bin", pattern_bytes(c.size));
        Bytes request, data;
        ScriptedServer server(address_, VXT_TEST_PORT, {accept_upload(request, data)});
        const ProgramResult result = run({"f.bin", url("f.bin")});
        server.finish();
        const std::string size = std::to_string(c.size);
        EXPECT_EQ(result.out, head("f.bin") + c.dots + "\nf.bin: " + size +
                                  " bytes sent (file size: " + size + " bytes)\n");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(data.size(), c.size);
    }
}

TEST_F(VxtcopyUpload, RefusingServerGetsNoData) {
    dir_.write("f.txt", "secret data");
    // Two codes, because the last line differs: 665 is printed with a symbolic name, 1 as a bare
    // number.
    for (std::uint16_t status : {std::uint16_t{665}, std::uint16_t{1}}) {
        Bytes after_reply;
        ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                                  c.read_exact(VXT_RECORD);
                                  c.send(vxt_reply(status));
                                  // Waits for the client's close, so even one file byte sent after
                                  // the refusal would end up in after_reply.
                                  after_reply = c.read_to_end();
                              }});
        const ProgramResult result = run({"f.txt", url("x/f.txt")});
        server.finish();
        const std::string code = std::to_string(status);
        EXPECT_EQ(result.out, head("x/f.txt") + "vxtcopy (send request) x/f.txt: rc=" + code +
                                  "\n" +
                                  (status == 665 ? "vxtcopy rc=665 (ERROR_UNAUTHORIZED_ACCESS)\n"
                                                 : "vxtcopy rc=1\n"));
        EXPECT_TRUE(after_reply.empty());
    }
}

TEST_F(VxtcopyUpload, MissingLocalFileIsReportedBeforeAnyConnection) {
    ScriptedServer server(address_, VXT_TEST_PORT, {});
    const ProgramResult result = run({"c:/no/such.txt", url("x")});
    // The path was given with forward slashes but is reported with backslashes. Code 3 fits into a
    // byte, so here the exit status equals the printed code.
    EXPECT_EQ(result.out,
              "vxtcopy: rc=3 stat/DosFindFirst c:\\no\\such.txt\n"
              "vxtcopy rc=3\n");
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_FALSE(server.connection_waiting());
}

// A directory passes the checks made before connecting, so the request goes out and is accepted
// first. Only then does the local file fail with errno 21, which is EISDIR on Linux, and so head()
// precedes the error text.
TEST_F(VxtcopyUpload, DirectoryAsSourceFailsAtTheOpen) {
    fs::create_directory(dir_ / "adir");
    Bytes request, data;
    ScriptedServer server(address_, VXT_TEST_PORT, {accept_upload(request, data)});
    const ProgramResult result = run({"adir", url("adir")});
    server.finish();
    EXPECT_EQ(result.out, head("adir") +
                              "Cannot open (adir) in read mode, errno=21\n"
                              "vxtcopy adir: rc=5002\n"
                              "vxtcopy rc=5002\n");
    // An exit status keeps eight bits: 5002 is 19 * 256 + 138, so the caller sees 138. The full
    // code appears only in the printed text.
    EXPECT_EQ(result.exit_status, 5002 & 0xFF);
}

TEST_F(VxtcopyUpload, FileOfFourGibibytesIsRefusedBeforeConnecting) {
    { std::ofstream(dir_ / "huge.bin"); }
    // One more than 4294967295, the largest size a 32-bit field holds; cut to 32 bits it would be
    // announced as 0. resize_file needs an existing file, which the block above creates and
    // closes.
    fs::resize_file(dir_ / "huge.bin", 0x100000000ull);  // sparse: no disk space taken
    ScriptedServer server(address_, VXT_TEST_PORT, {});
    const ProgramResult result = run({"huge.bin", url("huge.bin")});
    EXPECT_EQ(result.out,
              "vxtcopy: huge.bin is too large to upload (4 GiB or more)\n"
              "vxtcopy rc=5005\n");
    EXPECT_EQ(result.exit_status, 5005 & 0xFF);
    EXPECT_FALSE(server.connection_waiting());
}

TEST_F(VxtcopyUpload, FileThatYieldsLessThanItsSizeFails) {
    const std::string source = short_reading_file();
    // An empty name means there is no such file on this system, and the test is then reported as
    // skipped, not as passed.
    if (source.empty()) {
        GTEST_SKIP() << "no file here reads shorter than its size";
    }
    const auto size = std::to_string(fs::file_size(source));
    Bytes request, data;
    ScriptedServer server(address_, VXT_TEST_PORT, {accept_upload(request, data)});
    const ProgramResult result = run({source, url("short")});
    server.finish();
    std::string shown = source;
    // Messages show local names with backslashes, so only the expected text is converted; the
    // program was given the original path.
    std::replace(shown.begin(), shown.end(), '/', '\\');
    // Taking the count from data.size() ties the printed number to what really arrived. The single
    // dot means the readable part of the file has to fit into one chunk.
    EXPECT_EQ(result.out, head("short") + ".\n" + shown + ": " + std::to_string(data.size()) +
                              " bytes sent (file size: " + size + " bytes)\n" +
                              "vxtcopy: " + shown +
                              " could not be read to its end\n"
                              "vxtcopy short: rc=5002\n"
                              "vxtcopy rc=5002\n");
    EXPECT_EQ(result.exit_status, 5002 & 0xFF);
}

TEST_F(VxtcopyUpload, SessionAndStreamFailures) {
    dir_.write("f.txt", "data");
    {
        // No ScriptedServer exists in this block, and that is what makes the connection refused. A
        // server declared at the top of the test would break it.
        const ProgramResult result = run({"f.txt", url("f.txt")});
        EXPECT_EQ(result.out, "Connecting to " + address_ +
                                  "...(^Break then Esc if hang)\n"
                                  "Cannot connect to server: Connection refused (server down?)\n"
                                  "vxtcopy rc=5001\n");
        EXPECT_EQ(result.exit_status, 5001 & 0xFF);
    }
    {
        // The pattern finds a file, but the name itself cannot be read for its status.
        Bytes request, data;
        ScriptedServer server(address_, VXT_TEST_PORT, {accept_upload(request, data)});
        const ProgramResult result = run({"f*", url("f.txt")});
        server.finish();
        EXPECT_EQ(result.out, head("f.txt") + "vxtcopy f.txt: rc=65535\nvxtcopy rc=65535\n");
        EXPECT_EQ(result.exit_status, 255);
        // Guards the index below, which would run past the end of a shorter request. Offset 652 is
        // the low byte of the announced size, 4 for the content "data".
        ASSERT_EQ(request.size(), VXT_RECORD);
        EXPECT_EQ(request[652], 4);  // the size the search found
    }
    if (RESETS_SHOW) {
        // A server that accepts, takes a little and then resets, while the
        // program waits in the middle of a step: the stream fails part way.
        dir_.write("big.bin", pattern_bytes(8'000'000));
        // The server takes 100,000 of 8,000,000 bytes, so the program is still sending when the
        // reset comes. The size is also no multiple of 30,000 (20,000 remain), so a count of the
        // whole file would fail the check for whole steps below.
        ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                                  c.read_exact(VXT_RECORD);
                                  c.send(vxt_reply(0));
                                  c.read_exact(100'000);
                                  pause_briefly();
                                  c.reset();
                              }});
        const ProgramResult result = run({"big.bin", url("big.bin")});
        EXPECT_TRUE(result.out.starts_with(head("big.bin"))) << result.out;
        EXPECT_NE(result.out.find("\nbig.bin: "), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(" bytes sent (file size: 8000000 bytes)\n"), std::string::npos);
        EXPECT_TRUE(result.out.ends_with("vxtcopy big.bin: rc=5003\nvxtcopy rc=5003\n"))
            << result.out;
        EXPECT_EQ(result.exit_status, 5003 & 0xFF);
        // The step the failure cut is not counted: whole steps, a dot each.
        const std::size_t dots_end = result.out.find("\nbig.bin: ");
        // The searched text "\nbig.bin: " is 10 characters long, so the number starts right behind
        // it, and stoul stops at the blank that follows. If 150000 bytes were counted, exactly
        // five dots must stand between the head and dots_end.
        const unsigned long sent = std::stoul(result.out.substr(dots_end + 10));
        EXPECT_EQ(sent % 30'000, 0u) << result.out;
        EXPECT_EQ(result.out.substr(head("big.bin").size(), dots_end - head("big.bin").size()),
                  std::string(sent / 30'000, '.'));
    }
}

// The reply to an upload, handed over in pieces or with stray bytes behind
// it: the file goes out whole, and the connection ends without a reset.
TEST_F(VxtcopyUpload, ReplyFaults) {
    // Makes 33 full chunks and a last one of 10,000 bytes, hence the 34 dots below.
    const std::string content = pattern_bytes(1'000'000);
    dir_.write("f", content);
    const std::string out =
        head("f") + std::string(34, '.') + "\nf: 1000000 bytes sent (file size: 1000000 bytes)\n";
    struct Case {
        std::string name;
        Bytes answer;
        std::vector<std::size_t> cuts;
    };
    // The cuts are offsets into the 1336-byte reply and give pieces of 1, 1317, 1 and 17 bytes,
    // tearing the two-byte status at 1318 in half. The stray bytes matter at the close: closing a
    // socket with unread input makes TCP send a reset, which can destroy file data the server has
    // not read yet.
    const Case cases[] = {
        {"two stray bytes behind the reply", followed_by(vxt_reply(0), "??"), {}},
        {"in pieces", vxt_reply(0), {1, 1318, 1319}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        ScriptedServer server(address_, VXT_TEST_PORT,
                              {deliver(VXT_RECORD, c.answer, c.cuts, Then::read_to_end, seen)});
        const ProgramResult result = run({"f", url("f")});
        server.finish();
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_TRUE(std::string(seen.after.begin(), seen.after.end()) == content);
        EXPECT_FALSE(seen.ended_in_reset);
    }
}

TEST_F(VxtcopyUpload, ServerThatStopsReadingIsNoSuccess) {
    if (!RESETS_SHOW) {
        GTEST_SKIP() << "a reset reads as a close here";
    }
    // Small enough to sit whole in the socket buffers: only the close can tell.
    dir_.write("f", pattern_bytes(100'000));
    // Of the 100,000 bytes, 70,000 are still unread when the script returns, so the close becomes
    // a reset. The program has to wait for the server's end of the connection to notice; sends
    // that succeeded prove nothing.
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(vxt_reply(0));
                              pause_briefly();       // the program has handed every byte over
                              c.read_exact(30'000);  // then closes with the rest unread
                          }});
    const ProgramResult result = run({"f", url("f")});
    server.finish();
    EXPECT_TRUE(result.out.starts_with(head("f"))) << result.out;
    EXPECT_TRUE(result.out.ends_with("vxtcopy f: rc=5003\nvxtcopy rc=5003\n")) << result.out;
    EXPECT_EQ(result.exit_status, 5003 & 0xFF);
}

// Files that change between the request and the stream: never more bytes
// than announced, and never a success with other bytes than announced.
TEST_F(VxtcopyUpload, SourcesThatDoNotKeepTheirAnnouncedSize) {
    const std::string content = pattern_bytes(1000);
    // The lambdas in cases capture this path by reference and run on the server's side, so it must
    // stay alive until the last case is done.
    const std::string f = dir_ / "f";
    struct Case {
        std::string name;
        std::string file;
        std::function<void()> change;  // done by the server between request and reply
        std::string printed;           // after the head
        std::size_t arrived;
    };
    // Each change happens after the request has announced its size. When the file grows, the size
    // printed is 1500 but only the announced 1000 bytes go out. When it shrinks, sent and current
    // size agree at 400, so only a comparison with the announced 1000 reveals the failure.
    const Case cases[] = {
        {"grows", "f", [&] { std::ofstream(f, std::ios::app) << std::string(500, 'g'); },
         ".\nf: 1000 bytes sent (file size: 1500 bytes)\n"
         "vxtcopy: f holds more than the 1000 bytes announced\n",
         1000},
        {"shrinks", "f", [&] { fs::resize_file(f, 400); },
         ".\nf: 400 bytes sent (file size: 400 bytes)\nvxtcopy: f could not be read to its end\n",
         400},
        {"reports size 0 but has content", "/proc/self/status", [] {},
         "\n\\proc\\self\\status: 0 bytes sent (file size: 0 bytes)\n"
         "vxtcopy: \\proc\\self\\status holds more than the 0 bytes announced\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the 1000 bytes back, since the case before may have changed the file.
        dir_.write("f", content);
        Bytes after;
        ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& connection) {
                                  connection.read_exact(VXT_RECORD);
                                  c.change();
                                  connection.send(vxt_reply(0));
                                  after = connection.read_to_end();
                              }});
        const ProgramResult result = run({c.file, url("f")});
        server.finish();
        // The head and the rc line name the remote file, which is "f" even for the /proc source;
        // the local name appears only in c.printed.
        EXPECT_EQ(result.out, head("f") + c.printed + "vxtcopy f: rc=5002\nvxtcopy rc=5002\n");
        EXPECT_EQ(result.exit_status, 5002 & 0xFF);
        EXPECT_EQ(std::string(after.begin(), after.end()), content.substr(0, c.arrived));
    }
}

// Refused before any connection: what has no size to announce, and a size
// the request cannot carry however the file was named.
TEST_F(VxtcopyUpload, UnsendableSourcesAreRefusedBeforeConnecting) {
    ASSERT_TRUE(make_fifo(dir_ / "fifo"));
    { std::ofstream(dir_ / "huge.bin"); }
    // Cut to 32 bits, 5 GiB would turn into 1 GiB, a believable size, so a wrapped value would not
    // stand out as the 0 from exactly 4 GiB does.
    fs::resize_file(dir_ / "huge.bin", 5ull << 30);  // sparse: no disk space taken
    struct Case {
        std::string source;
        std::string out;
        int code;
    };
    // The last two entries reach the same file through a pattern and through a trailing slash, so
    // the size limit must hold for the size found by either way.
    const Case cases[] = {
        {"fifo", "vxtcopy: fifo is not a regular file\n", 5002},
        {"/dev/zero", "vxtcopy: \\dev\\zero is not a regular file\n", 5002},
        {"huge*", "vxtcopy: huge* is too large to upload (4 GiB or more)\n", 5005},
        {"huge.bin/", "vxtcopy: huge.bin\\ is too large to upload (4 GiB or more)\n", 5005},
    };
    // One server covers the whole loop: a connection made by one of the runs would still be
    // waiting at the check after it.
    ScriptedServer server(address_, VXT_TEST_PORT, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const ProgramResult result = run({c.source, url("x")});
        EXPECT_EQ(result.out, c.out + "vxtcopy rc=" + std::to_string(c.code) + "\n");
        EXPECT_EQ(result.exit_status, c.code & 0xFF);
    }
    EXPECT_FALSE(server.connection_waiting());
}

}  // namespace
}  // namespace testing_support

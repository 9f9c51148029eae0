/*
 * Runs a real testserver process and drives it with the client programs and with raw sockets,
 * checking exit statuses, reply records, the server's log and the files left on disk. The fixture
 * lays out a directory tree and starts the server on it before the test body runs; tests that need
 * other limits restart it first. Where a client program would hide the detail, a test builds a
 * request record by hand, sends it, reads a reply record of the same size and then handles the
 * data. A client may finish before the server has put its file in place, so most checks of
 * uploaded files poll rather than look once.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/full_io.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vxt_fixture.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

// Holds one server and one directory tree for each test. The tree keeps what is served (root),
// what must stay out of reach (outside), the clients' working directory (local) and the place for
// offered files (inbox) side by side, so that a file in the wrong one shows where a request went
// astray.
class TestServer : public VxtServerTest {
  protected:
    // Runs the base set-up first, since address_ and a possible skip come from it, then creates
    // the files before the server that serves them.
    void SetUp() override {
        VxtServerTest::SetUp();
        // A skip in the base set-up only returns from that function, so without this check a
        // skipped test would still start a server.
        if (IsSkipped()) {
            return;
        }
        fs::create_directories(dir_.path() / "root/docs");
        fs::create_directories(dir_.path() / "outside");
        fs::create_directories(dir_.path() / "local");
        fs::create_directories(dir_.path() / "inbox");
        dir_.write("root/docs/a.txt", "served text");
        dir_.write("outside/secret.txt", "secret");
        server_ = std::make_unique<BackgroundProgram>(
            "testserver",
            std::vector<std::string>{"--address", address_, "--root", dir_ / "root", "--inbox",
                                     dir_ / "inbox"},
            dir_ / "server.log");
        // Clients started before the server listens would be refused. A fatal failure here also
        // keeps the test body from running.
        ASSERT_TRUE(server_->wait_until_listening(address_, 1235));
    }
    // Downloads or uploads, depending on which argument is a URL. The working directory makes
    // plain names resolve in local; an empty second argument lets a download keep the last part of
    // its source's name.
    ProgramResult vxtcopy(const std::string& first, const std::string& second) {
        RunOptions options;
        options.working_directory = dir_ / "local";
        return run_program("vxtcopy", {first, second}, options);
    }
    // Adds the path unchanged after one slash, so an absolute path yields a double slash and
    // reaches the server still absolute.
    std::string url(const std::string& path) const { return "vxt://" + address_ + "/" + path; }
    ProgramResult vsend(const std::string& file) {
        RunOptions options;
        options.working_directory = dir_ / "local";
        options.env["VCFGPATH"] = dir_ / "local";
        return run_program("vsend", {file, "-h" + address_}, options);
    }
    // Reads the server's thread count from Linux's /proc. If the process is gone or the line is
    // missing the result is -1, which matches no expected count, so a polling caller simply tries
    // again.
    int server_threads() const {
        std::ifstream status("/proc/" + std::to_string(server_->pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Threads:")) {
                // "Threads:" is 8 characters long, and stoi skips the white space before the
                // number.
                return std::stoi(line.substr(8));
            }
        }
        return -1;
    }

    // Replaces the fixture's server by one with the given extra options on the same address and
    // root, but without --inbox. Call it before opening connections, as those belong to the old
    // server.
    void restart_with(const std::vector<std::string>& options) {
        // The old server has to go first: both listen on the same address and ports, and a second
        // one fails with "Address already in use".
        server_.reset();
        std::vector<std::string> arguments{"--address", address_, "--root", dir_ / "root"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        server_ = std::make_unique<BackgroundProgram>("testserver", arguments, dir_ / "server.log");
        ASSERT_TRUE(server_->wait_until_listening(address_, 1235));
    }

    // Declared before server_, so it is destroyed after it: the server's object is gone before the
    // directory it works in.
    TempDir dir_;
    std::unique_ptr<BackgroundProgram> server_;
    // Takes bytes whose content does not matter; callers look only at the count that receive_some
    // returns.
    std::array<std::uint8_t, 64> reply_scratch_{};
};

// Covers the plain round trip: a download, an upload, then the session report. The report speaks
// from the server's side, so a download is OUT and an upload is IN.
TEST_F(TestServer, ServesDownloadsAndUploadsAndListsThem) {
    ProgramResult result = vxtcopy(url("docs/a.txt"), "");
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(dir_.read("local/a.txt"), "served text");

    dir_.write("local/up.txt", "uploaded");
    result = vxtcopy("up.txt", url("docs/up.txt"));
    EXPECT_EQ(result.exit_status, 0) << result.out;
    // The client's success does not mean that the file already has its final name on the server,
    // so this polls.
    EXPECT_TRUE(eventually([&] { return dir_.read("root/docs/up.txt") == "uploaded"; }));

    result = run_program("vxtquery", {address_});
    // The sizes are those of the contents: "served text" is 11 bytes and "uploaded" is 8.
    EXPECT_NE(result.out.find("OUT docs/a.txt 11 bytes"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("IN  docs/up.txt 8 bytes"), std::string::npos) << result.out;
    EXPECT_EQ(result.exit_status, 0);
}

// A drive makes a path absolute, on every system.
TEST_F(TestServer, NeverLeavesItsRoot) {
    // The secret file does exist, so a refusal here cannot be mistaken for a missing file. The
    // third path starts in a real directory before climbing out, which a check of the first
    // component alone would let through.
    for (const std::string path : {"../outside/secret.txt", "/etc/hostname",
                                   "docs/../../outside/secret.txt", "c:/outside/secret.txt"}) {
        SCOPED_TRACE(path);
        const ProgramResult result = vxtcopy(url(path), "got.txt");
        // An exit status keeps only the low 8 bits on POSIX: 665 is 2 * 256 + 153, so 153 is
        // expected. A missing file gives 2 instead.
        EXPECT_EQ(result.exit_status, 665 & 0xFF) << result.out;
        EXPECT_FALSE(fs::exists(dir_ / "local/got.txt"));
    }
    dir_.write("local/evil.txt", "evil");
    // Uploads are tried as well as downloads, because writing takes its own path through the
    // server. The last name has a drive but no slash after it.
    for (const std::string path : {"../outside/evil.txt", "/tmp/evil.txt", "c:evil.txt"}) {
        SCOPED_TRACE(path);
        const ProgramResult result = vxtcopy("evil.txt", url(path));
        EXPECT_EQ(result.exit_status, 665 & 0xFF) << result.out;
    }
    EXPECT_FALSE(fs::exists(dir_ / "outside/evil.txt"));
}

// Links are followed only while they stay beneath the root; an absolute
// link is refused even when it points inside.
TEST_F(TestServer, LinksOutOfTheRootAreRefused) {
    // Sets up a file link and a directory link that lead out, then an absolute link of each kind
    // that leads back inside.
    fs::create_symlink(dir_.path() / "outside/secret.txt", dir_.path() / "root/link.txt");
    fs::create_directory_symlink(dir_.path() / "outside", dir_.path() / "root/out");
    fs::create_symlink(dir_.path() / "root/docs/a.txt", dir_.path() / "root/absolute.txt");
    fs::create_directory_symlink(dir_.path() / "root/docs", dir_.path() / "root/absdocs");
    // A relative target is resolved from the link's own directory, here the root, so this one
    // stays beneath it and must work.
    fs::create_symlink("docs/a.txt", dir_.path() / "root/relative.txt");
    EXPECT_EQ(vxtcopy(url("relative.txt"), "got.txt").exit_status, 0);
    EXPECT_EQ(dir_.read("local/got.txt"), "served text");
    // Removed so that the loop below can take any got.txt as the result of a request that should
    // have been refused.
    fs::remove(dir_.path() / "local/got.txt");
    for (const std::string path : {"link.txt", "out/secret.txt", "absolute.txt", "absdocs/a.txt"}) {
        SCOPED_TRACE(path);
        const ProgramResult result = vxtcopy(url(path), "got.txt");
        EXPECT_EQ(result.exit_status, 665 & 0xFF) << result.out;
        EXPECT_FALSE(fs::exists(dir_ / "local/got.txt"));
    }
    dir_.write("local/evil.txt", "evil");
    // The first and last names would create a file through a linked directory; link.txt is itself
    // a link to an existing file, which an upload could overwrite. The checks after the loop cover
    // all three outcomes.
    for (const std::string path : {"out/evil.txt", "link.txt", "absdocs/evil.txt"}) {
        SCOPED_TRACE(path);
        const ProgramResult result = vxtcopy("evil.txt", url(path));
        EXPECT_EQ(result.exit_status, 665 & 0xFF) << result.out;
    }
    EXPECT_FALSE(fs::exists(dir_ / "outside/evil.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "root/docs/evil.txt"));
    EXPECT_EQ(dir_.read("outside/secret.txt"), "secret");
}

// Someone who renames entries under the root while requests arrive cannot
// make a request that was checked inside the root open a file outside it.
TEST_F(TestServer, RenamesUnderTheRootNeverLeadOutOfIt) {
    fs::create_directories(dir_.path() / "root/inside");
    dir_.write("root/inside/secret.txt", "inside");
    fs::create_directory_symlink(dir_.path() / "outside", dir_.path() / "root/link");
    // Shared between the two threads, hence atomic: the test sets it and the swapper reads it on
    // every turn.
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        const fs::path root = dir_.path() / "root";
        // With an error code, rename reports failure instead of throwing; an exception that left
        // the thread's function would end the whole test program.
        std::error_code ignored;
        while (!done) {  // "swap" is the directory, then the link, then nothing
            fs::rename(root / "inside", root / "swap", ignored);
            fs::rename(root / "swap", root / "inside", ignored);
            fs::rename(root / "link", root / "swap", ignored);
            fs::rename(root / "swap", root / "link", ignored);
        }
    });
    // Makes one request on a connection of its own and returns whether it was accepted, with the
    // six bytes received. Command 91 downloads and 92 uploads. On a refusal or an upload the bytes
    // stay zero, so they cannot equal "secret".
    const auto exchange = [&](std::uint16_t command, const std::string& path) {
        platform::Socket client = platform::create_stream_socket();
        EXPECT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
        // The size is 6 because "inside", "secret" and "upload" are all six bytes long: whichever
        // file is opened, its whole content fits the buffer and can be compared.
        const Bytes request = byte_image(
            VXT_RECORD, {le16(0, command), text(132, path), le32(652, 6), raw(1320, {1})});
        EXPECT_EQ(platform::send_all(client, request).end, platform::IoEnd::complete);
        Bytes reply(VXT_RECORD);
        EXPECT_EQ(platform::receive_exact(client, reply).end, platform::IoEnd::complete);
        Bytes data(6);
        // The status is a 16-bit field at offset 1318, so both of its bytes must be zero for the
        // request to count as accepted.
        const bool accepted = reply[1318] == 0 && reply[1319] == 0;
        if (accepted && command == 91) {
            EXPECT_EQ(platform::receive_exact(client, data).end, platform::IoEnd::complete);
        } else if (accepted) {
            const Bytes upload{'u', 'p', 'l', 'o', 'a', 'd'};
            EXPECT_EQ(platform::send_all(client, upload).end, platform::IoEnd::complete);
            // Waiting for the close also keeps this upload from overlapping the next round's
            // request.
            platform::wait_readable(client, 5000);  // the server's close: the file is in place
        }
        return std::pair(accepted, std::string(data.begin(), data.end()));
    };
    int served = 0;
    // Many rounds are needed because the outcome of each depends on what "swap" is at that
    // instant. Both acceptance and refusal are fine; only the outside content is wrong. The loop
    // uses EXPECT, which does not return early, so the thread is still joined.
    for (int round = 0; round < 200; ++round) {
        const auto [downloaded, content] = exchange(91, "swap/secret.txt");
        EXPECT_NE(content, "secret");
        served += downloaded ? 1 : 0;
        exchange(92, "swap/upload.txt");
    }
    done = true;
    // Joined before the final checks, so that nothing is being renamed while they look. Destroying
    // a thread that was not joined would also end the program.
    swapper.join();
    EXPECT_EQ(dir_.read("outside/secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(dir_ / "outside/upload.txt"));
    // Printed rather than checked, since the number depends on timing. It tells the reader how
    // often the directory was hit; at 0, no download had reached the inside file.
    std::cout << served << " of 200 downloads served from inside the root\n";
}

// Tells apart the failures a client can meet: a download gives 2 whether the file or its directory
// is missing, while an upload into a missing directory gives 3. A raw record then tries a command
// that the client programs are not used for here.
TEST_F(TestServer, MissingFilesAndUnknownCommands) {
    for (const std::string path : {"docs/none.txt", "nodir/none.txt"}) {
        const ProgramResult result = vxtcopy(url(path), "none.txt");
        EXPECT_EQ(result.exit_status, 2) << result.out;
        EXPECT_FALSE(fs::exists(dir_ / "local/none.txt"));
    }
    dir_.write("local/up.txt", "x");
    EXPECT_EQ(vxtcopy("up.txt", url("nodir/up.txt")).exit_status, 3);

    // A command the server does not know: status 1 in the reply.
    platform::Socket client = platform::create_stream_socket();
    ASSERT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
    const Bytes request = byte_image(VXT_RECORD, {le16(0, 99), raw(1320, {1})});
    ASSERT_EQ(platform::send_all(client, request).end, platform::IoEnd::complete);
    Bytes reply(VXT_RECORD);
    ASSERT_EQ(platform::receive_exact(client, reply).end, platform::IoEnd::complete);
    // The whole record is compared, not just the status at offset 1318, so a stray value in any
    // other field fails the test.
    EXPECT_TRUE(same_bytes(reply, byte_image(VXT_RECORD, {le16(1318, 1)})));
}

// Checks that an offered file goes to the inbox and not under the root, and that a message is
// accepted on the same set-up.
TEST_F(TestServer, FileOffersLandInTheInboxUnderTheirLastName) {
    fs::create_directories(dir_.path() / "local/sub");
    dir_.write("local/sub/offer.txt", "offered");
    RunOptions options;
    options.working_directory = dir_ / "local";
    options.env["VCFGPATH"] = dir_ / "local";
    // The path given has directories and a ".." in it; only "offer.txt" may survive as the name in
    // the inbox.
    ProgramResult result = run_program("vsend", {"sub/../sub/offer.txt", "-h" + address_}, options);
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_TRUE(eventually([&] { return dir_.read("inbox/offer.txt") == "offered"; }));
    EXPECT_FALSE(fs::exists(dir_ / "root/offer.txt"));

    result = run_program("vmsg", {address_, "hello", "there"}, options);
    EXPECT_EQ(result.exit_status, 0) << result.out;
}

// A link planted where an incoming file is first written leads nowhere: the
// file lands whole under its own name, and nothing is written through the link.
TEST_F(TestServer, PlantedLinksDoNotRedirectIncomingFiles) {
    // The links dangle: outside/planted.txt does not exist, so a write that followed one would
    // create it, and its absence at the end shows that none did.
    for (const std::string planted : {"root/docs/up.txt.partial", "inbox/offer.txt.partial"}) {
        fs::create_symlink(dir_.path() / "outside/planted.txt", dir_.path() / planted);
    }
    dir_.write("local/up.txt", "uploaded");
    dir_.write("local/offer.txt", "offered");
    EXPECT_EQ(vxtcopy("up.txt", url("docs/up.txt")).exit_status, 0);
    EXPECT_EQ(vsend("offer.txt").exit_status, 0);
    EXPECT_TRUE(eventually([&] { return dir_.read("inbox/offer.txt") == "offered"; }));
    EXPECT_EQ(dir_.read("root/docs/up.txt"), "uploaded");
    // symlink_status looks at the entry itself. A plain status would follow a link and report a
    // regular file even if the link had been renamed into place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "root/docs/up.txt")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "inbox/offer.txt")));
    EXPECT_FALSE(fs::exists(dir_ / "outside/planted.txt"));
}

// Two clients send to the same name at once, and the one that finishes last may win, but the
// result must be one upload in full.
TEST_F(TestServer, ConcurrentUploadsToOneNameLeaveOneWholeFile) {
    // Each file is 8 MiB of a single letter, large enough for the transfers to overlap, and any
    // mixture or shortened file differs from both strings.
    const std::string a(8 << 20, 'a'), b(8 << 20, 'b');
    dir_.write("local/a.bin", a);
    dir_.write("local/b.bin", b);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ProgramResult first, second;
        std::thread other([&] { second = vxtcopy("b.bin", url("docs/same.bin")); });
        first = vxtcopy("a.bin", url("docs/same.bin"));
        // second is written by the other thread, so it may be read only after the join.
        other.join();
        EXPECT_EQ(first.exit_status, 0) << first.out;
        EXPECT_EQ(second.exit_status, 0) << second.out;
        ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "root/docs/same.bin"); }));
        const std::string kept = dir_.read("root/docs/same.bin");
        EXPECT_TRUE(kept == a || kept == b) << kept.size() << " bytes";
    }
    // Counts a.txt and same.bin. A temporary file left behind by either upload would raise the
    // number.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "root/docs"), {}), 2);  // a.txt too
}

// Opening a FIFO for reading normally blocks until a writer comes, and here none does. The request
// must come back with status 5, and the download after it shows that the server still answers.
TEST_F(TestServer, OnlyRegularFilesAreServed) {
    ASSERT_TRUE(make_fifo(dir_ / "root/docs/pipe"));
    const ProgramResult result = vxtcopy(url("docs/pipe"), "pipe");
    EXPECT_EQ(result.exit_status, 5) << result.out;
    EXPECT_EQ(vxtcopy(url("docs/a.txt"), "a.txt").exit_status, 0);
}

// Holds more connections open than the server takes on, checks that its threads stop at the limit,
// and then that places are free again once the clients leave.
TEST_F(TestServer, ConnectionsAreBounded) {
    std::vector<platform::Socket> idle;
    // With 100 clients and 64 places, 36 are left over. They still connect, because the system
    // completes connections that wait in the listen queue.
    for (int i = 0; i < 100; ++i) {  // past the limit, within the listen queue
        idle.push_back(platform::create_stream_socket());
        ASSERT_EQ(platform::connect_socket(idle.back(), to_address(address_), 1235), 0);
    }
    // The limit, three listeners and the main thread.
    EXPECT_TRUE(eventually([&] { return server_threads() == 64 + 3 + 1; })) << server_threads();
    EXPECT_TRUE(eventually([&] {
        return dir_.read("server.log").find("connection limit of 64 reached") != std::string::npos;
    }));
    // Drops all the clients at once; the download below succeeds only if their places come back.
    idle.clear();
    EXPECT_EQ(vxtcopy(url("docs/a.txt"), "a.txt").exit_status, 0);
}

// Clients that trickle bytes cannot hold the places: the request record
// has a time limit in all, and a stream must keep a pace.
TEST_F(TestServer, TricklingClientsAreDropped) {
    // One second for each limit keeps the test short and well under the ten seconds that the
    // clients would trickle for.
    restart_with({"--request-limit", "1", "--stream-window", "1"});
    const Bytes upload = byte_image(VXT_RECORD, {le16(0, 92), text(132, "docs/slow.bin"),
                                                 le32(652, 1'000'000), raw(1320, {1})});
    // The first pass sends no record, so its bytes count as the start of one and 100 of them
    // cannot complete it. The second sends a full record and waits for the reply, so its bytes are
    // upload data, far short of the 1,000,000 announced.
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "an upload's stream" : "a request record");
        platform::Socket client = platform::create_stream_socket();
        ASSERT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
        if (streaming) {
            ASSERT_EQ(platform::send_all(client, upload).end, platform::IoEnd::complete);
            Bytes reply(VXT_RECORD);
            ASSERT_EQ(platform::receive_exact(client, reply).end, platform::IoEnd::complete);
        }
        // A byte every 100 ms, for at most 10 seconds: the server must hang up.
        bool dropped = false;
        const std::uint8_t byte = 'x';
        for (int i = 0; i < 100 && !dropped; ++i) {
            // A drop shows in one of two ways: a send fails, or the socket becomes readable with
            // nothing to read (0 at a close, negative on an error). The wait of up to 100 ms also
            // sets the pace.
            dropped =
                platform::send_all(client, std::span(&byte, 1)).end != platform::IoEnd::complete ||
                (platform::wait_readable(client, 100) &&
                 platform::receive_some(client, std::span(reply_scratch_)) <= 0);
        }
        EXPECT_TRUE(dropped);
    }
    EXPECT_FALSE(fs::exists(dir_ / "root/docs/slow.bin"));
}

// The pace is an option: a trickle below the minimum is dropped within the
// window, a client above it keeps its place and its upload lands. Each of the
// steady client's pieces is the minimum twice over, so that a window holding
// one of them passes however long the machine stalls it (short of the idle
// limit).
TEST_F(TestServer, StreamsBelowTheMinimumAreDropped) {
    // At one piece every 100 ms, 256 bytes make about 2,560 a second, below the 4,096 asked for,
    // while 8,192 bytes make about 80,000.
    restart_with({"--stream-window", "1", "--stream-minimum", "4096"});
    // 163,840 / 8,192 is 20 pieces, or 2 seconds, so the steady client lives through more than one
    // window. The trickle would need 640 pieces, about 64 seconds, and so has to be cut off long
    // before its end.
    constexpr std::uint32_t ANNOUNCED = 163840;  // and a byte: 2 s at the steady pace
    struct Case {
        const char* name;
        std::uint32_t piece;  // sent every 100 ms, a part of ANNOUNCED
        bool dropped;
    };
    for (const Case& c : {Case{"trickle.bin", 256, true}, Case{"steady.bin", 8192, false}}) {
        SCOPED_TRACE(c.name);
        const std::string target = std::string("root/docs/") + c.name;
        const Bytes upload =
            byte_image(VXT_RECORD, {le16(0, 92), text(132, std::string("docs/") + c.name),
                                    le32(652, ANNOUNCED + 1), raw(1320, {1})});
        platform::Socket client = platform::create_stream_socket();
        ASSERT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
        ASSERT_EQ(platform::send_all(client, upload).end, platform::IoEnd::complete);
        Bytes reply(VXT_RECORD);
        ASSERT_EQ(platform::receive_exact(client, reply).end, platform::IoEnd::complete);
        const auto start = std::chrono::steady_clock::now();
        const Bytes piece(c.piece, 'x');
        bool dropped = false;
        // Stops one byte short of the announced size. Had everything been sent, the server's
        // normal close would look just like a drop.
        for (std::uint32_t sent = 0; sent < ANNOUNCED && !dropped; sent += c.piece) {
            dropped = platform::send_all(client, piece).end != platform::IoEnd::complete ||
                      (platform::wait_readable(client, 100) &&
                       platform::receive_some(client, std::span(reply_scratch_)) <= 0);
        }
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Checked for both clients: the slow one must be cut off and the steady one must not.
        EXPECT_EQ(dropped, c.dropped) << seconds << " s";
        if (c.dropped) {
            EXPECT_LT(seconds, 3.0);  // one window, and the piece that ends it
            EXPECT_FALSE(fs::exists(dir_ / target));
        } else {
            // The last byte, which the pieces left out so that the end was no drop.
            EXPECT_EQ(platform::send_all(client, std::span(piece).first(1)).end,
                      platform::IoEnd::complete);
            EXPECT_TRUE(eventually([&] { return fs::exists(dir_ / target); }));
            // ANNOUNCED + 1 counts the last byte, so the file must hold all 163,841 bytes.
            EXPECT_EQ(dir_.read(target), std::string(ANNOUNCED + 1, 'x'));
        }
    }
}

// A download read far below the minimum, though steadily enough that no send
// waits out the idle limit, is dropped within a few windows: the pace is
// judged while the file goes out, not only after each large piece of it.
TEST_F(TestServer, DownloadsReadBelowTheMinimumAreDropped) {
    restart_with({"--stream-window", "1", "--stream-minimum", "1048576"});
    // 16 MiB is meant to exceed what the socket buffers take in, so that the server is still
    // sending while the client reads slowly.
    dir_.write("root/docs/large.bin", std::string(std::size_t{16} << 20, 'x'));
    platform::Socket client = platform::create_stream_socket();
    ASSERT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
    const Bytes request =
        byte_image(VXT_RECORD, {le16(0, 91), text(132, "docs/large.bin"), raw(1320, {1})});
    ASSERT_EQ(platform::send_all(client, request).end, platform::IoEnd::complete);
    Bytes reply(VXT_RECORD);
    ASSERT_EQ(platform::receive_exact(client, reply).end, platform::IoEnd::complete);
    // 1 KiB every 100 ms, a hundredth of the minimum, for at most 15 s; the
    // server logs the download's end when it drops the reader.
    const auto start = std::chrono::steady_clock::now();
    std::array<std::uint8_t, 1024> piece{};
    bool ended = false;
    for (int i = 0; i < 150 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A zero timeout only asks whether data is there, so the read cannot block and upset the
        // pace set by the sleep.
        if (platform::wait_readable(client, 0)) {
            (void)platform::receive_some(client, std::span(piece));
        }
        // The log is watched instead of the socket, because data already buffered can remain
        // readable after the server has given up and would hide the end from so slow a reader.
        ended = dir_.read("server.log").find("download docs/large.bin: ") != std::string::npos;
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(ended) << seconds << " s";
    EXPECT_LT(seconds, 8.0);  // a few windows, with room for a loaded machine
}

// However many sessions come, the reports hold the last 1,000 of them, and
// the count says how many there were in all.
TEST_F(TestServer, TheJournalKeepsTheLastThousandSessions) {
    // With an empty file a session is just a request, a reply and a close, which keeps over a
    // thousand of them quick.
    dir_.write("root/docs/empty", "");
    constexpr int SESSIONS = 1005;
    for (int i = 0; i < SESSIONS; ++i) {
        platform::Socket client = platform::create_stream_socket();
        ASSERT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
        // The text at offset 1126 comes back in the report as the user in parentheses. Numbering
        // it lets the test tell which sessions were kept.
        const Bytes request = byte_image(
            VXT_RECORD,
            {le16(0, 91), text(132, "docs/empty"), text(1126, std::to_string(i)), raw(1320, {1})});
        ASSERT_EQ(platform::send_all(client, request).end, platform::IoEnd::complete);
        Bytes reply(VXT_RECORD);
        ASSERT_EQ(platform::receive_exact(client, reply).end, platform::IoEnd::complete);
        // The server's close comes after the session is in the journal.
        ASSERT_TRUE(platform::wait_readable(client, 5000));
        // 0 is an orderly end of the stream. Waiting for it before the next connection keeps the
        // sessions in order in the journal.
        ASSERT_EQ(platform::receive_some(client, std::span(reply_scratch_)), 0);
    }
    const ProgramResult sessions = run_program("vxtquery", {address_});
    EXPECT_EQ(sessions.exit_status, 0);
    std::vector<std::string> users;
    std::istringstream lines(sessions.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t user = line.rfind('(');
        if (line.find("OUT docs/empty 0 bytes to ") != std::string::npos && line.ends_with(')')) {
            // Takes what stands between the last "(" and the closing ")". For "(42)" the line has
            // 4 characters from the bracket on, and 4 - 2 leaves the 2 digits.
            users.push_back(line.substr(user + 1, line.size() - user - 2));
        }
    }
    // Fatal, because the loop below is only meaningful for exactly 1,000 entries.
    ASSERT_EQ(users.size(), 1000U);
    for (std::size_t i = 0; i < users.size(); ++i) {
        // 1005 - 1000 is 5, so the list must run from "5" to "1004", oldest first, with sessions 0
        // to 4 gone.
        EXPECT_EQ(users[i], std::to_string(SESSIONS - 1000 + i));  // the user, numbered
    }
    EXPECT_NE(sessions.out.find("1005 session(s) served\n"), std::string::npos)
        << sessions.out.substr(0, 200);
    // Asked after vxtquery, and the total is still 1005: fetching a report does not count as a
    // session.
    const ProgramResult status = run_program("vquery", {address_});
    EXPECT_EQ(status.exit_status, 0);
    EXPECT_NE(status.out.find("1005 session(s) served\n"), std::string::npos)
        << status.out.substr(0, 200);
}

// 255 is the longest single name that common Linux file systems take, so there is no room for a
// suffix such as ".partial" while the file is coming in.
TEST_F(TestServer, OfferedNamesOf255CharactersAreAccepted) {
    const std::string name(255, 'n');
    dir_.write("local/" + name, "long");
    EXPECT_EQ(vsend(name).exit_status, 0);
    EXPECT_TRUE(eventually([&] { return dir_.read("inbox/" + name) == "long"; }));
}

// An upload the server could not store is refused before its data, with
// the file system's code for a name out of range.
TEST_F(TestServer, UploadToANameTooLongIsRefusedBeforeItsData) {
    platform::Socket client = platform::create_stream_socket();
    ASSERT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
    // One character more than the longest name accepted above.
    const std::string name(256, 'n');
    const Bytes request =
        byte_image(VXT_RECORD, {le16(0, 92), text(132, name), le32(652, 4), raw(1320, {1})});
    ASSERT_EQ(platform::send_all(client, request).end, platform::IoEnd::complete);
    Bytes reply(VXT_RECORD);
    // The 4 announced bytes are not sent, so a server that waited for them before judging the name
    // would not answer here.
    ASSERT_EQ(platform::receive_exact(client, reply).end, platform::IoEnd::complete);
    EXPECT_TRUE(same_bytes(reply, byte_image(VXT_RECORD, {le16(1318, 206)})));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "root"), {}), 1);  // docs alone
}

// The server serves a directory without credentials: it listens on loopback
// alone. The refusal comes before the root is even looked at (a missing
// one here), so before anything is bound.
TEST_F(TestServer, OnlyLoopbackAddressesAreServed) {
    // Besides private, wildcard and broadcast addresses, the list has one from the networks next
    // to loopback on either side, which catches a range check that is off by one.
    for (const std::string address : {"0.0.0.0", "10.1.2.3", "128.0.0.1", "126.255.255.255",
                                      "255.255.255.255", "192.168.1.1"}) {
        SCOPED_TRACE(address);
        const ProgramResult result =
            run_program("testserver", {"--address", address, "--root", dir_ / "missing"});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err,
                  "testserver: " + address + " is not a loopback address (127.0.0.0/8)\n");
        EXPECT_EQ(result.out, "");
    }
    // The far end of the loopback network is served.
    const std::string far_end = "127.255.255.254";
    // Runs beside the fixture's server on the same ports; they do not clash because each is bound
    // to its own address.
    BackgroundProgram server("testserver", {"--address", far_end, "--root", dir_ / "root"},
                             dir_ / "far.log");
    ASSERT_TRUE(server.wait_until_listening(far_end, 1235));
    EXPECT_EQ(vxtcopy("vxt://" + far_end + "/docs/a.txt", "far.txt").exit_status, 0);
    EXPECT_EQ(dir_.read("local/far.txt"), "served text");
}

// Pins the exact messages and exit statuses, so a change of wording in the server has to be made
// here too. The values refused cover both ends of each range and malformed text.
TEST_F(TestServer, CommandLineAndAFailureToListen) {
    // In turn: a host name, trailing text, nothing at all, too few parts, and a part above 255.
    for (const std::string address : {"localhost", "127.0.0.1x", "", "1.2.3", "256.0.0.1"}) {
        SCOPED_TRACE(address);
        const ProgramResult result =
            run_program("testserver", {"--address", address, "--root", dir_ / "root"});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err,
                  "testserver: --address takes a dotted IPv4 address such as "
                  "127.0.0.1, not \"" +
                      address + "\"\n");
    }
    const ProgramResult help = run_program("testserver", {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out,
              "usage: testserver [--address A.B.C.D] [--root DIR] [--inbox DIR] [--quiet]\n"
              "       [--idle-limit SECONDS] [--request-limit SECONDS] [--stream-window "
              "SECONDS]\n"
              "       [--stream-minimum BYTES]\n" +
                  std::string(
                      IS_POSIX ? "       [--tls-cert FILE --tls-key FILE [--tls-client-ca FILE]]\n"
                               : ""));
    // The TLS options exist only where the server speaks TLS (not on Windows).
    const ProgramResult tls = run_program(
        "testserver",
        {"--address", address_, "--tls-cert", dir_ / "none.pem", "--tls-key", dir_ / "none.key"});
    // Where TLS exists the options are understood and the missing certificate is the failure,
    // giving 1. Elsewhere the options are unknown, giving 2 and the usage text on standard error,
    // whereas --help prints it on standard output.
    EXPECT_EQ(tls.exit_status, IS_POSIX ? 1 : 2);
    if (IS_POSIX) {
        EXPECT_EQ(tls.err, "testserver: cannot use the certificate " + dir_ / "none.pem" +
                               ": No such file or directory\n");
    } else {
        EXPECT_TRUE(tls.err.starts_with("usage: testserver ")) << tls.err;
    }
    const ProgramResult bad_limit = run_program("testserver", {"--request-limit", "0"});
    EXPECT_EQ(bad_limit.exit_status, 1);
    EXPECT_EQ(bad_limit.err,
              "testserver: --request-limit takes a whole number of seconds from 1 to 86400\n");
    // 4294967296 is one past the largest 32-bit value, so a parser that wrapped would read it as
    // 0.
    for (const std::string bytes : {"0", "4294967296", "1k", ""}) {
        SCOPED_TRACE(bytes);
        const ProgramResult bad_minimum = run_program("testserver", {"--stream-minimum", bytes});
        EXPECT_EQ(bad_minimum.exit_status, 1);
        EXPECT_EQ(bad_minimum.err,
                  "testserver: --stream-minimum takes a whole number of bytes from 1 to "
                  "4294967295\n");
    }
    // The fixture's server still holds the address. Port 1234 is named, not 1235, so the failure
    // is reported at that listener.
    const ProgramResult taken =
        run_program("testserver", {"--address", address_, "--root", dir_ / "root"});
    EXPECT_EQ(taken.exit_status, 1);
    EXPECT_EQ(taken.err,
              "testserver: cannot listen on " + address_ + ":1234: Address already in use\n");
}

}  // namespace
}  // namespace testing_support

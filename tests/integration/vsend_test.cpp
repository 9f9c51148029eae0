/*
 * Runs the vsend program against a scripted server and compares what it prints, its exit status
 * and the bytes that reach the other side. The usual path is a file prepared on disk, a
 * ScriptedServer on port 1234 or 1236, one run of the program, then the checks. The scripts write
 * into locals of the test through references, so those locals are declared before the server and
 * read only after finish(). Tests for early refusals hand the server no script and check at the
 * end that no connection is waiting. Numbers in the expected output are worked out from block
 * size, record layout and socket error codes.
 */
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/delivery.h"
#include "tests/support/peer_fixture.h"
#include "tests/support/system.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

using Vsend = PeerServerTest;

// Accepts the offer with the size it announced and keeps the data.
Script accept_file(Bytes& request, Bytes& data) {
    // Captures both buffers by reference, so they must outlive the server that runs this script.
    // The script answers with whatever size the request carried, which keeps the size check in
    // vsend satisfied for a file of any length.
    return [&request, &data](Connection& c) {
        request = c.read_exact(PEER_REQUEST);
        // Puts the size together from four bytes, lowest first: 65000 is 0xFDE8 and arrives as E8
        // FD 00 00. The top byte is made unsigned before its shift, because a value of 128 or more
        // shifted by 24 does not fit a signed int. A request cut short gives 0 instead of an index
        // past the end.
        const std::uint32_t size = request.size() == PEER_REQUEST
                                       ? request[262] | request[263] << 8 | request[264] << 16 |
                                             static_cast<std::uint32_t>(request[265]) << 24
                                       : 0;
        c.send(peer_ack(0, size));
        data = c.read_to_end();
    };
}

// With blocks of 30000 bytes, 65000 bytes go out as 30000, 30000 and 5000, so the three dots in
// the expected line are progress marks, one per block, and not punctuation.
TEST_F(Vsend, OffersTheFileAndStreamsItInBlocks) {
    const std::string content = pattern_bytes(65000);
    dir_.write("f.bin", content);
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 121 and 6 mean July 2021. The even number of
    // seconds matters, as the request keeps time in steps of two seconds.
    local.tm_year = 121, local.tm_mon = 6, local.tm_mday = 4, local.tm_hour = 13, local.tm_min = 45,
    local.tm_sec = 30;
    set_local_write_time(dir_ / "f.bin", local);

    Bytes request, data;
    ScriptedServer server(address_, 1234, {accept_file(request, data)});
    ASSERT_TRUE(server.listening());
    const ProgramResult result = run("vsend", {"f.bin", "-h", address_});
    server.finish();

    EXPECT_EQ(result.out, connecting(1234) +
                              "Sending f.bin (total 65000 bytes)...\nf.bin sent (65000 bytes)\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    // Compared inside EXPECT_TRUE so that a failure does not print both 65000-byte strings, as
    // EXPECT_EQ would.
    EXPECT_TRUE(std::string(data.begin(), data.end()) == content);
    // Fixes the place of every field checked: name at 2, sender address at 258, size at 262, user
    // at 266, date at 294, time at 296. The date packs the year since 1980, month and day: 2021
    // gives 41, so (41 << 9) | (7 << 5) | 4 is 21220. The time packs hour, minute and half the
    // seconds, so 30 seconds become 15.
    EXPECT_TRUE(
        same_bytes(request, byte_image(PEER_REQUEST, {
                                                         le16(0, 1),
                                                         text(2, "f.bin"),
                                                         le32(258, local_sender_address()),
                                                         le32(262, 65000),
                                                         text(266, "tester"),
                                                         le16(294, (41 << 9) | (7 << 5) | 4),
                                                         le16(296, (13 << 11) | (45 << 5) | 15),
                                                     })));
}

// Probes the block boundary: 30000 bytes fill one block and print one dot, 30001 need a second
// block for the last byte, and an empty file prints none but still counts as sent. The host option
// comes first here and is joined to its value, unlike in the test above, so both spellings are
// covered.
TEST_F(Vsend, BlockCountsAndEmptyFile) {
    struct Case {
        std::size_t size;
        std::string progress;
    };
    for (const Case& c : {Case{30000, "Sending f (total 30000 bytes).\nf sent (30000 bytes)\n"},
                          Case{30001, "Sending f (total 30001 bytes)..\nf sent (30001 bytes)\n"},
                          Case{0, "Sending f (total 0 bytes)\nf sent (0 bytes)\n"}}) {
        SCOPED_TRACE(c.size);
        dir_.write("f", pattern_bytes(c.size));
        Bytes request, data;
        ScriptedServer server(address_, 1234, {accept_file(request, data)});
        const ProgramResult result = run("vsend", {"-h" + address_, "f"});
        server.finish();
        EXPECT_EQ(result.out, connecting(1234) + c.progress);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(data.size(), c.size);
    }
}

TEST_F(Vsend, ChecksBeforeTheNetwork) {
    dir_.write("f", "x");
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {{"f"},
         "\nvsend (OS/2) version 1.60\nSend a file to another V user.\nUsage: vsend <filename> "
         "-h<hostname>\n"
         "Examples:\n   vsend d:\\tmp\\myfile.dat -hvserver.example.com\n"
         "   vsend \"d:\\tmp\\file with long name.c\" -h12.34.56.78\n",
         1},
        {{"missing", "-p1234"}, "No hostname provided!\n", 2},
        {{"f", "-h" + address_, "-p1235"}, "Unsupported port value 1235\n", 3},
        {{"f", "-h" + address_, "-p", "80"}, "Unsupported port value 80\n", 3},
        {{"f", "-h" + address_, "-p99999999999"}, "Unsupported port value 1215752191\n", 3},
        {{"f", "-h" + address_, "-p -5"}, "Unsupported port value -5\n", 3},
        {{"missing", "-h" + address_}, "cannot open file (missing)\n", 4},
        {{"f", "-hno-such-host.invalid"},
         "Resolving host name no-such-host.invalid...\ngethostbyname(): error code 0\n",
         3},
        {{"f", "-h255.255.255.255"}, "inet_addr(): error code 0\n", 2},
    };
    ScriptedServer server(address_, 1234, {});
    for (const Case& c : cases) {
        const ProgramResult result = run("vsend", c.arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exit_status, c.status);
    }
    // One server listens through the whole loop, so this single check covers every case that names
    // its address: a connection attempt by any of them would still be queued here.
    EXPECT_FALSE(server.connection_waiting());
}

TEST_F(Vsend, RefusesWhatTheRequestCannotCarry) {
    // The length is split between a directory and a file name because common file systems limit
    // one path component to 255 bytes. With the slash and "abcdef" the path has 250 + 1 + 6 = 257
    // characters, two over the limit.
    const std::string long_dir(250, 'd');
    fs::create_directory(dir_.path() / long_dir);
    dir_.write(long_dir + "/abcdef", "x");
    std::ofstream(dir_.path() / "huge");
    // 0x100000000 is one more than the largest value a 32-bit size field holds, so this is the
    // smallest file that has to be refused. Growing the file by resize avoids writing 4 GiB of
    // data.
    fs::resize_file(dir_.path() / "huge", 0x100000000ull);
    ScriptedServer server(address_, 1234, {});

    ProgramResult result = run("vsend", {long_dir + "/abcdef", "-h" + address_});
    EXPECT_EQ(result.out,
              "vsend: file name longer than 255 characters (" + long_dir + "/abcdef)\n");
    EXPECT_EQ(result.exit_status, 2);
    // Past 259 characters the name is neither cut nor shown cut.
    const std::string name285 = long_dir + "/" + std::string(34, 'n');
    dir_.write(name285, "x");
    result = run("vsend", {name285, "-h" + address_});
    EXPECT_EQ(result.out, "vsend: file name longer than 255 characters (" + name285 + ")\n");
    EXPECT_EQ(result.exit_status, 2);
    // This name has 286 characters and no such file exists. The answer is the one for a missing
    // file, not for a long name, so existence is tested before length; the message must also carry
    // the full name.
    result = run("vsend", {name285 + "m", "-h" + address_});
    EXPECT_EQ(result.out, "cannot open file (" + name285 + "m)\n");
    EXPECT_EQ(result.exit_status, 4);
    result = run("vsend", {"huge", "-h" + address_});
    EXPECT_EQ(result.out, "vsend: huge is too large to send (4 GiB or more)\n");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_FALSE(server.connection_waiting());
}

// Each block lets its server go out of scope before the next one takes the same address and port.
// The first shows that a non-zero status wins over a matching size, the other two that a zero
// status does not help when the returned size differs.
TEST_F(Vsend, RejectionAndSizeMismatch) {
    dir_.write("f", "12345");
    {
        ScriptedServer server(address_, 1234, {[](Connection& c) {
                                  c.read_exact(PEER_REQUEST);
                                  c.send(peer_ack(0x1F3, 5));
                              }});
        const ProgramResult result = run("vsend", {"f", "-h" + address_});
        EXPECT_EQ(result.out, connecting(1234) + "request rejected by server, status=x1f3\n");
        // The message shows the full status 0x1F3, but an exit status keeps only eight bits, which
        // leaves 0xF3 or 243.
        EXPECT_EQ(result.exit_status, 0xF3);
    }
    {
        ScriptedServer server(address_, 1234, {[](Connection& c) {
                                  c.read_exact(PEER_REQUEST);
                                  c.send(peer_ack(0, 4));
                              }});
        const ProgramResult result = run("vsend", {"f", "-h" + address_});
        EXPECT_EQ(result.out,
                  connecting(1234) +
                      "File size mismatch, req/ret: x00000005/x00000004 (or protocol error)\n"
                      "You may want to retry vsend with -p1236 option.\n");
        EXPECT_EQ(result.exit_status, 2);
    }
    {
        // A server that closes without a word leaves the acknowledgement at zeros.
        ScriptedServer server(address_, 1234, {[](Connection& c) { c.read_exact(PEER_REQUEST); }});
        const ProgramResult result = run("vsend", {"f", "-h" + address_});
        EXPECT_EQ(result.out,
                  connecting(1234) +
                      "File size mismatch, req/ret: x00000005/x00000000 (or protocol error)\n"
                      "You may want to retry vsend with -p1236 option.\n");
        EXPECT_EQ(result.exit_status, 2);
    }
}

// A reset while vsend waits for the acknowledgement must be told apart from a plain close: it
// gives the receive error 10054, connection reset, whereas a close is reported as a size mismatch
// in the test above.
TEST_F(Vsend, AcknowledgementReceiveFails) {
    dir_.write("f", "12345");
    ScriptedServer server(address_, 1234, {reset_after_request()});
    const ProgramResult result = run("vsend", {"f", "-h" + address_});
    EXPECT_EQ(result.out, connecting(1234) + "req_ack recv(): error code 10054\n");
    EXPECT_EQ(result.exit_status, 255);
}

// Without a port option vsend tries 1234 and then 1236, and an error is printed only once the
// second attempt has failed too. 10061 is the code for a refused connection, so the first block
// relies on nothing listening on either port.
TEST_F(Vsend, PortFallback) {
    dir_.write("f", "abc");
    {
        const ProgramResult result = run("vsend", {"f", "-h" + address_});
        EXPECT_EQ(result.out,
                  connecting(1234) + connecting(1236) + "connect(): error code 10061\n");
        EXPECT_EQ(result.exit_status, 3);
    }
    {
        Bytes request, data;
        ScriptedServer server(address_, 1236, {accept_file(request, data)});
        const ProgramResult result = run("vsend", {"f", "-h" + address_});
        server.finish();
        EXPECT_EQ(result.out, connecting(1234) + connecting(1236) +
                                  "Sending f (total 3 bytes).\nf sent (3 bytes)\n");
        EXPECT_EQ(std::string(data.begin(), data.end()), "abc");
    }
    {
        ScriptedServer server(address_, 1234, {});
        // An explicit port switches the fallback off: the server on 1234 must see no connection
        // although 1236 refuses. The trailing x also shows that the number is read up to the first
        // character that is no digit.
        const ProgramResult result = run("vsend", {"f", "-h" + address_, "-p1236x"});
        EXPECT_EQ(result.out, connecting(1236) + "connect(): error code 10061\n");
        EXPECT_EQ(result.exit_status, 3);
        EXPECT_FALSE(server.connection_waiting());
    }
}

// The size announced in the request cannot be taken back once the server has accepted it, so a
// file that ends early has to turn into a failure. The count in the message is compared with the
// bytes that really arrived, not with a fixed number.
TEST_F(Vsend, FileThatYieldsLessThanAnnouncedFails) {
    const std::string source = short_reading_file();
    if (source.empty()) {
        GTEST_SKIP() << "no file here reads shorter than its size";
    }
    const auto size = std::to_string(fs::file_size(source));
    Bytes request, data;
    ScriptedServer server(address_, 1234, {accept_file(request, data)});
    const ProgramResult result = run("vsend", {source, "-h" + address_});
    server.finish();
    EXPECT_EQ(result.out, connecting(1234) + "Sending " + source + " (total " + size +
                              " bytes).\n" + "vsend: only " + std::to_string(data.size()) + " of " +
                              size + " bytes could be read from " + source + "\n");
    EXPECT_EQ(result.exit_status, 2);
}

TEST_F(Vsend, DirectoryIsOfferedThenCannotBeOpened) {
    fs::create_directory(dir_.path() / "adir");
    Bytes request, data;
    ScriptedServer server(address_, 1234, {accept_file(request, data)});
    const ProgramResult result = run("vsend", {"adir", "-h" + address_});
    server.finish();
    // This failure comes after the acceptance: there is no "Sending" line, yet the request has
    // gone out whole. The capital C sets the message apart from the "cannot open file" printed
    // before any connection.
    EXPECT_EQ(result.out, connecting(1234) + "Cannot open file (adir)\n");
    EXPECT_EQ(result.exit_status, 2);
    ASSERT_EQ(request.size(), PEER_REQUEST);
    EXPECT_EQ(request[262], 0);
}

// The acknowledgement, handed over every way a server or a network may hand
// it over: only a whole acceptance lets the file go, and then it arrives whole.
TEST_F(Vsend, AcknowledgementFaults) {
    // 1,000,000 is 0xF4240, the value seen in the mismatch texts. It takes 33 full blocks of 30000
    // bytes and one of 10000, hence the 34 dots below.
    const std::string content = pattern_bytes(1'000'000);
    dir_.write("f", content);
    const Bytes ack = peer_ack(0, 1'000'000);
    Bytes whole_reply = ack;  // the whole reply record, report text behind the acknowledgement
    whole_reply.resize(PEER_REPLY, 'r');
    const std::string sent =
        "Sending f (total 1000000 bytes)" + std::string(34, '.') + "\nf sent (1000000 bytes)\n";
    const auto mismatch = [](const std::string& returned) {
        return "File size mismatch, req/ret: x000f4240/x" + returned +
               " (or protocol error)\nYou may want to retry vsend with -p1236 option.\n";
    };
    // The numbers in braces are offsets at which the answer is split into separate sends. The
    // acknowledgement has 268 bytes, with the size ending at byte 6 and the status in the last
    // two. Cut after 6, 266 or 267 bytes it already shows the right size and, with the rest left
    // at zero, a status of success; it must be refused all the same because it is not complete.
    const FaultCase cases[] = {
        {"the whole 1292-byte reply", whole_reply, {}, Then::read_to_end, sent, 0, 1'000'000},
        {"in pieces", ack, {1, 100, 267}, Then::read_to_end, sent, 0, 1'000'000},
        {"a rejection in two pieces",
         peer_ack(5, 1'000'000),
         {100},
         Then::read_to_end,
         "request rejected by server, status=x5\n",
         5,
         0},
        {"cut after 1", first_bytes(ack, 1), {}, Then::close, mismatch("00000000"), 2, 0},
        {"cut after the size", first_bytes(ack, 6), {}, Then::close, mismatch("000f4240"), 2, 0},
        {"cut before the status",
         first_bytes(ack, 266),
         {},
         Then::close,
         mismatch("000f4240"),
         2,
         0},
        {"cut one byte short", first_bytes(ack, 267), {}, Then::close, mismatch("000f4240"), 2, 0},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        ScriptedServer server(address_, 1234,
                              {deliver(PEER_REQUEST, c.answer, c.cuts, c.then, seen)});
        const ProgramResult result = run("vsend", {"f", "-h" + address_});
        server.finish();
        EXPECT_EQ(result.out, connecting(1234) + c.printed);
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(seen.after.size(), c.arrived);
        EXPECT_TRUE(c.arrived == 0 || std::string(seen.after.begin(), seen.after.end()) == content);
        // Closing a socket that still holds unread bytes can make TCP send a reset, which may
        // destroy data on its way. The first case leaves 1292 - 268 = 1024 bytes behind the
        // acknowledgement, and even then the stream has to end in an orderly way.
        EXPECT_FALSE(seen.ended_in_reset);
    }
}

// The one size at which comparing values is not enough: an acknowledgement left at zeros has
// status 0 and size 0, exactly what an accepted empty file would return. Only the number of bytes
// received tells the two apart.
TEST_F(Vsend, EmptyAnswerAcceptsNotEvenAnEmptyFile) {
    dir_.write("empty", "");
    ScriptedServer server(address_, 1234, {[](Connection& c) { c.read_exact(PEER_REQUEST); }});
    const ProgramResult result = run("vsend", {"empty", "-h" + address_});
    EXPECT_EQ(result.out, connecting(1234) +
                              "File size mismatch, req/ret: x00000000/x00000000 (or protocol "
                              "error)\nYou may want to retry vsend with -p1236 option.\n");
    EXPECT_EQ(result.exit_status, 2);
}

TEST_F(Vsend, ServerThatStopsReadingIsNoSuccess) {
    if (!RESETS_SHOW) {
        GTEST_SKIP() << "a reset reads as a close here";
    }
    // Small enough to sit whole in the socket buffers: only the close can tell.
    dir_.write("f", pattern_bytes(100'000));
    // The server takes 30000 of the 100000 bytes and closes with 70000 unread, which makes TCP
    // answer with a reset. By then vsend may have handed over everything without an error, so
    // success may be reported only after the close of the connection has been seen to go well.
    ScriptedServer server(address_, 1234, {[](Connection& c) {
                              c.read_exact(PEER_REQUEST);
                              c.send(peer_ack(0, 100'000));
                              pause_briefly();       // the program has handed every byte over
                              c.read_exact(30'000);  // then closes with the rest unread
                          }});
    const ProgramResult result = run("vsend", {"f", "-h" + address_});
    server.finish();
    // Whether the send or the close notices first is the system's affair.
    const std::string head = connecting(1234) + "Sending f (total 100000 bytes)";
    // Has to be an ASSERT, since substr() below throws when the output is shorter than the head.
    ASSERT_TRUE(result.out.starts_with(head)) << result.out;
    // Dots and the line end are optional because the error may strike during any block or after
    // the last. The codes are 10000 plus the BSD error numbers 32, 54 and 57: broken pipe,
    // connection reset and not connected.
    EXPECT_TRUE(
        std::regex_match(result.out.substr(head.size()),
                         std::regex(R"(\.*\n?req_ack send\(\): error code 100(32|54|57)\n)")))
        << result.out;
    EXPECT_EQ(result.exit_status, 2);
}

// Files that change between the offer and the stream: never more bytes than
// announced, and never a success with other bytes than announced.
TEST_F(Vsend, SourcesThatDoNotKeepTheirAnnouncedSize) {
    const std::string content = pattern_bytes(1000);
    struct Case {
        std::string name;
        std::string file;
        std::function<void()> change;  // done by the server between offer and acceptance
        std::uint32_t announced;
        std::string printed;
        std::size_t arrived;
    };
    // The change runs inside the test process and so needs the full path, while vsend is given the
    // plain name that also appears in its messages.
    const std::string f = dir_ / "f";
    // A growing file has 1500 bytes at the end, but just the 1000 announced may arrive before the
    // failure is reported. The entry under /proc reports size 0 and still yields text when read,
    // so vsend has to try reading past the announced end even for an empty file.
    const Case cases[] = {
        {"grows", "f", [&] { std::ofstream(f, std::ios::app) << std::string(500, 'g'); }, 1000,
         "Sending f (total 1000 bytes).\nvsend: f holds more than the 1000 bytes announced\n",
         1000},
        {"shrinks", "f", [&] { fs::resize_file(f, 400); }, 1000,
         "Sending f (total 1000 bytes).\nvsend: only 400 of 1000 bytes could be read from f\n",
         400},
        {"reports size 0 but has content", "/proc/self/status", [] {}, 0,
         "Sending /proc/self/status (total 0 bytes)\n"
         "vsend: /proc/self/status holds more than the 0 bytes announced\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write("f", content);
        Seen seen;
        ScriptedServer server(address_, 1234, {[&](Connection& connection) {
                                  seen.request = connection.read_exact(PEER_REQUEST);
                                  // The change must sit between these two steps: once the request
                                  // is read the size is fixed, and until the acknowledgement is
                                  // sent vsend does not begin to stream. Later, it would race with
                                  // the reading of the file.
                                  c.change();
                                  connection.send(peer_ack(0, c.announced));
                                  seen.after = connection.read_to_end();
                              }});
        const ProgramResult result = run("vsend", {c.file, "-h" + address_});
        server.finish();
        EXPECT_EQ(result.out, connecting(1234) + c.printed);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(std::string(seen.after.begin(), seen.after.end()), content.substr(0, c.arrived));
    }
}

// Opening a fifo for reading normally waits for a writer, and /dev/zero never ends, so both have
// to be recognised by their type and refused before a connection is made.
TEST_F(Vsend, OnlyRegularFilesAreOffered) {
    ASSERT_TRUE(make_fifo(dir_ / "fifo"));
    ScriptedServer server(address_, 1234, {});
    for (const std::string& name : {std::string("fifo"), std::string("/dev/zero")}) {
        const ProgramResult result = run("vsend", {name, "-h" + address_});
        EXPECT_EQ(result.out, "vsend: " + name + " is not a regular file\n");
        EXPECT_EQ(result.exit_status, 2);
    }
    EXPECT_FALSE(server.connection_waiting());
}

}  // namespace
}  // namespace testing_support

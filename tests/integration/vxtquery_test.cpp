/*
 * Runs vxtquery against scripted servers and checks what it prints and returns. The client sends
 * one request record, gets a reply record with a status and a report size, and then reads that
 * many report bytes; the scripts delay, cut or extend this exchange at different points. A script
 * that ends early closes the connection under the client, while one that goes on with
 * read_to_end() lets the client close first. The final rc line shows the full return code, of
 * which the exit status keeps the low byte.
 */
#include <string>

#include "tests/support/delivery.h"
#include "tests/support/vxt_fixture.h"

namespace testing_support {
namespace {

using VxtqueryTest = VxtServerTest;

// Expected just before the connect, so a host name that cannot be resolved never gets this far.
std::string connecting(const std::string& address) {
    return "Connecting to " + address + "...(^C if hang)\n";
}

// The program ends before it needs the network, so no server is started. A missing argument counts
// as a failure, with exit status 1.
TEST_F(VxtqueryTest, PrintsUsageWithoutArgument) {
    const ProgramResult result = run_program("vxtquery", {});
    EXPECT_EQ(result.out,
              "\nvxtquery (OS/2) version 1.60\n"
              "Query VXT inbound/outbound sessions from a given server.\n"
              "Usage:\n"
              "   vxtquery <hostname>\n"
              "Examples:\n"
              "  vxtquery vxtserver.example.com\n"
              "  vxtquery 12.34.56.78\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST_F(VxtqueryTest, SendsTheQueryRecordAndPrintsAReportInSeveralChunks) {
    const std::string head = "inbound sessions:\n";
    // Brings the report to 18 + 16000 + 24 = 16042 bytes. The client has to go on reading until
    // the announced size is reached and join the parts without adding anything between them.
    const std::string middle(16000, 'm');
    const std::string tail = "\noutbound sessions: none";
    const std::string report = head + middle + tail;
    Bytes request;
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              request = c.read_exact(VXT_RECORD);
                              // The client counts the report by this size, so it must equal the
                              // bytes sent after it.
                              c.send(vxt_reply(0, static_cast<std::uint32_t>(report.size())));
                              c.send(head);
                              pause_briefly();  // let the client take the chunk on its own
                              c.send(middle);
                              c.send(tail);
                              c.read_to_end();
                          }});
    ASSERT_TRUE(server.listening());

    // The extra argument must change nothing: output and request are those of a call with the host
    // alone.
    const ProgramResult result = run_program("vxtquery", {address_, "ignored"});
    server.finish();

    EXPECT_EQ(result.out, connecting(address_) + report + "\nrc=0\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    const LocalIdentity local = local_identity();
    // The record has the length and the field offsets of vxtcopy's request, but starts with 131
    // and carries no file name, size or time.
    EXPECT_TRUE(same_bytes(
        request, byte_image(VXT_RECORD, {le16(0, 131), text(922, "vxtquery"), text(946, local.name),
                                         text(1078, local.address), raw(1320, {1})})));
}

TEST_F(VxtqueryTest, EmptyReportPrintsAnEmptyLine) {
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              // A report size of 0 is a success: nothing is read after the reply,
                              // yet the line break before rc=0 is still printed.
                              c.send(vxt_reply(0, 0));
                              c.read_to_end();
                          }});
    const ProgramResult result = run_program("vxtquery", {address_});
    EXPECT_EQ(result.out, connecting(address_) + "\nrc=0\n");
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(VxtqueryTest, BackleveledServerAnswersStatusOne) {
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              // A status other than 0 ends the run although the reply announces
                              // 100 bytes, so none of the x characters may appear in the output.
                              c.send(vxt_reply(1, 100));
                              c.send(std::string(100, 'x'));  // never read
                              c.read_to_end();
                          }});
    const ProgramResult result = run_program("vxtquery", {address_});
    EXPECT_EQ(result.out, connecting(address_) +
                              "vxtquery (send request): rc=1 (1: server backleveled)\nrc=1\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST_F(VxtqueryTest, UnknownHost) {
    // The top-level name "invalid" is reserved and never resolves, so the result does not depend
    // on which hosts exist.
    const ProgramResult result = run_program("vxtquery", {"no-such-host.invalid"});
    EXPECT_EQ(result.out,
              "Resolving hostname no-such-host.invalid...\n"
              "Unknown host no-such-host.invalid\n"
              "rc=1\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST_F(VxtqueryTest, RefusedConnection) {
    // Nothing listens here because the test creates no ScriptedServer. Code 5001 is 19 * 256 +
    // 137, so the exit status is 137.
    const ProgramResult result = run_program("vxtquery", {address_});
    EXPECT_EQ(result.out, connecting(address_) +
                              "Cannot connect to server: Connection refused (server down?)\n"
                              "rc=5001\n");
    EXPECT_EQ(result.exit_status, 5001 & 0xFF);
}

TEST_F(VxtqueryTest, ServerClosesBeforeReplying) {
    // The script returns right after the request, and the close arrives in place of a reply:
    // nbrcv=0 is a plain end of stream, hence error 0. The "backleveled" hint is part of the text
    // for 5004 as well, so it does not prove that status 1 was received.
    ScriptedServer server(address_, VXT_TEST_PORT,
                          {[](Connection& c) { c.read_exact(VXT_RECORD); }});
    const ProgramResult result = run_program("vxtquery", {address_});
    EXPECT_EQ(result.out, connecting(address_) +
                              "vxt: receive error (0), nbrcv=0 totalrcv=0 sizeof(VXT_REQ)=1336\n"
                              "vxtquery (send request): rc=5004 (1: server backleveled)\n"
                              "rc=5004\n");
    EXPECT_EQ(result.exit_status, 5004 & 0xFF);
}

TEST_F(VxtqueryTest, ReplyInTwoPiecesWithReportRightBehind) {
    const Bytes reply = vxt_reply(0, 5);
    ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              // Sends 1000 of the reply's 1336 bytes. The second send holds the
                              // other 336 and the 5 of the report, 341 in all; a client that took
                              // more than 336 for the record and dropped the rest would lose
                              // "hello".
                              c.send(std::span(reply).first(1000));
                              pause_briefly();  // the reply arrives in two pieces
                              Bytes rest(reply.begin() + 1000, reply.end());
                              rest.insert(rest.end(), {'h', 'e', 'l', 'l', 'o'});
                              c.send(rest);
                              c.read_to_end();
                          }});
    const ProgramResult result = run_program("vxtquery", {address_});
    EXPECT_EQ(result.out, connecting(address_) + "hello\nrc=0\n");
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(VxtqueryTest, CloseInTheMiddleOfTheReport) {
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(vxt_reply(0, 100));
                              // Delivers 11 of the announced 100 bytes, then the script returns
                              // and the connection closes. What did arrive is still printed, ahead
                              // of the error lines.
                              c.send("first forty");
                          }});
    const ProgramResult result = run_program("vxtquery", {address_});
    EXPECT_EQ(result.out,
              connecting(address_) +
                  "first forty"
                  "vxt: receive error, connection closed by peer.\n"
                  "vxt: receive error (Unknown error) data received/expected: 11/100 bytes\n"
                  "\n"
                  "vxtcopy (receive data) rc=5004\n"
                  "rc=5004\n");
    EXPECT_EQ(result.exit_status, 5004 & 0xFF);
}

TEST_F(VxtqueryTest, ReportChunkIsShownUpToAZeroByte) {
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              c.send(vxt_reply(0, 7));
                              // The explicit length is needed: without it the string would end at
                              // the zero byte and only three bytes would go out. Seven bytes count
                              // towards the announced size, though only "abc" is shown.
                              c.send(std::string("abc\0def", 7));
                              c.read_to_end();
                          }});
    const ProgramResult result = run_program("vxtquery", {address_});
    EXPECT_EQ(result.out, connecting(address_) + "abc\nrc=0\n");
}

// The reply record and the report behind it, handed over every way a server
// or a network may hand them over.
TEST_F(VxtqueryTest, ReplyAndReportFaults) {
    const Bytes whole = followed_by(vxt_reply(0, 5), "hello");
    // Gives the output for a connection closed after count bytes of the reply: nbrcv is the result
    // of the last read, totalrcv the sum of those before it.
    const auto cut_at = [](std::size_t count) {
        return "vxt: receive error (0), nbrcv=0 totalrcv=" + std::to_string(count) +
               " sizeof(VXT_REQ)=1336\n"
               "vxtquery (send request): rc=5004 (1: server backleveled)\n"
               "rc=5004\n";
    };
    // In the reply, data_size starts at 652 and status at 1318, and the report follows at 1336.
    // Splitting at the fields gives pieces of 1, 651, 666, 2, 16 and 5 bytes. A record cut at 1335
    // must still fail, although its status has already arrived. A reset differs from a close by
    // nbrcv=-1 and error 10054.
    const FaultCase cases[] = {
        {"whole", whole, {}, Then::read_to_end, "hello\nrc=0\n", 0},
        {"split at its fields",
         whole,
         {1, 652, 1318, 1320, 1336},
         Then::read_to_end,
         "hello\nrc=0\n",
         0},
        {"more behind the report",
         followed_by(whole, "NOT PART OF IT"),
         {},
         Then::read_to_end,
         "hello\nrc=0\n",
         0},
        {"more behind, in the same segment, server closes",
         followed_by(whole, "XYZ"),
         {},
         Then::close,
         "hello\nrc=0\n",
         0},
        {"cut after 1", first_bytes(whole, 1), {}, Then::close, cut_at(1), 5004 & 0xFF},
        {"cut before data_size",
         first_bytes(whole, 652),
         {},
         Then::close,
         cut_at(652),
         5004 & 0xFF},
        {"cut before status", first_bytes(whole, 1318), {}, Then::close, cut_at(1318), 5004 & 0xFF},
        {"cut one byte short",
         first_bytes(whole, 1335),
         {},
         Then::close,
         cut_at(1335),
         5004 & 0xFF},
        {"reset after 700",
         first_bytes(whole, 700),
         {},
         Then::reset,
         "vxt: receive error (10054), nbrcv=-1 totalrcv=700 sizeof(VXT_REQ)=1336\n"
         "vxtquery (send request): rc=5004 (1: server backleveled)\n"
         "rc=5004\n",
         5004 & 0xFF},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        // The script writes into seen, so seen is declared before the server and read only after
        // finish().
        ScriptedServer server(address_, VXT_TEST_PORT,
                              {deliver(VXT_RECORD, c.answer, c.cuts, c.then, seen)});
        const ProgramResult result = run_program("vxtquery", {address_});
        server.finish();
        EXPECT_EQ(result.out, connecting(address_) + c.printed);
        EXPECT_EQ(result.exit_status, c.status);
        // Bytes sent beyond the report must be taken in before the client closes, because unread
        // input would turn its close into a reset. The check after this one shows that the client
        // sends nothing but its request.
        EXPECT_FALSE(seen.ended_in_reset);
        EXPECT_TRUE(seen.after.empty());
    }
}

}  // namespace
}  // namespace testing_support

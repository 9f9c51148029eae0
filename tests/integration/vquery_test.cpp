/*
 * Runs the vquery program against scripted servers in its two modes and compares the complete
 * output and exit status. The plain mode sends a short request to port 1234 and gets a fixed-size
 * reply holding a status and a report; with -r it sends a larger record to 1235 and gets a header
 * that announces how many report bytes follow. Either mode turns to 1236 when its own port
 * refuses. status_reply and tarn_report build the answers for the two modes, and the string
 * constants give the lines vquery prints around a report. Servers are created before the program
 * runs, and captured requests are read only after finish().
 */
#include <string>

#include "tests/support/delivery.h"
#include "tests/support/peer_fixture.h"
#include "tests/support/system.h"
#include "tests/support/vxt_fixture.h"

namespace testing_support {
namespace {

const std::string HEAD = "----------------- vquery result -----------------------------\n";
const std::string END = "--------------- end vquery result ---------------------------\n";
// Belongs to the plain mode only: the expected output with -r goes from the connecting line
// straight to the report's frame.
const std::string RECEIVING = "Receiving data from server... (Ctrl-C if hang)\n";
// Expected whenever the host is given by name, even if -r is already there, and absent for a
// dotted address.
const std::string NOTE = "Note: To query TARN server use -r option: vquery -r tarnserver\n";

class Vquery : public PeerServerTest {};

// A status reply: status at 266, the report text from 268.
Bytes status_reply(std::uint16_t status, const std::string& report) {
    Bytes reply = byte_image(PEER_REPLY, {le16(266, status)});
    // The copy does not check its length: from 268 the record has room for 1024 bytes, and a
    // longer report would be written past its end.
    std::copy(report.begin(), report.end(), reply.begin() + 268);
    return reply;
}

TEST_F(Vquery, PrintsTheVServersReportBetweenFrames) {
    Bytes request;
    ScriptedServer server(address_, 1234, {[&](Connection& c) {
                              // The lambda writes to the test's own variable from the server's
                              // script, so finish() has to come before the comparison below.
                              request = c.read_exact(PEER_REQUEST);
                              c.send(status_reply(0, "server is up\n2 users\n"));
                          }});
    const ProgramResult result = run("vquery", {address_});
    server.finish();
    EXPECT_EQ(result.out, connecting(1234) + RECEIVING + HEAD + "server is up\n2 users\n" + END);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(
        same_bytes(request, byte_image(PEER_REQUEST, {le16(0, 3), text(266, "sender_name")})));
}

TEST_F(Vquery, ReportOfExactly1024BytesWithoutAZero) {
    // The report fills its field from 268 to the record's last byte, 1291, leaving no room for a
    // closing zero. Printing must therefore stop at the field's length and not search for a
    // terminator.
    const std::string report(1024, 'r');
    ScriptedServer server(address_, 1234, {[&](Connection& c) {
                              c.read_exact(PEER_REQUEST);
                              c.send(status_reply(0, report));
                          }});
    const ProgramResult result = run("vquery", {address_});
    EXPECT_EQ(result.out, connecting(1234) + RECEIVING + HEAD + report + END);
}

TEST_F(Vquery, ShortRepliesAndRejections) {
    struct Case {
        std::size_t cut;  // bytes of the reply sent before the close
        std::uint16_t status;
        std::string after_receiving;
        int exit_status;
    };
    // What counts is whether the status at 266 arrived. With 200 bytes or none it did not, and
    // vquery reports status 5 itself. With 268 + 14 bytes the status is there and is 0, so the 14
    // characters of "partial report" are printed after the warning and the exit status is 0. A
    // full reply with 0x2A is a plain rejection and exits with 42.
    const Case cases[] = {
        {200, 0, "Invalid protocol/port\nrequest rejected by server, status=x5\n", 5},
        {0, 0, "Invalid protocol/port\nrequest rejected by server, status=x5\n", 5},
        {268 + 14, 0, "Invalid protocol/port\n" + HEAD + "partial report" + END, 0},
        {PEER_REPLY, 0x2A, "request rejected by server, status=x2a\n", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        ScriptedServer server(address_, 1234, {[&](Connection& conn) {
                                  conn.read_exact(PEER_REQUEST);
                                  const Bytes reply =
                                      status_reply(c.status, "partial report and more");
                                  // Sends only the first c.cut bytes; the script then ends, so
                                  // vquery sees the connection close early. The cut must not
                                  // exceed the reply's size.
                                  conn.send(std::span(reply).first(c.cut));
                              }});
        const ProgramResult result = run("vquery", {address_});
        EXPECT_EQ(result.out, connecting(1234) + RECEIVING + c.after_receiving);
        EXPECT_EQ(result.exit_status, c.exit_status);
    }
}

TEST_F(Vquery, CommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        int exit_status;
    };
    // Nothing listens in this test, so the ports named in the output tell which mode the command
    // line selected: 1234 for the plain mode, 1235 for -r.
    const std::string refused_v =
        connecting(1234) + connecting(1236) + "connect(): error code 10061\n";
    const std::string refused_tarn =
        connecting(1235) + connecting(1236) + "connect(): error code 10061\n";
    const Case cases[] = {
        {{"-r"}, "Missing hostname\n", 2},
        {{"-x", address_}, refused_v, 3},
        {{address_, "-r"}, refused_tarn, 3},
        {{"-xr", address_}, refused_tarn, 3},
        {{"first.invalid", "second.invalid"},
         NOTE + "Resolving host name second.invalid...\ngethostbyname2(): error code 0\n",
         3},
        {{"-r", "tarn.invalid"},
         NOTE + "Resolving host name tarn.invalid...\ngethostbyname2(): error code 0\n",
         3},
        {{"255.255.255.255"}, "inet_addr(): error code 0\n", 2},
    };
    for (const Case& c : cases) {
        const ProgramResult result = run("vquery", c.arguments);
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.exit_status, c.exit_status);
    }
    const ProgramResult usage = run("vquery", {});
    EXPECT_EQ(usage.out,
              "\nvquery (OS/2) version 1.60\n"
              "Query status of an V server.\n"
              "Usage: vquery <hostname>\n"
              "   or  vquery -r <TARN_server_hostname>\n"
              "Examples:\n"
              "  vquery vserver.example.com\n"
              "  vquery 12.34.56.78\n"
              "  vquery -r tarnserver\n");
    EXPECT_EQ(usage.exit_status, 1);
}

TEST_F(Vquery, ByHostNameTheNoteComesFirst) {
    // Host names resolve to 127.0.0.1 only, so this test takes that address.
    ScriptedServer server("127.0.0.1", 1234, {[](Connection& c) {
                              c.read_exact(PEER_REQUEST);
                              c.send(status_reply(0, "ok\n"));
                          }});
    // This address is shared with the rest of the machine, unlike a port on the test's own
    // address. If the port were taken, vquery would talk to a stranger and the output check would
    // fail confusingly, so the test stops here.
    ASSERT_TRUE(server.listening()) << "is something else listening on 127.0.0.1:1234?";
    const ProgramResult result = run("vquery", {"localhost"});
    EXPECT_EQ(result.out, NOTE + "Resolving host name localhost...\n" + connecting(1234) +
                              RECEIVING + HEAD + "ok\n" + END);
}

// --- TARN mode

Script tarn_report(std::uint32_t data_size, std::vector<std::string> blocks,
                   Bytes* request = nullptr) {
    // Captures by copy because the script runs after this function has returned and its parameters
    // are gone. The request pointer is copied too, but what it points to must still outlive the
    // server.
    return [=](Connection& c) {
        Bytes received = c.read_exact(VXT_RECORD);
        if (request != nullptr) {
            *request = received;
        }
        // The size announced here is independent of the blocks sent, so a test can promise more or
        // less than it delivers.
        c.send(vxt_reply(0, data_size));
        for (const std::string& block : blocks) {
            c.send(block);
            // The pause makes it likely that the blocks arrive as separate receives and are not
            // merged into one.
            pause_briefly();
        }
        c.read_to_end();  // the connection stays open until vquery leaves
    };
}

TEST_F(Vquery, TarnRequestAndEmptyReport) {
    Bytes request;
    // With an announced size of 0, vquery prints an empty frame and leaves without waiting for
    // data.
    ScriptedServer server(address_, 1235, {tarn_report(0, {}, &request)});
    const ProgramResult result = run("vquery", {"-r", address_});
    server.finish();
    EXPECT_EQ(result.out, connecting(1235) + HEAD + END);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(same_bytes(
        request,
        byte_image(VXT_RECORD, {raw(0, {0x80, 0x00}), text(132, "vquery"), text(946, "vquery"),
                                text(1078, "255.255.255.255"), raw(1320, {1})})));
}

TEST_F(Vquery, TarnReportBlocks) {
    struct Case {
        std::uint32_t data_size;
        std::vector<std::string> blocks;
        std::string printed;
    };
    const std::string a(3000, 'a'), b(2000, 'b');
    // A full 4096-byte block with a zero inside: whatever the timing, the next
    // receive starts with the next block.
    const std::string zero_inside = std::string("abc\0", 4) + std::string(4092, 'x');
    // The second size has its top bit set and would be negative as a signed 32-bit number; nothing
    // of the block is printed. In the third row the first block shows only "abc", since printing
    // stops at the zero, yet its 4096 bytes count in full: 4096 + 3 = 4099, so "ghi" still belongs
    // to the report.
    const Case cases[] = {
        {5000, {a, b}, a + b},  // stops at 5000 although the connection stays open
        {0x80000000u, {"ignored"}, ""},
        {4099, {zero_inside, "ghi"}, "abcghi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data_size);
        ScriptedServer server(address_, 1235, {tarn_report(c.data_size, c.blocks)});
        const ProgramResult result = run("vquery", {"-r", address_});
        EXPECT_EQ(result.out, connecting(1235) + HEAD + c.printed + END);
        EXPECT_EQ(result.exit_status, 0);
    }
}

TEST_F(Vquery, TarnRefusalsAndFailures) {
    // The explanation naming rc=1 follows for either status. Exit statuses keep only the low byte,
    // so 665 ends as 665 - 512 = 153.
    for (std::uint16_t status : {std::uint16_t{1}, std::uint16_t{665}}) {
        ScriptedServer server(address_, 1235, {[status](Connection& c) {
                                  c.read_exact(VXT_RECORD);
                                  c.send(vxt_reply(status));
                              }});
        const ProgramResult result = run("vquery", {"-r", address_});
        // The reply's remote_path is empty: it replaced the request's "vquery".
        EXPECT_EQ(result.out, connecting(1235) + "rc=" + std::to_string(status) +
                                  " vxt_send_request for ()\n"
                                  "rc=1: function not supported at server side\n");
        EXPECT_EQ(result.exit_status, status & 0xFF);
    }
    {
        // The server closes without replying, so vquery supplies its own code 5004, and the name
        // in parentheses is still the request's. The exit status is 5004 - 19 * 256 = 140.
        ScriptedServer server(address_, 1235, {[](Connection& c) { c.read_exact(VXT_RECORD); }});
        const ProgramResult result = run("vquery", {"-r", address_});
        EXPECT_EQ(result.out, connecting(1235) +
                                  "vxt: receive error rc=0, nbrcv=0\n"
                                  "rc=5004 vxt_send_request for (vquery)\n"
                                  "rc=1: function not supported at server side\n");
        EXPECT_EQ(result.exit_status, 5004 & 0xFF);
    }
    {
        ScriptedServer server(address_, 1235, {[](Connection& c) {
                                  c.read_exact(VXT_RECORD);
                                  // Announces 100 bytes but sends 9. An orderly close before the
                                  // announced size is taken as the end of the report: no message,
                                  // and status 0.
                                  c.send(vxt_reply(0, 100));
                                  c.send("only this");
                              }});
        const ProgramResult result = run("vquery", {"-r", address_});
        EXPECT_EQ(result.out, connecting(1235) + HEAD + "only this" + END);
        EXPECT_EQ(result.exit_status, 0);
    }
}

TEST_F(Vquery, ReceiveFailures) {
    // Only the plain mode's case depends on this flag; the TARN case below runs regardless.
    if (RESETS_SHOW) {
        ScriptedServer server(address_, 1234, {reset_after_request()});
        const ProgramResult result = run("vquery", {address_});
        EXPECT_EQ(result.out, connecting(1234) + RECEIVING + "recv(): error code 10054\n");
        EXPECT_EQ(result.exit_status, 255);
    }
    {
        ScriptedServer server(address_, 1235, {[](Connection& c) {
                                  c.read_exact(VXT_RECORD);
                                  c.send(vxt_reply(0, 100));
                                  c.send("begun");
                                  // Gives vquery time to read "begun" first, since a reset can
                                  // discard data that was received but not yet read.
                                  pause_briefly();
                                  c.reset();
                              }});
        const ProgramResult result = run("vquery", {"-r", address_});
        // The reply's remote_path is empty; the second field is the request's temporary name.
        EXPECT_EQ(result.out,
                  connecting(1235) + HEAD + "begun" + END + "VXT: SERVER_REQUEST  vxt\n");
        // Unlike the orderly early close, a reset in mid-report is a failure, though the closing
        // frame is still printed before the error line.
        EXPECT_EQ(result.exit_status, 5004 & 0xFF);
    }
}

TEST_F(Vquery, TarnFallsBackTo1236) {
    // The announced 6 is exactly the length of "report". The request for a report is answered on
    // the fallback port just as on 1235.
    ScriptedServer server(address_, 1236, {tarn_report(6, {"report"})});
    const ProgramResult result = run("vquery", {"-r", address_});
    EXPECT_EQ(result.out, connecting(1235) + connecting(1236) + HEAD + "report" + END);
    EXPECT_EQ(result.exit_status, 0);
}

// The status reply and the TARN report, handed over in pieces or with more
// behind them: read whole, nothing past them printed, and no reset at the end.
TEST_F(Vquery, ReplyFaults) {
    const Bytes reply = status_reply(0, "up\n");
    const Bytes tarn = followed_by(vxt_reply(0, 5), "hello");
    struct Case {
        std::string name;
        bool tarn_mode;
        Bytes answer;
        std::vector<std::size_t> cuts;
        std::string printed;  // after the connecting line
    };
    // The status reply is split after its first byte, just before the status, just before the
    // report, and within the report field. The rows with extra bytes check that neither the fixed
    // record size nor the announced report size is overrun in the output.
    const Case cases[] = {
        {"status reply in pieces",
         false,
         reply,
         {1, 266, 268, 700},
         RECEIVING + HEAD + "up\n" + END},
        {"more behind the status reply",
         false,
         followed_by(reply, "EXTRA"),
         {},
         RECEIVING + HEAD + "up\n" + END},
        {"report in pieces", true, tarn, {1000, 1336, 1338}, HEAD + "hello" + END},
        {"more behind the report, same segment",
         true,
         followed_by(tarn, "NOT REPORT"),
         {},
         HEAD + "hello" + END},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        const std::uint16_t port = c.tarn_mode ? 1235 : 1234;
        // The script must read exactly the request its mode sends: too large a size would leave it
        // waiting for bytes that never come.
        ScriptedServer server(address_, port,
                              {deliver(c.tarn_mode ? VXT_RECORD : PEER_REQUEST, c.answer, c.cuts,
                                       Then::read_to_end, seen)});
        const ProgramResult result =
            run("vquery", c.tarn_mode ? std::vector<std::string>{"-r", address_}
                                      : std::vector<std::string>{address_});
        // Waits for the script, which fills in seen only as the connection ends.
        server.finish();
        EXPECT_EQ(result.out, connecting(port) + c.printed);
        EXPECT_EQ(result.exit_status, 0);
        // Leaving the extra bytes unread at close would make TCP send a reset, so they have to be
        // drained although they are not printed.
        EXPECT_FALSE(seen.ended_in_reset);
    }
}

}  // namespace
}  // namespace testing_support

// VXT_TRACE: every program's trace holds exactly the records that crossed
// the wire (credentials masked), changes nothing the run prints or returns,
// and never holds the password.
#include <functional>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/delivery.h"
#include "tests/support/peer_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_reading.h"
#include "tests/support/vxt_fixture.h"

namespace testing_support {
namespace {

// The credentials field of a VXT_REQ: 128 bytes at 1190.
constexpr std::size_t CREDENTIALS_OFFSET = 1190;
// With the offset above, the field covers bytes 1190 to 1317 of the record, so a record cut at
// 1317 lacks just its last byte.
constexpr std::size_t CREDENTIALS_WIDTH = 128;

// A request as the trace must show it: credentials that hold anything are all '*',
// over as much of the field as the record holds.
Bytes with_credentials_masked(Bytes record) {
    // A record that ends at or before the field has nothing to mask and comes back unchanged. The
    // 298-byte peer requests take this path. Without the check, the iterator below would be formed
    // past the end and the subtraction for the width would wrap around.
    if (record.size() <= CREDENTIALS_OFFSET) {
        return record;
    }
    const auto field = record.begin() + CREDENTIALS_OFFSET;
    // The field is clamped to what the record holds: a record of 1250 bytes has 60 bytes of it, a
    // whole one of 1336 has all 128.
    const auto field_end = field + static_cast<std::ptrdiff_t>(std::min(
                                       CREDENTIALS_WIDTH, record.size() - CREDENTIALS_OFFSET));
    // One nonzero byte masks the whole field, its zero padding too, so the expected dump does not
    // give away how long the credentials are. An all-zero field stays zero.
    if (std::any_of(field, field_end, [](std::uint8_t b) { return b != 0; })) {
        std::fill(field, field_end, std::uint8_t{'*'});
    }
    return record;
}

Bytes joined(const Bytes& first, const std::string& second) {
    Bytes all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

// The tests look for the password in both forms, as typed in the URL and as encoded below, so the
// two constants must be changed together.
const std::string PASSWORD = "s3cretpw";
// "user:s3cretpw" in Base64, as the credentials field carries it.
const std::string PASSWORD_BASE64 = "dXQxeymcP9KlQAXdcp==";
const std::string REPORT = "first line of the report\nsecond line\n";

// What crossed the wire on one connection, without the file contents.
struct Exchange {
    // The scripts fill both members while the server runs, and the test reads them only after
    // server.finish().
    Bytes from_client;
    Bytes to_client;
};
using TracedScript = std::function<void(Connection&, Exchange&)>;

class WireTrace : public PeerServerTest {
  protected:
    // Runs a program in the test's own directory, where the base class wrote v.cfg. An empty trace
    // leaves VXT_TRACE out of the options altogether rather than setting it to an empty value,
    // which gives the plain run to compare with.
    ProgramResult run_with(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& trace) {
        RunOptions options;
        options.working_directory = dir_.path().string();
        options.env["VCFGPATH"] = dir_.path().string();
        if (!trace.empty()) {
            options.env["VXT_TRACE"] = trace;
        }
        return run_program(program, arguments, options);
    }
};

// Each case is run twice against one scripted server, first plain, then with VXT_TRACE. The two
// runs must agree in output, exit status and request. The bytes rebuilt from the trace must then
// equal what the server's script recorded on the second connection.
TEST_F(WireTrace, EveryProgramTracesTheBytesOnTheWireAndChangesNothingElse) {
    // The text is 36 bytes long, the size that the vsend acknowledgement below gives back.
    dir_.write("up.txt", "the file's contents are never traced");
    // Shared by vxtquery and vquery -r, which must trace the same exchange alike. It needs no
    // captures because REPORT has static storage.
    const auto vxt_with_report = [](Connection& c, Exchange& e) {
        e.from_client = c.read_exact(VXT_RECORD);
        const Bytes reply = vxt_reply(0, static_cast<std::uint32_t>(REPORT.size()));
        // The report counts as traced content, unlike a copied file, so it is part of the expected
        // bytes. It is recorded as one run although it goes out in two pieces.
        e.to_client = joined(reply, REPORT);
        c.send(reply);
        // In two pieces: the dump of the report runs on across them.
        c.send_split(Bytes(REPORT.begin(), REPORT.end()), {5});
        c.read_to_end();
    };
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::uint16_t port;
        TracedScript script;
    };
    const Case cases[] = {
        {"vxtcopy",
         {"vxt://user:" + PASSWORD + "@" + address_ + "/dir/f.txt", "got.txt"},
         VXT_TEST_PORT,
         [](Connection& c, Exchange& e) {
             e.from_client = c.read_exact(VXT_RECORD);
             // The reply announces 30 bytes and the 30 letters sent below make them up. They are
             // left out of to_client because the trace must show the record alone; a dump of file
             // contents would fail the comparison.
             e.to_client = vxt_reply(0, 30, 0x5391, 0x6C0F);
             c.send(e.to_client);
             c.send(std::string(30, 'D'));
             c.read_to_end();
         }},
        {"vxtcopy",
         {"up.txt", "vxt://user:" + PASSWORD + "@" + address_ + "/up.txt"},
         VXT_TEST_PORT,
         [](Connection& c, Exchange& e) {
             // Only the request record is kept. The uploaded contents are taken in by read_to_end
             // and dropped, so a trace that dumped them would hold more than from_client.
             e.from_client = c.read_exact(VXT_RECORD);
             e.to_client = vxt_reply(0);
             c.send(e.to_client);
             c.read_to_end();
         }},
        {"vxtquery", {address_}, VXT_TEST_PORT, vxt_with_report},
        {"vquery", {"-r", address_}, VXT_TEST_PORT, vxt_with_report},
        {"vquery",
         {address_},
         1234,
         [](Connection& c, Exchange& e) {
             e.from_client = c.read_exact(PEER_REQUEST);
             // The text sits at offset 268, and the rest of the 1292 bytes is zero. The trace must
             // show the zero bytes as well.
             e.to_client = byte_image(PEER_REPLY, {text(268, "server is up\n")});
             c.send(e.to_client);
         }},
        {"vmsg",
         {address_, "hello", "there"},
         1234,
         [](Connection& c, Exchange& e) {
             e.from_client = c.read_exact(PEER_REQUEST);
             e.to_client = peer_ack(0);
             c.send(e.to_client);
         }},
        {"vsend",
         {"up.txt", "-h" + address_},
         1234,
         [](Connection& c, Exchange& e) {
             e.from_client = c.read_exact(PEER_REQUEST);
             // An acknowledgement with status 0 and the 36 bytes of up.txt as its file size.
             e.to_client = peer_ack(0, 36);
             c.send(e.to_client);
             c.read_to_end();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.arguments[0]);
        // Both exchanges are declared before the server, so they outlive it: its scripts write to
        // them through references.
        Exchange untraced;
        Exchange traced;
        // Ties the case's script to one exchange. The inner lambda holds references to the case
        // and the exchange, not copies, so that what the script records is visible here.
        const auto bind = [&c](Exchange& exchange) {
            return [&c, &exchange](Connection& connection) { c.script(connection, exchange); };
        };
        // One script for each connection, listed in the order of the two runs below: swapping the
        // runs would put the plain run's bytes in traced.
        ScriptedServer server(address_, c.port, {bind(untraced), bind(traced)});
        ASSERT_TRUE(server.listening());
        const std::string trace_path = dir_ / "trace.txt";
        // All cases use the same path and a run appends to an existing trace, so the file of the
        // case before must go first. Otherwise lines[0] would be that case's header.
        std::filesystem::remove(trace_path);
        const ProgramResult plain = run_with(c.program, c.arguments, "");
        const ProgramResult with_trace = run_with(c.program, c.arguments, trace_path);
        // Two connections served, one for each run. This also has to come before the exchanges are
        // read.
        EXPECT_EQ(server.finish(), 2);

        EXPECT_EQ(with_trace.out, plain.out);
        EXPECT_EQ(with_trace.exit_status, plain.exit_status);
        EXPECT_EQ(with_trace.err, "");
        EXPECT_EQ(traced.from_client, untraced.from_client);

        const std::string trace = read_whole_file(trace_path);
        const std::vector<std::string> lines = trace_lines(trace);
        // A header, the command line and the exit line are the least a trace can hold. The check
        // is fatal because the lines are indexed below.
        ASSERT_GE(lines.size(), 3u) << trace;
        EXPECT_TRUE(std::regex_match(
            lines[0],
            std::regex(
                "# " + c.program +
                R"( 1\.60 pid [0-9]+ [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z)")))
            << lines[0];
        EXPECT_TRUE(lines[1].starts_with("# command line: ")) << lines[1];
        EXPECT_EQ(lines.back(), "exit " + std::to_string(plain.exit_status));
        // The search covers the whole trace, so a password in the command line, in a printed field
        // or in a message would be found as well as one in the dump's text.
        EXPECT_EQ(trace.find(PASSWORD), std::string::npos);
        EXPECT_EQ(trace.find(PASSWORD_BASE64), std::string::npos);
        // Only the vxtcopy cases carry credentials in their arguments. The command line keeps the
        // user and the address and shows *** for the password.
        if (c.program == "vxtcopy") {
            EXPECT_NE(lines[1].find("vxt://user:***@" + address_), std::string::npos) << lines[1];
        }

        // The bytes rebuilt from the dump and the count taken from the trace are checked apart:
        // masking changes bytes but must not change how many there were.
        const TracedBytes sent = traced_bytes(trace, '>');
        EXPECT_TRUE(same_bytes(sent.bytes, with_credentials_masked(traced.from_client)));
        EXPECT_EQ(sent.counted, traced.from_client.size());
        const TracedBytes received = traced_bytes(trace, '<');
        EXPECT_TRUE(same_bytes(received.bytes, traced.to_client));
        EXPECT_EQ(received.counted, traced.to_client.size());
        EXPECT_NE(trace.find(" close: the peer closed, drained 0 bytes\n"), std::string::npos)
            << trace;
    }
}

TEST_F(WireTrace, ACutReplyShowsTheBytesThatArrivedAndTheFullResultCode) {
    ScriptedServer server(address_, VXT_TEST_PORT, {[](Connection& c) {
                              c.read_exact(VXT_RECORD);
                              // The script ends after 700 of the 1336 bytes, which closes the
                              // connection in the middle of the record.
                              c.send(first_bytes(vxt_reply(0, 5), 700));
                          }});
    const std::string trace_path = dir_ / "trace.txt";
    const ProgramResult result =
        run_with("vxtcopy", {"vxt://" + address_ + "/f.txt", "got.txt"}, trace_path);
    server.finish();

    EXPECT_TRUE(result.out.ends_with("vxtcopy rc=5004\n")) << result.out;
    const std::string trace = read_whole_file(trace_path);
    const TracedBytes received = traced_bytes(trace, '<');
    EXPECT_EQ(received.headers, 1);
    EXPECT_TRUE(same_bytes(received.bytes, first_bytes(vxt_reply(0, 5), 700)));
    EXPECT_EQ(received.counted, 700u);
    // The fields that arrived whole, and none past them.
    EXPECT_NE(trace.find("\n  data_size=5\n"), std::string::npos) << trace;
    // The first and the last match are the same when the line occurs at most once. A second one
    // would be a field of the reply that had not arrived.
    EXPECT_EQ(trace.find("\n  program="), trace.rfind("\n  program=")) << trace;
    EXPECT_NE(trace.find(" receive of VXT_REQ ended after 700 of 1336 bytes: connection closed "
                         "by peer\n"),
              std::string::npos)
        << trace;
    // The trace must give the result code in full. An exit status on a POSIX system keeps only the
    // low eight bits, which would turn 5004 into 140.
    EXPECT_TRUE(trace.ends_with("\nexit 5004\n")) << trace;
}

// A server that echoes the request cut inside its credentials: the part of
// them that came back is masked in the dump as the request's own are.
TEST_F(WireTrace, AnEchoCutInsideTheCredentialsShowsNoneOfThem) {
    // The cuts leave 1, 60 and 127 of the field's 128 bytes: its first byte alone, a middle part,
    // and all but the last.
    for (const std::size_t cut : {std::size_t{1191}, std::size_t{1250}, std::size_t{1317}}) {
        SCOPED_TRACE(cut);
        Bytes echo;
        ScriptedServer server(address_, VXT_TEST_PORT, {[&echo, cut](Connection& c) {
                                  echo = first_bytes(c.read_exact(VXT_RECORD), cut);
                                  c.send(echo);
                              }});
        const std::string trace_path = dir_ / ("trace" + std::to_string(cut) + ".txt");
        const ProgramResult result =
            run_with("vxtcopy", {"vxt://user:" + PASSWORD + "@" + address_ + "/f.txt", "got.txt"},
                     trace_path);
        server.finish();

        EXPECT_TRUE(result.out.ends_with("vxtcopy rc=5004\n")) << result.out;
        ASSERT_EQ(echo.size(), cut);
        // Makes sure that the echo really reached the credentials, whose Base64 text starts with
        // "d". Without this, the masking checks below could pass on an echo that held none.
        ASSERT_EQ(std::string(echo.begin() + CREDENTIALS_OFFSET, echo.begin() + 1191), "d");
        const std::string trace = read_whole_file(trace_path);
        const TracedBytes received = traced_bytes(trace, '<');
        EXPECT_EQ(received.counted, cut);
        Bytes expected(echo.begin(), echo.begin() + CREDENTIALS_OFFSET);
        // The bytes before the field stay as they were, and '*' fills the rest up to the cut: one
        // of them for 1191, 60 for 1250.
        expected.resize(cut, '*');
        EXPECT_TRUE(same_bytes(received.bytes, expected));
        // The first four characters of PASSWORD_BASE64, so that a leaked beginning is found too,
        // not only the whole text.
        EXPECT_EQ(trace.find("dXNl"), std::string::npos) << trace;
    }
}

// A report past 64 KiB: its first 64 KiB are dumped, with a header per piece
// only while the dump goes on, then one line says how much was not shown;
// whole or in small pieces, the trace stays bounded.
TEST_F(WireTrace, ALargeReportIsDumpedUpToSixtyFourKibibytes) {
    constexpr std::size_t LIMIT = 65536;
    struct Case {
        std::string name;
        std::size_t size;
        std::size_t piece;  // bytes per send; 0: all at once
    };
    // Both sizes lie beyond the limit, by 934464 and 84464 bytes. The size must be a multiple of a
    // nonzero piece, as 150000 is 9375 times 16, because the subspan below takes a full piece each
    // time.
    const Case cases[] = {{"whole", 1'000'000, 0}, {"16-byte pieces", 150'000, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes report(c.size);
        for (std::size_t i = 0; i < report.size(); ++i) {
            // The letters repeat every 23 bytes, which does not line up with 16-byte pieces or
            // with the limit, so a piece that is lost, doubled or shifted changes the bytes
            // compared.
            report[i] = static_cast<std::uint8_t>('a' + i % 23);
        }
        const Bytes reply = vxt_reply(0, static_cast<std::uint32_t>(c.size));
        ScriptedServer server(address_, VXT_TEST_PORT, {[&](Connection& conn) {
                                  conn.read_exact(VXT_RECORD);
                                  conn.send(reply);
                                  if (c.piece == 0) {
                                      conn.send(report);
                                  }
                                  // The test for a nonzero piece keeps the loop from running at
                                  // all in the "whole" case, where a step of 0 would never end.
                                  for (std::size_t at = 0; c.piece != 0 && at < c.size;
                                       at += c.piece) {
                                      conn.send(std::span(report).subspan(at, c.piece));
                                  }
                                  conn.read_to_end();
                              }});
        const std::string trace_path = dir_ / ("trace-" + std::to_string(c.piece) + ".txt");
        const ProgramResult result = run_with("vxtquery", {address_}, trace_path);
        server.finish();

        EXPECT_EQ(result.exit_status, 0);
        const std::string trace = read_whole_file(trace_path);
        const TracedBytes received = traced_bytes(trace, '<');
        Bytes shown = reply;
        // The limit applies to the report alone: the reply record is dumped in full and then 65536
        // bytes of the report.
        shown.insert(shown.end(), report.begin(), report.begin() + LIMIT);
        EXPECT_TRUE(same_bytes(received.bytes, shown));
        // Headers only for the pieces the dump shows: the last one begins within the limit.
        std::vector<std::size_t> pieces;
        for (const std::string& line : trace_lines(trace)) {
            const std::size_t name = line.find(" report ");
            if (line.starts_with("< ") && name != std::string::npos) {
                // The piece's size follows " report ", which is 8 characters long; stoul stops at
                // the first character that is not a digit.
                pieces.push_back(std::stoul(line.substr(name + 8)));
            }
        }
        ASSERT_FALSE(pieces.empty());
        // How the bytes are split on arrival is up to TCP, so the test checks sums instead of a
        // number of headers. If each piece arrived as 16 bytes, 4096 headers would be right: 65520
        // before the last, 65536 with it.
        const std::size_t before_last =
            std::accumulate(pieces.begin(), pieces.end() - 1, std::size_t{0});
        EXPECT_LT(before_last, LIMIT);
        EXPECT_GE(before_last + pieces.back(), LIMIT);
        // The closing offset of the dump, then the line of what it left out.
        const std::size_t closing = trace.rfind("\n00010000\n");
        ASSERT_NE(closing, std::string::npos);
        const std::string tail = trace.substr(closing);
        EXPECT_TRUE(std::regex_search(
            tail,
            std::regex(R"(^\n00010000\n\* [0-9:.]{15} report: )" + std::to_string(c.size - LIMIT) +
                       R"( bytes received but not shown \(the dump stops at 65536\)\n)"
                       R"(\* [0-9:.]{15} report: )" +
                       std::to_string(c.size) + " of " + std::to_string(c.size) +
                       " bytes received\n")))
            << tail;
        // Bounded by the dump of 64 KiB and its headers, whatever the report's size.
        EXPECT_LT(trace.size(), 400'000 + pieces.size() * 40);
    }
}

// The server listens on 1236 only, so the attempt on 1234 is refused and vmsg must go on to the
// next port. Nothing else on the test address may be listening on 1234.
TEST_F(WireTrace, TheSecondPortIsTriedAndBothAttemptsAreTraced) {
    ScriptedServer server(address_, 1236, {[](Connection& c) {
                              c.read_exact(PEER_REQUEST);
                              c.send(peer_ack(0));
                          }});
    const std::string trace_path = dir_ / "trace.txt";
    const ProgramResult result = run_with("vmsg", {address_, "hi"}, trace_path);
    server.finish();

    EXPECT_EQ(result.exit_status, 0) << result.out;
    const std::string trace = read_whole_file(trace_path);
    // One expression spans both lines, so the refused attempt must be followed directly by the one
    // that connected.
    EXPECT_TRUE(std::regex_search(
        trace, std::regex(R"(\n\* [0-9:.]{15} connect )" + address_ +
                          R"(:1234: socket error 10061 \(Connection refused \(server down\?\)\)\n)"
                          R"(\* [0-9:.]{15} connect )" +
                          address_ + R"(:1236: connected\n)")))
        << trace;
}

TEST_F(WireTrace, AnUnopenableTraceIsSaidOnceAndTheRunGoesOn) {
    const std::string missing_directory = dir_ / "no/such/dir/trace.txt";
    // Two ways for the open to fail: the path is a directory, or its parent directory does not
    // exist. Run without arguments, vquery needs no server here.
    for (const std::string& path : {dir_.path().string(), missing_directory}) {
        SCOPED_TRACE(path);
        const ProgramResult plain = run_with("vquery", {}, "");
        const ProgramResult traced = run_with("vquery", {}, path);
        EXPECT_EQ(traced.out, plain.out);
        EXPECT_EQ(traced.exit_status, plain.exit_status);
        // Only the text up to the colon is fixed; the reason that follows is left open.
        EXPECT_TRUE(traced.err.starts_with("vquery: cannot open the trace file " + path +
                                           " named by VXT_TRACE: "))
            << traced.err;
        // Exactly one line end means that the message is given once and nothing else goes to the
        // error output.
        EXPECT_EQ(std::count(traced.err.begin(), traced.err.end(), '\n'), 1);
    }
}

TEST_F(WireTrace, RunsAppendToOneFileEachWhole) {
    const std::string trace_path = dir_ / "trace.txt";
    dir_.write("trace.txt", "an earlier line\n");
    const ProgramResult first = run_with("vmsg", {}, trace_path);
    const ProgramResult second = run_with("vsend", {}, trace_path);

    const std::vector<std::string> lines = trace_lines(read_whole_file(trace_path));
    // One line from before and three for each run: header, command line, exit. The check is fatal
    // because the lines are indexed below.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "an earlier line");
    EXPECT_TRUE(lines[1].starts_with("# vmsg 1.60 pid ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("# command line: ")) << lines[2];
    // Without arguments the command line is the program's path alone. The whole line must match,
    // so nothing may follow the name except .exe.
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(# command line: \S*vmsg(\.exe)?)")))
        << lines[2];
    EXPECT_EQ(lines[3], "exit " + std::to_string(first.exit_status));
    EXPECT_TRUE(lines[4].starts_with("# vsend 1.60 pid ")) << lines[4];
    EXPECT_EQ(lines[6], "exit " + std::to_string(second.exit_status));
}

}  // namespace
}  // namespace testing_support

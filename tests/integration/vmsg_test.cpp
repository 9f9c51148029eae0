/*
 * Runs the vmsg program against scripted servers and checks its exact output, its exit status and,
 * where it matters, the bytes it sent. The fixture works out beforehand what depends on the
 * machine, namely the preamble, the host name and the sender address, so the tests can compare
 * whole strings. A server must exist before vmsg runs, because a port without one refuses the
 * connection, which some tests use on purpose. Tests that inspect bytes or flags written by a
 * server script call finish() first, so that the script is done with them.
 */
#include <string>

#include "tests/support/delivery.h"
#include "tests/support/peer_fixture.h"

namespace testing_support {
namespace {

class Vmsg : public PeerServerTest {
  protected:
    // What vmsg prints while it finds the local host, and what it then sends.
    void SetUp() override {
        PeerServerTest::SetUp();
        const LocalHost local = local_host();
        host_ = local.host_name;
        preamble_ = vmsg_preamble();
        sender_ = local.address;
    }
    std::string dotted_sender() const {
        // The first octet sits in the top byte: 0x7F000001 gives 127.0.0.1.
        return std::to_string(sender_ >> 24) + "." + std::to_string((sender_ >> 16) & 255) + "." +
               std::to_string((sender_ >> 8) & 255) + "." + std::to_string(sender_ & 255);
    }

    std::string host_;
    std::string preamble_;
    platform::Ipv4Address sender_ = 0;
};

// The request is read whole before the acknowledgement goes out. A test that wants to see it
// passes a pointer, which the script keeps, so that object must outlive the server.
Script answer(std::uint16_t status, Bytes* request = nullptr) {
    return [status, request](Connection& c) {
        Bytes received = c.read_exact(PEER_REQUEST);
        if (request != nullptr) {
            *request = received;
        }
        c.send(peer_ack(status));
    };
}

// Takes the request and returns without sending a byte, which is what makes vmsg try again on
// 1236.
Script close_silently(Bytes* request = nullptr) {
    return [request](Connection& c) {
        Bytes received = c.read_exact(PEER_REQUEST);
        if (request != nullptr) {
            *request = received;
        }
    };
}

TEST_F(Vmsg, SendsTheMessageLine) {
    Bytes request;
    ScriptedServer server(address_, 1234, {answer(0, &request)});
    const ProgramResult result = run("vmsg", {address_, "Hello", "world"});
    server.finish();

    EXPECT_EQ(result.out, preamble_ + connecting(1234) + "Message sent.\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    const std::string line = "Hello world  | [" + host_ + "] [" + dotted_sender() + "]";
    EXPECT_TRUE(same_bytes(request, byte_image(PEER_REQUEST, {
                                                                 le16(0, 4),
                                                                 text(2, line),
                                                                 le32(262, sender_),
                                                                 text(266, "tester"),
                                                             })));
}

// A host without a message counts as no command at all: the usage text comes alone, without the
// preamble, and the status is 1.
TEST_F(Vmsg, UsageWithoutAMessage) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{address_}}) {
        const ProgramResult result = run("vmsg", arguments);
        EXPECT_EQ(result.out,
                  "\nvmsg (OS/2) version 1.60\n"
                  "Send a short message to another V user.\n"
                  "Usage: vmsg <hostname> <message>\n"
                  "Examples:\n"
                  "  vmsg vserver.example.com Lunch?\n"
                  "  vmsg 12.34.56.78 Hello\n");
        EXPECT_EQ(result.exit_status, 1);
    }
}

TEST_F(Vmsg, SilentCloseIsRetriedOnceOn1236) {
    {
        // The retry must repeat the request byte for byte, hence the comparison of both captures.
        Bytes first, second;
        ScriptedServer on_1234(address_, 1234, {close_silently(&first)});
        ScriptedServer on_1236(address_, 1236, {answer(0, &second)});
        const ProgramResult result = run("vmsg", {address_, "-x", "again"});
        on_1234.finish();
        on_1236.finish();
        EXPECT_EQ(result.out, preamble_ + connecting(1234) + connecting(1236) + "Message sent.\n");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(first, second);
    }
    {
        // A second silent close is final: there is no third attempt, and the status is 3.
        ScriptedServer on_1234(address_, 1234, {close_silently()});
        ScriptedServer on_1236(address_, 1236, {close_silently()});
        const ProgramResult result = run("vmsg", {address_, "hi"});
        EXPECT_EQ(result.out, preamble_ + connecting(1234) + connecting(1236) +
                                  "Invalid protocol, message not sent\n");
        EXPECT_EQ(result.exit_status, 3);
    }
    {
        // 1234 refused: the fallback goes to 1236, and so does the retry.
        ScriptedServer on_1236(address_, 1236, {close_silently(), close_silently()});
        // The server holds two scripts, one per connection: the fallback uses up the first and the
        // retry the second. With a single script the last connecting line would have nobody to
        // answer it.
        const ProgramResult result = run("vmsg", {address_, "hi"});
        EXPECT_EQ(result.out, preamble_ + connecting(1234) + connecting(1236) + connecting(1236) +
                                  "Invalid protocol, message not sent\n");
        EXPECT_EQ(result.exit_status, 3);
    }
}

TEST_F(Vmsg, RepliesAndFailures) {
    {
        // The server's status is printed in hex but returned as it is, so 0x1F shows as x1f and
        // exits with 31.
        ScriptedServer server(address_, 1234, {answer(0x1F)});
        const ProgramResult result = run("vmsg", {address_, "hi"});
        EXPECT_EQ(result.out,
                  preamble_ + connecting(1234) + "request rejected by server, status=x1f.\n");
        EXPECT_EQ(result.exit_status, 31);
    }
    {
        // An acknowledgement too short to hold its status accepts nothing.
        ScriptedServer server(address_, 1234, {[](Connection& c) {
                                  c.read_exact(PEER_REQUEST);
                                  // The status occupies bytes 266 and 267, so 100 bytes end well
                                  // before it. Unlike a silent close, a partial answer is not
                                  // retried: 1236 does not appear in the output.
                                  c.send(Bytes(100, 0xEE));
                              }});
        const ProgramResult result = run("vmsg", {address_, "hi"});
        EXPECT_EQ(result.out,
                  preamble_ + connecting(1234) + "Invalid protocol, message not sent\n");
        EXPECT_EQ(result.exit_status, 3);
    }
    {
        // No server is listening, so both ports refuse. 10061 is the Winsock code for a refused
        // connection.
        const ProgramResult result = run("vmsg", {address_, "hi"});
        EXPECT_EQ(result.out, preamble_ + connecting(1234) + connecting(1236) +
                                  "connect(): error code 10061\n");
        EXPECT_EQ(result.exit_status, 3);
    }
    {
        // A reset is reported as Winsock error 10054 and, unlike an orderly close without an
        // answer, is not retried on 1236.
        ScriptedServer server(address_, 1234, {reset_after_request()});
        const ProgramResult result = run("vmsg", {address_, "hi"});
        EXPECT_EQ(result.out, preamble_ + connecting(1234) + "req_ack recv(): error code 10054\n");
        EXPECT_EQ(result.exit_status, 255);
    }
    {
        const ProgramResult result = run("vmsg", {"255.255.255.255", "hi"});
        EXPECT_EQ(result.out, preamble_ + "inet_addr(): error code 0\n");
        EXPECT_EQ(result.exit_status, 2);
    }
}

// The acknowledgement, handed over every way a server or a network may hand
// it over: "Message sent." only for a whole acceptance.
TEST_F(Vmsg, AcknowledgementFaults) {
    const Bytes ack = peer_ack(0);
    Bytes whole_reply = ack;  // the whole reply record, report text behind the acknowledgement
    whole_reply.resize(PEER_REPLY, 'r');
    const std::string invalid = "Invalid protocol, message not sent\n";
    // Cutting at 266 and 267 separates the two status bytes. The case one byte short uses status
    // 0x100 because its low byte is 0: a client that judged by the 267 bytes received would see an
    // acceptance, while the missing high byte makes it a rejection.
    const FaultCase cases[] = {
        {"the whole 1292-byte reply", whole_reply, {}, Then::read_to_end, "Message sent.\n", 0},
        {"in pieces", ack, {1, 266, 267}, Then::read_to_end, "Message sent.\n", 0},
        {"a rejection in two pieces",
         peer_ack(5),
         {100},
         Then::read_to_end,
         "request rejected by server, status=x5.\n",
         5},
        {"cut after 1", first_bytes(ack, 1), {}, Then::close, invalid, 3},
        {"cut after 100", first_bytes(ack, 100), {}, Then::close, invalid, 3},
        {"cut one byte short", first_bytes(peer_ack(0x100), 267), {}, Then::close, invalid, 3},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        ScriptedServer server(address_, 1234,
                              {deliver(PEER_REQUEST, c.answer, c.cuts, c.then, seen)});
        const ProgramResult result = run("vmsg", {address_, "hi"});
        server.finish();
        EXPECT_EQ(result.out, preamble_ + connecting(1234) + c.printed);
        EXPECT_EQ(result.exit_status, c.status);
        // Closing a TCP socket with unread data resets the connection, so this fails if vmsg
        // leaves the report text behind the acknowledgement unread.
        EXPECT_FALSE(seen.ended_in_reset);
    }
}

TEST_F(Vmsg, LongMessageIsCutAtTheFieldsEnd) {
    Bytes request;
    ScriptedServer server(address_, 1234, {answer(0, &request)});
    const ProgramResult result =
        run("vmsg", {address_, std::string(200, 'a'), std::string(200, 'b')});
    server.finish();
    EXPECT_EQ(result.exit_status, 0);
    // The checks below index up to byte 261, so a shorter request has to stop the test here.
    ASSERT_EQ(request.size(), PEER_REQUEST);
    // 255 characters of text, its zero, and nothing written past the field.
    const std::string expected = std::string(200, 'a') + " " + std::string(54, 'b');
    EXPECT_EQ(std::string(request.begin() + 2, request.begin() + 257), expected);
    EXPECT_EQ(request[257], 0);
    // The OR is zero only if all four bytes between the text's zero and the address at 262 are
    // zero.
    EXPECT_EQ(request[258] | request[259] | request[260] | request[261], 0);
}

}  // namespace
}  // namespace testing_support

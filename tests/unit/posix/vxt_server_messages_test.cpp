// The messages between vxt-server's processes: each record's bytes where its
// layout puts them, every record read back as written, and whatever no
// process of ours writes refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/descriptor_passing.h"
#include "servers/vxt-server/channel.h"
#include "servers/vxt-server/messages.h"
#include "tests/support/byte_table.h"

namespace testing_support {
namespace {

using vxt_server::Message;

vxt::VXT_REQ marked_request() {
    vxt::VXT_REQ request;
    request.bytes[0] = 91;
    request.bytes[1335] = 0xEE;
    return request;
}

// The login record, byte for byte from its layout: kind 3 at 0, command at
// 2, transport at 4, has_credentials at 5, the TLS protocol at 8, the
// request's user at 24, the credentials' user at 88, the password at 216,
// the path at 344 and the request itself at 604, 1940 bytes in all.
TEST(VxtServerMessages, TheLoginRecordAsItsLayoutPutsIt) {
    const vxt_server::Login login{.command = 92,
                                  .transport = vxt_server::Transport::tls,
                                  .tls_protocol = "TLSv1.3",
                                  .record_user = "ann",
                                  .has_credentials = true,
                                  .login_user = "ann",
                                  .password = "pw:with:colons",
                                  .path = "docs/a.txt",
                                  .request = marked_request()};
    const Message record = vxt_server::encode(login);
    EXPECT_TRUE(same_bytes(
        record, byte_image(1940, {le16(0, 3), le16(2, 92), raw(4, {1, 1}), text(8, "TLSv1.3"),
                                  text(24, "ann"), text(88, "ann"), text(216, "pw:with:colons"),
                                  text(344, "docs/a.txt"), raw(604, {91}), raw(1939, {0xEE})})));
    const std::optional<vxt_server::Login> read = vxt_server::decode_login(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->password, "pw:with:colons");
    EXPECT_EQ(read->path, "docs/a.txt");
    EXPECT_EQ(read->transport, vxt_server::Transport::tls);
    EXPECT_EQ(read->request.bytes, login.request.bytes);
}

// The monitor decides on a login's command, user and path, and the session
// serves the request the login carries: the two must say the same. The
// request's command at 0, its path at 132 and its user at 1126.
TEST(VxtServerMessages, ALoginAgreesWithItsRequestOnlyWhereBothSayTheSame) {
    const std::vector<std::uint8_t> image =
        byte_image(1336, {le16(0, 92), text(132, "docs/a.txt"), text(1126, "ann")});
    vxt::VXT_REQ request;
    std::copy(image.begin(), image.end(), request.bytes.begin());
    struct Case {
        const char* what;
        std::uint16_t command;
        std::string record_user;
        std::string path;
        bool agrees;
    };
    const Case cases[] = {
        {"the same", 92, "ann", "docs/a.txt", true},
        {"another command", 91, "ann", "docs/a.txt", false},
        {"another user", 92, "bob", "docs/a.txt", false},
        {"no user", 92, "", "docs/a.txt", false},
        {"another path", 92, "ann", "../bob/a.txt", false},
        {"a shorter path", 92, "ann", "docs/a", false},
    };
    for (const Case& c : cases) {
        const vxt_server::Login login{.command = c.command,
                                      .transport = vxt_server::Transport::clear,
                                      .tls_protocol = "",
                                      .record_user = c.record_user,
                                      .has_credentials = true,
                                      .login_user = "ann",
                                      .password = "pw",
                                      .path = c.path,
                                      .request = request};
        EXPECT_EQ(vxt_server::agrees_with_request(login), c.agrees) << c.what;
    }
}

TEST(VxtServerMessages, EveryRecordReadsBackAsWritten) {
    server::Limits limits;
    limits.request_limit_ms = 1500;
    limits.stream_minimum = 4096;
    const vxt_server::PreloginSetup setup{.tls_only = true,
                                          .change_identity = true,
                                          .limits = limits,
                                          .preauth_user = "vxt-preauth",
                                          .preauth_root = "/var/empty",
                                          .certificate_size = 1000,
                                          .key_size = 200,
                                          .refusal_delay_ms = 300};
    const auto read_setup = vxt_server::decode_prelogin_setup(vxt_server::encode(setup));
    ASSERT_TRUE(read_setup);
    EXPECT_TRUE(read_setup->tls_only && read_setup->change_identity);
    EXPECT_EQ(read_setup->limits.request_limit_ms, 1500);
    EXPECT_EQ(read_setup->limits.stream_minimum, 4096u);
    EXPECT_EQ(read_setup->preauth_root, "/var/empty");
    EXPECT_EQ(read_setup->key_size, 200u);
    EXPECT_EQ(read_setup->refusal_delay_ms, 300u);

    const vxt_server::SessionStart start{.may_download = true,
                                         .may_upload = false,
                                         .change_identity = true,
                                         .umask = 027,
                                         .limits = limits,
                                         .max_upload = std::uint64_t{5} << 32,
                                         .free_space_floor = (std::uint64_t{1} << 40) + 7,
                                         .data_user = "vxt-data",
                                         .root = "/var/lib/vxt-server/ann",
                                         .request = marked_request()};
    const auto read_start = vxt_server::decode_session_start(vxt_server::encode(start));
    ASSERT_TRUE(read_start);
    EXPECT_TRUE(read_start->may_download && !read_start->may_upload);
    EXPECT_EQ(read_start->umask, 027);
    EXPECT_EQ(read_start->max_upload, std::uint64_t{5} << 32);
    EXPECT_EQ(read_start->free_space_floor, (std::uint64_t{1} << 40) + 7);
    EXPECT_EQ(read_start->root, "/var/lib/vxt-server/ann");
    EXPECT_EQ(read_start->request.bytes, start.request.bytes);

    const auto verdict = vxt_server::decode_verdict(
        vxt_server::encode(vxt_server::Verdict{vxt_server::Outcome::report, 77}));
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->outcome, vxt_server::Outcome::report);
    EXPECT_EQ(verdict->report_size, 77u);

    const auto end = vxt_server::decode_session_end(vxt_server::encode(
        vxt_server::SessionEnd{112, (std::uint64_t{1} << 33) + 1, "IN  a 1 bytes from h (u)"}));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 112);
    EXPECT_EQ(end->bytes, (std::uint64_t{1} << 33) + 1);
    EXPECT_EQ(end->journal_line, "IN  a 1 bytes from h (u)");
}

// A text that would be cut (a root that does not fit, a NUL inside a
// password) makes no message at all: a cut root could name another directory.
TEST(VxtServerMessages, TextsThatDoNotFitMakeNoMessage) {
    vxt_server::SessionStart start;
    start.root = "/" + std::string(1023, 'r');
    EXPECT_TRUE(vxt_server::encode(start).empty());
    start.root.pop_back();
    EXPECT_FALSE(vxt_server::encode(start).empty());
    vxt_server::Login login;
    login.password = std::string("pw\0more", 7);
    EXPECT_TRUE(vxt_server::encode(login).empty());
    vxt_server::PreloginSetup setup;
    setup.preauth_user = std::string(64, 'u');
    EXPECT_TRUE(vxt_server::encode(setup).empty());
}

// A record one byte short or long, of another kind, or with a value no
// sender of ours writes is refused whole.
TEST(VxtServerMessages, WhatNoProcessOfOursWritesIsRefused) {
    const Message login = vxt_server::encode(vxt_server::Login{});
    Message shorter(login.begin(), login.end() - 1);
    Message longer = login;
    longer.push_back(0);
    Message other_kind = login;
    other_kind[0] = 4;
    Message bad_transport = login;
    bad_transport[4] = 2;
    for (const Message& wrong : {shorter, longer, other_kind, bad_transport, Message{}}) {
        EXPECT_FALSE(vxt_server::decode_login(wrong));
    }
    Message verdict = vxt_server::encode(vxt_server::Verdict{});
    verdict[2] = 3;  // no such outcome
    EXPECT_FALSE(vxt_server::decode_verdict(verdict));
    Message start = vxt_server::encode(vxt_server::SessionStart{});
    start[8] = start[9] = start[10] = start[11] = 0;  // a request limit of 0
    EXPECT_FALSE(vxt_server::decode_session_start(start));
    vxt_server::PreloginSetup setup;
    setup.certificate_size = static_cast<std::uint32_t>(vxt_server::MAX_PAYLOAD);
    setup.key_size = 1;
    EXPECT_FALSE(vxt_server::decode_prelogin_setup(vxt_server::encode(setup)));
}

// A text goes as chunks that each fit one message and comes back whole;
// chunks that overrun the announced size are refused.
TEST(VxtServerMessages, PayloadsCrossInChunks) {
    std::string text(150'000, 'x');
    text[0] = 'a';
    text.back() = 'z';
    const std::vector<Message> chunks = vxt_server::payload_chunks(text);
    ASSERT_EQ(chunks.size(), 3u);
    for (const Message& chunk : chunks) {
        EXPECT_LE(chunk.size(), platform::MAX_MESSAGE_BYTES);
    }
    EXPECT_FALSE(vxt_server::chunk_bytes(Message{2, 0}));  // a chunk of nothing
    EXPECT_FALSE(vxt_server::chunk_bytes(vxt_server::encode(vxt_server::Verdict{})));

    platform::LocalPair pair = platform::local_pair(platform::LocalKind::packets);
    ASSERT_TRUE(pair.near_end.valid());
    ASSERT_TRUE(vxt_server::send_payload(pair.near_end, text));
    EXPECT_EQ(vxt_server::receive_payload(pair.far_end, text.size(), 1000), text);
    ASSERT_TRUE(vxt_server::send_payload(pair.near_end, "eleven char"));
    EXPECT_FALSE(vxt_server::receive_payload(pair.far_end, 10, 1000));
}

}  // namespace
}  // namespace testing_support

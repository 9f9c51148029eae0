// What the server learns of a connection before it reads it: the first
// byte left in place, the peer's address, and the room left for uploads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>

#include "platform/descriptor_passing.h"
#include "platform/server_socket.h"
#include "tests/support/temp_dir.h"

namespace {

using End = platform::FirstByte::End;

constexpr platform::Ipv4Address PEEK_ADDRESS = 0x7F2F0001;  // 127.47.0.1

TEST(PeekFirstByte, TheByteStaysForTheReadThatFollows) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> sent;
        bool close_after;
        End expected;
        std::uint8_t byte;
    };
    // The second case closes the far end after sending, and the byte must still win over the
    // close. Only an empty connection counts as closed, or as timed out if its peer stays open.
    const Case cases[] = {
        {"a TLS handshake", {22, 3, 1}, false, End::byte, 22},
        {"a request's command", {91, 0}, true, End::byte, 91},
        {"the peer's close before any byte", {}, true, End::closed, 0},
        {"nothing in time", {}, false, End::timed_out, 0},
    };
    for (const Case& c : cases) {
        platform::LocalPair pair = platform::local_pair(platform::LocalKind::stream);
        if (!c.sent.empty()) {
            ASSERT_TRUE(platform::send_message(pair.far_end, c.sent, {}));
        }
        if (c.close_after) {
            pair.far_end.close();
        }
        // The bytes or the close are already there when the call is made, so only the last case
        // uses up its 50 ms.
        const platform::FirstByte first = platform::peek_first_byte(pair.near_end, 50);
        EXPECT_EQ(first.end, c.expected) << c.what;
        // With no byte to show, the field is expected to be 0, so the end has to be looked at
        // before the byte.
        EXPECT_EQ(first.byte, c.byte) << c.what;
        if (!c.sent.empty()) {
            // The read has to return the message from its start: had the peek taken the byte, {22,
            // 3, 1} would come back as two bytes, 3 and 1.
            std::vector<std::uint8_t> all(c.sent.size());
            EXPECT_EQ(platform::receive_some(pair.near_end, all), static_cast<long>(c.sent.size()));
            EXPECT_EQ(all, c.sent) << c.what;
        }
    }
}

TEST(PeerAddress, OfAnAcceptedConnection) {
    const platform::Socket listener = platform::listen_on(PEEK_ADDRESS, 0);
    ASSERT_TRUE(listener.valid());
    // Port 0 let the system pick a free port, so the number has to be asked for before the client
    // can connect.
    const std::optional<std::uint16_t> port = platform::local_port(listener);
    ASSERT_TRUE(port);
    const platform::Socket client = platform::create_stream_socket();
    // The system completes the connection from the listener's queue, so one thread can connect
    // first and accept afterwards.
    ASSERT_EQ(platform::connect_socket(client, PEEK_ADDRESS, *port), 0);
    const platform::Socket accepted = platform::accept_connection(listener);
    ASSERT_TRUE(accepted.valid());
    const std::optional<platform::PeerAddress> peer = platform::peer_address(accepted);
    ASSERT_TRUE(peer);
    // What the client's end is bound to, as the system says.
    sockaddr_in own{};
    socklen_t length = sizeof own;
    ASSERT_EQ(::getsockname(static_cast<int>(client.descriptor()),
                            reinterpret_cast<sockaddr*>(&own), &length),
              0);
    // getsockname gives network byte order, while peer_address is expected in host order, the form
    // PEEK_ADDRESS has too.
    EXPECT_EQ(peer->address, ntohl(own.sin_addr.s_addr));
    EXPECT_EQ(peer->port, ntohs(own.sin_port));
    const std::optional<platform::PeerAddress> from_client = platform::peer_address(client);
    ASSERT_TRUE(from_client);
    // Seen from the client, the peer is the listener's side, so the port is the one that was
    // connected to.
    EXPECT_EQ(from_client->port, *port);
    // A socket with no peer has none to give.
    EXPECT_FALSE(platform::peer_address(listener));
}

TEST(FreeSpace, AsAnUnprivilegedWriterSeesIt) {
    const testing_support::TempDir directory;
    const platform::Directory opened = platform::open_directory(directory.path().string());
    ASSERT_TRUE(opened.fd.valid());
    const std::optional<std::uint64_t> space = platform::free_space(opened);
    ASSERT_TRUE(space);
    // The word struct is needed: a function of the same name hides the type.
    struct statvfs facts {};
    ASSERT_EQ(::statvfs(directory.path().c_str(), &facts), 0);
    // Not what root may still fill (f_bfree), nor more than the file system holds.
    EXPECT_LE(*space, static_cast<std::uint64_t>(facts.f_bfree) * facts.f_frsize);
    // The space is a count of blocks times f_frsize, so a remainder would mean that the wrong unit
    // was used.
    EXPECT_EQ(*space % facts.f_frsize, 0u);
    // A directory that was never opened gives no value instead of 0, which would read as a full
    // disk.
    EXPECT_FALSE(platform::free_space(platform::Directory{}));
}

}  // namespace

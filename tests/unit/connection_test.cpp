#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/net/connection.h"
#include "tests/support/scripted_server.h"
#include "tests/support/system.h"

namespace testing_support {
namespace {

// Records of no fields: the trace would show only their bytes.
constexpr wire::RecordKind BYTES{.name = "bytes",
                                 .size = 0,
                                 .layout = {},
                                 .choose_layout = nullptr,
                                 .meanings = {},
                                 .secret = nullptr};

// A connection left to its destructor ends in order: the peer reads every
// byte and then the close, never a reset that could lose what it had not read.
TEST(NetConnection, GoingOutOfScopeClosesInOrder) {
    ASSERT_FALSE(net::start_sockets());
    const std::string address = test_address();
    Bytes seen;
    bool reset_seen = true;
    ScriptedServer server(address, 1234, {[&](Connection& c) {
                              seen = c.read_to_end();
                              reset_seen = c.read_failed();
                          }});
    ASSERT_TRUE(server.listening());
    {
        net::Connection connection;
        ASSERT_TRUE(connection.create());
        ASSERT_TRUE(connection.connect(to_address(address), 1234));
        EXPECT_EQ(connection.send_record(BYTES, Bytes(300, 'r')).end, platform::IoEnd::complete);
        EXPECT_TRUE(connection.is_open());
    }
    server.finish();
    EXPECT_EQ(seen, Bytes(300, 'r'));
    EXPECT_FALSE(reset_seen);
}

// The last error is the connection's own: a refused connect, then a reset
// in the middle of a record, each leave their number for the command's line.
TEST(NetConnection, KeepsTheErrorOfItsLastStep) {
    ASSERT_FALSE(net::start_sockets());
    const std::string address = test_address();
    net::Connection refused;
    ASSERT_TRUE(refused.create());
    EXPECT_FALSE(refused.connect(to_address(address), 1236));
    EXPECT_EQ(refused.last_error().socket_error, 10061);
    EXPECT_FALSE(refused.is_open());
    EXPECT_EQ(refused.close().end, platform::CloseEnd::clean);
    EXPECT_EQ(refused.last_error().socket_error, 10061);

    if (!RESETS_SHOW) {
        GTEST_SKIP() << "this system does not show a reset as a receive error";
    }
    ScriptedServer server(address, 1234, {[](Connection& c) {
                              c.send(Bytes(10, 'a'));
                              c.reset();
                          }});
    ASSERT_TRUE(server.listening());
    net::Connection connection;
    ASSERT_TRUE(connection.create());
    ASSERT_TRUE(connection.connect(to_address(address), 1234));
    server.finish();
    Bytes record(268);
    const platform::IoResult received = connection.receive_record(BYTES, record);
    EXPECT_EQ(received.end, platform::IoEnd::failed);
    EXPECT_EQ(received.count, 10u);
    EXPECT_EQ(connection.last_error().socket_error, 10054);
    EXPECT_NE(connection.last_error().system_error, 0);
}

// open() says which of its steps failed: a refused connect is no TLS
// failure, and a destination in the clear is open once connected.
TEST(NetConnection, OpenSaysWhichStepFailed) {
    ASSERT_FALSE(net::start_sockets());
    const std::string address = test_address();
    const net::Destination clear;
    net::Connection refused;
    ASSERT_TRUE(refused.create());
    EXPECT_EQ(refused.open(clear, to_address(address), 1236), net::OpenEnd::connect_failed);
    EXPECT_EQ(refused.last_error().socket_error, 10061);
    EXPECT_FALSE(refused.is_open());

    Bytes seen;
    ScriptedServer server(address, 1234, {[&](Connection& c) { seen = c.read_to_end(); }});
    ASSERT_TRUE(server.listening());
    {
        net::Connection connection;
        ASSERT_TRUE(connection.create());
        ASSERT_EQ(connection.open(clear, to_address(address), 1234), net::OpenEnd::open);
        EXPECT_TRUE(connection.is_open());
        EXPECT_EQ(connection.send_record(BYTES, Bytes(3, 'o')).end, platform::IoEnd::complete);
    }
    server.finish();
    EXPECT_EQ(seen, Bytes(3, 'o'));
}

}  // namespace
}  // namespace testing_support

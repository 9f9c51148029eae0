// Helpers shared by the tests that play a V server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/peer/route.h"
#include "tests/support/byte_table.h"
#include "tests/support/local_host.h"
#include "tests/support/posix_only.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

inline constexpr std::size_t PEER_REQUEST = 298;
inline constexpr std::size_t PEER_ACK = 268;
inline constexpr std::size_t PEER_REPLY = 1292;

// An acknowledgement: file_size at 2, status at 266.
inline Bytes peer_ack(std::uint16_t status, std::uint32_t file_size = 0) {
    return byte_image(PEER_ACK, {le32(2, file_size), le16(266, status)});
}

// Reads a request, then resets the connection: the program's receive fails.
inline Script reset_after_request(std::size_t request_size = PEER_REQUEST) {
    return [request_size](Connection& c) {
        c.read_exact(request_size);
        c.reset();
    };
}

// The address that vsend and vmsg must send for this host.
inline platform::Ipv4Address local_sender_address() {
    return local_host().address;
}

// Runs the V commands in a directory of their own with a v.cfg naming "tester".
class PeerServerTest : public ::testing::Test {
  protected:
    void SetUp() override { skip_if_posix_only(); }
    PeerServerTest() { dir_.write("v.cfg", "; test identity\nUSER_NAME = tester\n"); }

    ProgramResult run(const std::string& program, const std::vector<std::string>& arguments) {
        RunOptions options;
        options.working_directory = dir_.path().string();
        options.env["VCFGPATH"] = dir_.path().string();
        return run_program(program, arguments, options);
    }
    std::string connecting(int port) const {
        return "Connecting to server (" + std::to_string(port) + ")...\n";
    }

    std::string address_ = test_address();
    TempDir dir_;
};

}  // namespace testing_support

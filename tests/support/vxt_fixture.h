// Helpers shared by the tests that play a VXT server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/vxt/session.h"
#include "tests/support/byte_table.h"
#include "tests/support/local_host.h"
#include "tests/support/posix_only.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"

namespace testing_support {

inline constexpr std::size_t VXT_RECORD = 1336;
inline constexpr std::uint16_t VXT_TEST_PORT = 1235;

// A reply record: status at 1318, data_size at 652, file_date/file_time at 656/658.
inline Bytes vxt_reply(std::uint16_t status, std::uint32_t data_size = 0, std::uint16_t date = 0,
                       std::uint16_t time = 0) {
    return byte_image(VXT_RECORD,
                      {le16(1318, status), le32(652, data_size), le16(656, date), le16(658, time)});
}

struct LocalIdentity {
    std::string name;
    std::string address;
};

// What the programs must put into client_host and client_ip on this machine.
inline LocalIdentity local_identity() {
    const LocalHost local = local_host();
    return {local.official_name, local.dotted};
}

class VxtServerTest : public ::testing::Test {
  protected:
    void SetUp() override { skip_if_posix_only(); }
    std::string address_ = test_address();
};

}  // namespace testing_support

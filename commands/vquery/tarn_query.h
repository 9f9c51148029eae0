// The TARN server query: a SERVER_REQUEST over VXT on a connection.
#pragma once

#include <cstdint>

#include "core/net/connection.h"
#include "core/vxt/vxt_req.h"

namespace vquery {

inline constexpr std::size_t REPORT_BLOCK_SIZE = 4096;

inline constexpr const char* HEAD_FRAME =
    "----------------- vquery result -----------------------------\n";
inline constexpr const char* END_FRAME =
    "--------------- end vquery result ---------------------------\n";

// Sends the request and prints the report; the result code.
std::uint16_t tarn_server_query(net::Connection& connection);

// The SERVER_REQUEST exchange: the request is kept in the record where the
// reply does not reach, and a failure is reported with the system's error
// number. The reply's status, or RC_SEND_FAILED / RC_RECEIVE_FAILED.
std::uint16_t send_server_request(net::Connection& connection, vxt::VXT_REQ& record);

// Prints the report that follows an accepting reply, block by block, between its frames.
std::uint16_t print_server_report(net::Connection& connection, const vxt::VXT_REQ& reply);

}  // namespace vquery

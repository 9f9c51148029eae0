// The steps of vxtquery: its usage and the session query (the list of a VXT
// server's inbound and outbound sessions).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/net/connection.h"
#include "core/vxt/vxt_req.h"

namespace vxtquery {

inline constexpr std::size_t REPORT_BUFFER_SIZE = 16000;

void print_usage();

std::uint16_t query_sessions(std::string_view host, int port);

// Writes the report that follows an accepting reply to standard output as it arrives.
std::uint16_t receive_report(net::Connection& connection, const vxt::VXT_REQ& reply);

}  // namespace vxtquery

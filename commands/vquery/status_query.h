// The V server's status query (the TARN query is in tarn_query.h).
#pragma once

#include "core/net/connection.h"

namespace vquery {

// The V status query on a connection; the exit status.
int query_v_server(net::Connection& connection);

}  // namespace vquery

// The part of the trace file that is the same on every system.
#include "platform/trace.h"

#include "platform/environment.h"
#include "platform/trace_detail.h"

namespace platform {

TraceOpen open_trace() {
    TraceOpen result;
    const auto path = environment_value("VXT_TRACE");
    if (!path || path->empty()) {
        return result;
    }
    result.wanted = true;
    result.path = *path;
    result.open = detail::open_trace_file(result.path, result.error);
    return result;
}

}  // namespace platform

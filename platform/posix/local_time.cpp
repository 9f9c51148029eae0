// The local calendar on POSIX.
#include "platform/detail/time_detail.h"

namespace platform::detail {

bool local_calendar(std::time_t when, std::tm& local) {
    return ::localtime_r(&when, &local) != nullptr;
}

}  // namespace platform::detail

// The local calendar on Windows.
#include "platform/detail/time_detail.h"

namespace platform::detail {

bool local_calendar(std::time_t when, std::tm& local) {
    return ::localtime_s(&local, &when) == 0;
}

}  // namespace platform::detail

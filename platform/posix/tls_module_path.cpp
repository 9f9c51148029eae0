// The module's path as the build chose it (VXT_TLS_MODULE_PATH), alone in its
// source: an executable that defines the path itself takes this one from no
// archive.
#include "platform/posix/tls_module_loader.h"

namespace platform::detail {

const char* const TLS_MODULE_PATH = VXT_TLS_MODULE_PATH;

}  // namespace platform::detail

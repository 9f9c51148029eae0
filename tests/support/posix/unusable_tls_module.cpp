// A stand-in for the programs' TLS module that they must refuse. Built with
// VXT_OTHER_VERSION it has the entry point, but serves no host of this
// build's table, as a module of another version does; without it, it has
// no entry point at all.
#include "platform/posix/tls_module.h"

#if defined(VXT_OTHER_VERSION)
extern "C" __attribute__((visibility("default"))) const VxtTlsTable* vxt_tls_module_table(
    const VxtTlsHost* /*host*/) {
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) const int vxt_tls_something_else = 1;
#endif

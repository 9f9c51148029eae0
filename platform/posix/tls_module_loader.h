// The programs' side of the TLS module: where it is, and the module as this
// run found it. Shared by the TLS client sources of the platform layer (and
// the tests' copy of a program that looks elsewhere), by nothing else.
#pragma once

#include <string>

#include "platform/posix/tls_module.h"

namespace platform::detail {

// The module's path: relative to the directory of the program's own file,
// or absolute. Never from the environment: each tree loads its own.
extern const char* const TLS_MODULE_PATH;

struct TlsModule {
    const VxtTlsTable* table = nullptr;  // null: TLS is not available
    std::string reason;                  // why not, in a few fixed words
    std::string loader_words;            // the loader's own, for the trace
};

// The module, opened on the first call and kept to the end of the run (the
// library's exit handlers stay in it).
const TlsModule& tls_module();

}  // namespace platform::detail

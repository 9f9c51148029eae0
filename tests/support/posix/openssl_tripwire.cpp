// A library preloaded into a program under test in place of OpenSSL's first
// calls: the first one writes its name to the file named by
// VXT_TRIPWIRE_MARKER and ends the process, so that a run which leaves no
// such file made none of them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void trip(const char* function) {
    const char* marker = std::getenv("VXT_TRIPWIRE_MARKER");
    if (marker != nullptr) {
        const int fd = ::open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, function, std::strlen(function));
            ::close(fd);
        }
    }
    std::abort();
}

}  // namespace

// The signatures matter only to the callers: C names carry no types.
extern "C" {
int OPENSSL_init_ssl(std::uint64_t, const void*) {
    trip("OPENSSL_init_ssl");
}
int OPENSSL_init_crypto(std::uint64_t, const void*) {
    trip("OPENSSL_init_crypto");
}
void* SSL_CTX_new(const void*) {
    trip("SSL_CTX_new");
}
const void* TLS_client_method() {
    trip("TLS_client_method");
}
}

// The clients' side of TLS on POSIX as the programs have it: each call goes
// through the table of the TLS module, which is loaded the first time a run
// decides TLS for its host, so that a run in the clear maps no TLS library.
#include "platform/posix/tls_module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/detail/tls_session_end.h"
#include "platform/posix/socket_detail.h"

namespace platform {
namespace detail {
namespace {

const VxtTlsHost HOST = {
    VXT_TLS_TABLE_VERSION,
    note_error,
    sock_errno,
    [](const Socket* socket) { return shutdown_sending(*socket); },
    [](Socket* socket, CloseResult* result) { *result = close_orderly(*socket); },
    [](Socket* socket) { socket->close(); },
};

// The module's full path, or the reason there is none.
std::pair<std::string, std::string> module_path() {
    const std::string relative = TLS_MODULE_PATH;
    if (relative.starts_with('/')) {
        return {relative, {}};
    }
    std::array<char, 4096> own{};
    const ssize_t size = ::readlink("/proc/self/exe", own.data(), own.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= own.size()) {
        const int error = size < 0 ? errno : ENAMETOOLONG;
        return {{}, "/proc/self/exe: " + std::error_code(error, std::generic_category()).message()};
    }
    std::string path(own.data(), static_cast<std::size_t>(size));
    path.erase(path.find_last_of('/') + 1);
    return {path + relative, {}};
}

TlsModule open_module() {
    TlsModule module;
    const auto [path, unknown] = module_path();
    if (path.empty()) {
        module.reason = "the module cannot be loaded";
        module.loader_words = unknown;
        return module;
    }
    // Never closed: the library registers exit handlers in it.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* words = ::dlerror();
        module.reason = "the module cannot be loaded";
        module.loader_words = words != nullptr ? words : path;
        return module;
    }
    void* entry = ::dlsym(handle, VXT_TLS_ENTRY_POINT);
    if (entry == nullptr) {
        const char* words = ::dlerror();
        module.reason = "the module has no entry point";
        module.loader_words = words != nullptr ? words : path;
        return module;
    }
    const VxtTlsTable* table = reinterpret_cast<VxtTlsEntryPoint>(entry)(&HOST);
    if (table == nullptr || table->version != VXT_TLS_TABLE_VERSION) {
        module.reason = "the module is of another version";
        module.loader_words = path + ": table version " +
                              (table == nullptr ? "refused" : std::to_string(table->version)) +
                              ", this program's " + std::to_string(VXT_TLS_TABLE_VERSION);
        return module;
    }
    module.table = table;
    return module;
}

}  // namespace

const TlsModule& tls_module() {
    static const TlsModule module = open_module();
    return module;
}

}  // namespace detail

namespace {

// The table; null only where no context could be loaded, so that no
// session was ever made.
const VxtTlsTable* table() {
    return detail::tls_module().table;
}

}  // namespace

TlsClientSetup load_tls_client(const TlsClientFiles& files) {
    TlsClientSetup setup;
    const detail::TlsModule& module = detail::tls_module();
    if (module.table == nullptr) {
        setup.problem = TlsFileProblem::library;
        setup.reason = "TLS is not available (" + module.reason + ")";
        setup.library_words = module.loader_words;
        return setup;
    }
    module.table->load_client(&files, &setup);
    return setup;
}

TlsHandshake start_tls_client(const TlsClientContext& context, const Socket& socket,
                              const TlsPeer& peer) {
    TlsHandshake handshake;
    if (table() == nullptr) {
        auto ended = std::make_unique<detail::SessionEnd>();
        detail::fail(*ended, TlsFailure::failed, "TLS is not available");
        handshake.session = TlsClientSession(std::move(ended));
        return handshake;
    }
    table()->start_client(&context, &socket, &peer, &handshake);
    return handshake;
}

long tls_client_send(TlsClientSession& session, std::span<const std::uint8_t> bytes) {
    if (table() == nullptr) {
        detail::note_error(0);
        return -1;
    }
    return table()->send(&session, bytes.data(), bytes.size());
}

long tls_client_receive(TlsClientSession& session, std::span<std::uint8_t> buffer) {
    if (table() == nullptr) {
        detail::note_error(0);
        return -1;
    }
    return table()->receive(&session, buffer.data(), buffer.size());
}

CloseResult close_tls_client(TlsClientSession& session, Socket& socket) {
    if (table() == nullptr) {
        return close_orderly(socket);
    }
    CloseResult result;
    table()->close(&session, &socket, &result);
    return result;
}

}  // namespace platform

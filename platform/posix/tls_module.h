// The one table between the programs and their TLS module (vxt-tls.so), the
// only code of ours that calls OpenSSL: a run that never decides TLS never
// maps the library. The module is built with the programs from one tree and
// installed beside them, so the records it takes are the platform's own; the
// version says a module is of the same build's table. Each side hands the
// other what it needs: the program its entry points' table, the module's
// code the platform's calls it makes (the socket error that sock_errno()
// reads, the socket's own steps), since the module links no platform library
// and the programs export nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/full_io.h"
#include "platform/socket.h"
#include "platform/tls_client.h"

extern "C" {

// Raised whenever either table, or a record it takes, changes.
inline constexpr std::uint32_t VXT_TLS_TABLE_VERSION = 1;

// The program's calls for the module's code.
struct VxtTlsHost {
    std::uint32_t version;
    void (*note_error)(int error);  // records error (0: none) for sock_errno()
    int (*sock_errno)();
    int (*shutdown_sending)(const platform::Socket* socket);
    void (*close_orderly)(platform::Socket* socket, platform::CloseResult* result);
    void (*close_socket)(platform::Socket* socket);
};

// The module's entry points: the calls of platform/tls_client.h that need
// the library, each with its results in the record it is given.
struct VxtTlsTable {
    std::uint32_t version;
    void (*load_client)(const platform::TlsClientFiles* files, platform::TlsClientSetup* setup);
    void (*start_client)(const platform::TlsClientContext* context, const platform::Socket* socket,
                         const platform::TlsPeer* peer, platform::TlsHandshake* handshake);
    long (*send)(platform::TlsClientSession* session, const std::uint8_t* bytes, std::size_t size);
    long (*receive)(platform::TlsClientSession* session, std::uint8_t* buffer, std::size_t size);
    void (*close)(platform::TlsClientSession* session, platform::Socket* socket,
                  platform::CloseResult* result);
};

// The one symbol the module exports: its table, for a host of its version;
// null for a host of another.
inline constexpr const char* VXT_TLS_ENTRY_POINT = "vxt_tls_module_table";
using VxtTlsEntryPoint = const VxtTlsTable* (*)(const VxtTlsHost* host);
}

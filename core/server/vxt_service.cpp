#include "core/server/vxt_service.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/common/stream_limits.h"
#include "core/server/incoming.h"
#include "core/server/request_path.h"
#include "core/server/statuses.h"
#include "platform/files.h"
#include "platform/full_io.h"
#include "platform/packed_time.h"
#include "platform/source_file.h"

namespace server {
namespace {

// A download goes out in pieces, and its pace is judged after each: large
// ones while the reader keeps up; once a piece takes a quarter of the window,
// small ones until a whole window has passed without such a piece, so that a
// slow reader is judged about once a window and a fast one pays nothing.
constexpr std::size_t LARGEST_PIECE = std::size_t{256} * 1024;
constexpr std::size_t SMALLEST_PIECE = std::size_t{8} * 1024;

// One request's connection and what it has come to so far.
struct Exchange {
    ClientConnection& connection;
    Answer answer;
};

bool reply(Exchange& exchange, Reply status, std::uint32_t size = 0, std::uint16_t date = 0,
           std::uint16_t time = 0) {
    exchange.answer.status = status_of(status);
    vxt::VXT_REQ answer;
    wire::set(answer, vxt::field::status, status_of(status));
    wire::set(answer, vxt::field::data_size, size);
    wire::set(answer, vxt::field::file_date, date);
    wire::set(answer, vxt::field::file_time, time);
    return send_whole(exchange.connection, answer.bytes);
}

// A refusal: the log says which request and why, the client gets status.
void refuse(const VxtService& service, Exchange& exchange, const std::string& request,
            const std::string& reason, Reply status) {
    service.log(request + " refused: " + reason);
    reply(exchange, status);
}

void send_report(Exchange& exchange, const std::string& report) {
    if (reply(exchange, Reply::accepted, static_cast<std::uint32_t>(report.size()))) {
        send_whole(exchange.connection, report);
    }
}

// A journal's line, kept in the answer too.
void journal(const VxtService& service, Exchange& exchange, std::string line) {
    service.journal.add(line);
    exchange.answer.journal_line = std::move(line);
}

// Who the journal names for a request: its host and its user as sent.
std::string client_of(const vxt::VXT_REQ& request) {
    return std::string(wire::get(request, vxt::field::client_host)) + " (" +
           std::string(wire::get(request, vxt::field::user)) + ")";
}

// The file's size bytes, in pieces whose pace the limits judge; the count sent.
std::size_t stream_file(const Limits& limits, ClientConnection& connection,
                        const platform::SourceFile& source, std::uint32_t size) {
    // A send that moves nothing for a whole window fails: that stream is
    // below any minimum already, and must not wait out the idle limit.
    set_idle_limit(connection, std::min(limits.idle_limit_ms, limits.stream_window_ms));
    using Clock = std::chrono::steady_clock;
    const Clock::duration window = std::chrono::milliseconds(limits.stream_window_ms);
    Clock::time_point last_slow = Clock::now() - window;
    std::size_t piece = LARGEST_PIECE;
    std::size_t sent = 0;
    StreamPace pace(limits);
    while (sent < size) {
        const Clock::time_point started = Clock::now();
        const platform::StreamResult step =
            send_file_range(connection, source, sent, std::min<std::size_t>(piece, size - sent));
        sent += step.sent;
        if (step.end != platform::StreamEnd::complete || !pace.moved(step.sent)) {
            break;
        }
        const Clock::time_point now = Clock::now();
        if ((now - started) * 4 > window) {
            piece = SMALLEST_PIECE;
            last_slow = now;
        } else if (now - last_slow > window) {
            piece = std::min(piece * 2, LARGEST_PIECE);
        }
    }
    return sent;
}

void download(const VxtService& service, const platform::Directory& root, Exchange& exchange,
              const vxt::VXT_REQ& request) {
    const std::string name(wire::get(request, vxt::field::remote_path));
    const RequestPath path = check_request_path(name);
    // Only a regular file is served: a FIFO could hold this thread for ever.
    const platform::SourceFile source =
        path.refused ? platform::SourceFile{} : platform::open_source_beneath(root, name);
    if (path.refused || leads_out(source.error)) {
        refuse(service, exchange, "download of " + name, "outside the root", Reply::unauthorized);
        return;
    }
    if (!source.fd.valid() || source.size > common::LARGEST_ANNOUNCED_SIZE) {
        refuse(service, exchange, "download of " + name, "not a regular file of under 4 GiB",
               source.kind == platform::FileKind::unknown ? Reply::file_not_found
                                                          : Reply::access_denied);
        return;
    }
    platform::FDATE date = 0;
    platform::FTIME time = 0;
    platform::time_to_packed(source.modified, date, time);
    const auto size = static_cast<std::uint32_t>(source.size);
    if (!reply(exchange, Reply::accepted, size, date, time)) {
        return;
    }
    const std::size_t sent = stream_file(service.limits, exchange.connection, source, size);
    exchange.answer.bytes = sent;
    journal(service, exchange,
            "OUT " + name + " " + std::to_string(sent) + " bytes to " + client_of(request));
    service.log("download " + name + ": " + std::to_string(sent) + " bytes");
}

// True when the caller's limits leave room for size bytes in directory; else
// the refusal is sent.
bool room_for(const VxtService& service, const Decision& decision, Exchange& exchange,
              const platform::Directory& directory, const std::string& name, std::uint64_t size) {
    if (size > decision.max_upload) {
        refuse(service, exchange, "upload of " + name, "larger than the largest upload",
               Reply::disk_full);
        return false;
    }
    if (decision.free_space) {
        const std::optional<std::uint64_t> free = decision.free_space(directory);
        if (!free || *free < size || *free - size < decision.free_space_floor) {
            refuse(service, exchange, "upload of " + name,
                   free ? "it would leave less free space than the floor"
                        : "the free space cannot be told",
                   Reply::disk_full);
            return false;
        }
    }
    return true;
}

void upload(const VxtService& service, const Decision& decision, Exchange& exchange,
            const vxt::VXT_REQ& request) {
    const platform::Directory& root = decision.root;
    const std::string name(wire::get(request, vxt::field::remote_path));
    const RequestPath path = check_request_path(name);
    if (path.refused) {
        refuse(service, exchange, "upload of " + name, "outside the root", Reply::unauthorized);
        return;
    }
    if (path.name_too_long) {
        refuse(service, exchange, "upload of " + name, "name too long", Reply::name_too_long);
        return;
    }
    platform::Directory directory = platform::open_directory_beneath(root, path.directory);
    if (leads_out(directory.error) ||
        (directory.fd.valid() && platform::names_other_than_file(directory, path.name))) {
        refuse(service, exchange, "upload of " + name, "outside the root or not a file",
               Reply::unauthorized);
        return;
    }
    if (!directory.fd.valid()) {
        reply(exchange, Reply::path_not_found);
        return;
    }
    const std::uint32_t size = wire::get(request, vxt::field::data_size);
    if (!room_for(service, decision, exchange, directory, name, size)) {
        return;
    }
    platform::TargetFile file = open_incoming(std::move(directory), path.name);
    if (!file.is_open()) {
        reply(exchange, Reply::access_denied);
        return;
    }
    if (!reply(exchange, Reply::accepted)) {
        return;
    }
    std::uint32_t received = 0;
    const bool whole = receive_into(service.limits, exchange.connection, file, size, received);
    exchange.answer.bytes = received;
    if (!whole) {
        // The client has had its reply: data that could not be written (a
        // full disk, most often) shows in the answer's status alone.
        const bool unwritten = file.error() != 0;
        if (unwritten) {
            exchange.answer.status = status_of(Reply::disk_full);
        }
        service.log("upload " + name + (unwritten ? " not written" : " broken off") + " after " +
                    std::to_string(received) + " bytes");
        return;
    }
    file.stamp(wire::get(request, vxt::field::file_date),
               wire::get(request, vxt::field::file_time));
    if (file.commit().error != 0) {
        service.log("upload " + name + " could not be put in place");
        return;
    }
    journal(service, exchange,
            "IN  " + name + " " + std::to_string(received) + " bytes from " + client_of(request));
    service.log("upload " + name + ": " + std::to_string(received) + " bytes");
}

// A transfer the caller does not allow is refused before its path is looked at.
bool allowed(const VxtService& service, Exchange& exchange, const vxt::VXT_REQ& request,
             const std::string& transfer, bool may) {
    if (!may) {
        refuse(service, exchange,
               transfer + " of " + std::string(wire::get(request, vxt::field::remote_path)),
               "not allowed", Reply::unauthorized);
    }
    return may;
}

}  // namespace

std::optional<vxt::VXT_REQ> read_vxt_request(ClientConnection& connection) {
    vxt::VXT_REQ request;
    if (!receive_request(connection, request.bytes)) {
        return std::nullopt;
    }
    return request;
}

Answer answer_vxt(const VxtService& service, const Decision& decision, ClientConnection& connection,
                  const vxt::VXT_REQ& request) {
    Exchange exchange{connection, {}};
    switch (wire::get(request, vxt::field::command)) {
        case vxt::SESSION_QUERY_REQUEST:
            service.log("session query from " +
                        std::string(wire::get(request, vxt::field::client_host)));
            send_report(exchange, decision.report ? *decision.report
                                                  : service.journal.report(service.sessions_title));
            break;
        case vxt::SERVER_REQUEST:
            service.log("server request");
            send_report(exchange, decision.report ? *decision.report
                                                  : service.journal.report(service.status_title));
            break;
        case vxt::DOWNLOAD_REQUEST:
            if (allowed(service, exchange, request, "download", decision.may_download)) {
                download(service, decision.root, exchange, request);
            }
            break;
        case vxt::UPLOAD_REQUEST:
            if (allowed(service, exchange, request, "upload", decision.may_upload)) {
                upload(service, decision, exchange, request);
            }
            break;
        default:
            reply(exchange, Reply::not_supported);
            break;
    }
    return exchange.answer;
}

}  // namespace server

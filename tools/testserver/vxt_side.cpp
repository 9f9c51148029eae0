// The VXT side: session query, download, upload and the server request.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "core/common/stream_limits.h"
#include "core/vxt/vxt_req.h"
#include "platform/full_io.h"
#include "platform/packed_time.h"
#include "platform/source_file.h"
#include "tools/testserver/server.h"

namespace testserver {
namespace {

// Refusals carry the file system's own codes.
constexpr std::uint16_t STATUS_NOT_FOUND = platform::ERROR_FILE_NOT_FOUND;
constexpr std::uint16_t STATUS_PATH_NOT_FOUND = platform::ERROR_PATH_NOT_FOUND;
constexpr std::uint16_t STATUS_ACCESS_DENIED = platform::ERROR_ACCESS_DENIED;
// A download goes out in pieces, and its pace is judged after each: large
// ones while the reader keeps up; once a piece takes a quarter of the window,
// small ones until a whole window has passed without such a piece, so that a
// slow reader is judged about once a window and a fast one pays nothing.
constexpr std::size_t LARGEST_PIECE = std::size_t{256} * 1024;
constexpr std::size_t SMALLEST_PIECE = std::size_t{8} * 1024;

std::string text_report(const Context& context, const std::string& title) {
    return context.journal.report(title + " at " + context.settings.address);
}

// The answer is a whole record of the same layout as the request. A refusal leaves size, date and
// time at 0; otherwise the size announces how many bytes follow.
bool reply(ClientConnection& connection, std::uint16_t status, std::uint32_t size = 0,
           std::uint16_t date = 0, std::uint16_t time = 0) {
    vxt::VXT_REQ answer;
    wire::set(answer, vxt::field::status, status);
    wire::set(answer, vxt::field::data_size, size);
    wire::set(answer, vxt::field::file_date, date);
    wire::set(answer, vxt::field::file_time, time);
    return send_whole(connection, answer.bytes);
}

// The text follows only if its header went out, and its length is what the header announced.
void send_report(ClientConnection& connection, const std::string& report) {
    if (reply(connection, 0, static_cast<std::uint32_t>(report.size()))) {
        send_whole(connection, report);
    }
}

// Settles every refusal before the reply with status 0. After that the client takes what arrives
// as file data, so a failure can only end the stream short of the announced size.
void download(Context& context, ClientConnection& connection, const vxt::VXT_REQ& request) {
    const std::string name(wire::get(request, vxt::field::remote_path));
    const RequestPath path = check_request_path(name);
    // Only a regular file is served: a FIFO could hold this thread for ever.
    const platform::SourceFile source =
        path.refused ? platform::SourceFile{} : platform::open_source_beneath(context.root, name);
    // A refused path was never opened and carries no useful error, hence the separate test. A link
    // that leads out gets the same answer as a path holding "..".
    if (path.refused || leads_out(source.error)) {
        log(context, "download of " + name + " refused: outside the root");
        reply(connection, vxt::ERROR_UNAUTHORIZED_ACCESS);
        return;
    }
    // The reply announces the size in 32 bits; this limit is what keeps the cast below from losing
    // any of it.
    if (!source.fd.valid() || source.size > common::LARGEST_ANNOUNCED_SIZE) {
        log(context, "download of " + name + " refused: not a regular file of under 4 GiB");
        // A kind still unknown is reported as not found. Something that was recognised but is not
        // served, such as a file too large to announce, is reported as access denied.
        reply(connection,
              source.kind == platform::FileKind::unknown ? STATUS_NOT_FOUND : STATUS_ACCESS_DENIED);
        return;
    }
    platform::FDATE date = 0;
    platform::FTIME time = 0;
    platform::time_to_packed(source.modified, date, time);
    const auto size = static_cast<std::uint32_t>(source.size);
    if (!reply(connection, 0, size, date, time)) {
        return;
    }
    // A send that moves nothing for a whole window fails: that stream is
    // below any minimum already, and must not wait out the idle limit.
    set_idle_limit(connection,
                   std::min(context.settings.idle_limit_ms, context.settings.stream_window_ms));
    using Clock = std::chrono::steady_clock;
    const Clock::duration window = std::chrono::milliseconds(context.settings.stream_window_ms);
    // Set one window back, so that the download starts as if no slow piece had been seen lately.
    Clock::time_point last_slow = Clock::now() - window;
    std::size_t piece = LARGEST_PIECE;
    std::size_t sent = 0;
    StreamPace pace(context.settings);
    // Bounded by the announced size, so bytes appended to the file meanwhile are not sent. An
    // empty file skips the loop and is still journaled, with 0 bytes.
    while (sent < size) {
        const Clock::time_point started = Clock::now();
        // The last piece is cut to what is left: 300 KiB go out as 256 KiB and then 44 KiB.
        const platform::StreamResult step =
            send_file_range(connection, source, sent, std::min<std::size_t>(piece, size - sent));
        // Added before the step is judged, so that the journal and the log also count the part of
        // a piece that failed midway.
        sent += step.sent;
        if (step.end != platform::StreamEnd::complete || !pace.moved(step.sent)) {
            break;
        }
        const Clock::time_point now = Clock::now();
        // With the default window of 10 s a piece is slow above 2.5 s. For 256 KiB that is a rate
        // below 102.4 KiB/s, just the default minimum of 1 MiB per window.
        if ((now - started) * 4 > window) {
            piece = SMALLEST_PIECE;
            last_slow = now;
        } else if (now - last_slow > window) {
            // Growth does not touch last_slow, so once a window has passed each further quick
            // piece doubles the size: 8 KiB is back at 256 KiB after five. One slow piece drops it
            // straight to the smallest again.
            piece = std::min(piece * 2, LARGEST_PIECE);
        }
    }
    // Reached however the loop ended, so a download broken off is journaled too, with the bytes
    // that really went out.
    context.journal.add("OUT " + name + " " + std::to_string(sent) + " bytes to " +
                        std::string(wire::get(request, vxt::field::client_host)) + " (" +
                        std::string(wire::get(request, vxt::field::user)) + ")");
    log(context, "download " + name + ": " + std::to_string(sent) + " bytes");
}

// Refuses in order of path, name length, directory and target, then replies with status 0 and
// takes the data. That reply is the only one the client gets, so it must come after the last check
// that can refuse.
void upload(Context& context, ClientConnection& connection, const vxt::VXT_REQ& request) {
    const std::string name(wire::get(request, vxt::field::remote_path));
    const RequestPath path = check_request_path(name);
    if (path.refused) {
        log(context, "upload of " + name + " refused: outside the root");
        reply(connection, vxt::ERROR_UNAUTHORIZED_ACCESS);
        return;
    }
    if (path.name_too_long) {
        log(context, "upload of " + name + " refused: name too long");
        reply(connection, platform::ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    // Opens only the directory, since the target itself need not exist yet.
    platform::Directory directory = platform::open_directory_beneath(context.root, path.directory);
    // Must come before the plain validity test, or a directory link leading out would be answered
    // as a missing path. The existing target is looked up only in a directory that did open.
    if (leads_out(directory.error) ||
        (directory.fd.valid() && platform::names_other_than_file(directory, path.name))) {
        log(context, "upload of " + name + " refused: outside the root or not a file");
        reply(connection, vxt::ERROR_UNAUTHORIZED_ACCESS);
        return;
    }
    // What remains here are failures that do not lead out, such as a directory that does not
    // exist.
    if (!directory.fd.valid()) {
        reply(connection, STATUS_PATH_NOT_FOUND);
        return;
    }
    platform::TargetFile file = open_incoming(std::move(directory), path.name);
    if (!file.is_open()) {
        reply(connection, STATUS_ACCESS_DENIED);
        return;
    }
    // If the go-ahead cannot be sent, the new file is given up without commit() and an existing
    // target stays.
    if (!reply(connection, 0)) {
        return;
    }
    std::uint32_t received = 0;
    if (!receive_into(context, connection, file, wire::get(request, vxt::field::data_size),
                      received)) {
        log(context, "upload " + name + " broken off after " + std::to_string(received) + " bytes");
        return;
    }
    file.stamp(wire::get(request, vxt::field::file_date),
               wire::get(request, vxt::field::file_time));
    // The client has had its status 0 already, so this failure shows only in the log, and no
    // journal line is added.
    if (file.commit().error != 0) {
        log(context, "upload " + name + " could not be put in place");
        return;
    }
    // Unlike a download, an upload is journaled only once it is whole and in place.
    context.journal.add("IN  " + name + " " + std::to_string(received) + " bytes from " +
                        std::string(wire::get(request, vxt::field::client_host)) + " (" +
                        std::string(wire::get(request, vxt::field::user)) + ")");
    log(context, "upload " + name + ": " + std::to_string(received) + " bytes");
}

}  // namespace

// Reads one fixed-size record and serves that single request. When the record does not arrive in
// time or in full, nothing is sent back.
void serve_vxt(Context& context, ClientConnection& connection) {
    vxt::VXT_REQ request;
    if (!receive_request(connection, request.bytes)) {
        return;
    }
    switch (wire::get(request, vxt::field::command)) {
        case vxt::SESSION_QUERY_REQUEST:
            log(context,
                "session query from " + std::string(wire::get(request, vxt::field::client_host)));
            send_report(connection, text_report(context, "VXT test server sessions"));
            break;
        // Draws on the same journal as the session query; the two reports differ only in their
        // title.
        case vxt::SERVER_REQUEST:
            log(context, "server request");
            send_report(connection, text_report(context, "VXT test server status"));
            break;
        case vxt::DOWNLOAD_REQUEST:
            download(context, connection, request);
            break;
        case vxt::UPLOAD_REQUEST:
            upload(context, connection, request);
            break;
        default:
            reply(connection, vxt::STATUS_NOT_SUPPORTED);
            break;
    }
}

}  // namespace testserver

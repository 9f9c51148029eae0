// The V side: file offers into the inbox, messages, and the status query.
#include <string>
#include <utility>

#include "core/common/path_text.h"
#include "core/peer/peer_records.h"
#include "core/server/client_connection.h"
#include "core/server/incoming.h"
#include "core/server/request_path.h"
#include "tools/testserver/server.h"

namespace testserver {
namespace {

// Answers one request per connection: a fixed-size record is read, its type picks the handler, and
// the handler replies. A file offer is acknowledged first and its data read afterwards. Files and
// messages are entered in the journal of the Context, from which the status query draws its
// report. Connections are served on threads of their own, so handlers may run at the same time on
// that one Context.
constexpr std::uint16_t STATUS_REJECTED = 5;
constexpr std::uint16_t STATUS_UNKNOWN_REQUEST = 1;

// Sends only the first PEER_ACK_SIZE bytes of the reply, where answer_status sends the whole
// record. Size and name are filled in only when a file offer is accepted.
bool acknowledge(server::ClientConnection& connection, std::uint16_t status, std::uint32_t size = 0,
                 const std::string& name = {}) {
    peer::PeerReply reply;
    wire::set(reply, peer::reply::file_size, size);
    wire::set(reply, peer::reply::file_name, name);
    wire::set(reply, peer::reply::status, status);
    return server::send_whole(connection, std::span(reply.bytes).first(peer::PEER_ACK_SIZE));
}

// Up to the acknowledgement a failure is answered with a status; after it the client has had its
// reply, so a failure is only logged.
void receive_file(Context& context, server::ClientConnection& connection,
                  const peer::PeerRequest& request) {
    // The offered name reduced to its last component.
    const std::string name(common::last_component(wire::get(request, peer::file_offer::file_name)));
    const server::RequestPath path = server::check_request_path(name);
    platform::Directory inbox;
    if (!path.refused && !path.name_too_long) {
        inbox = platform::open_directory_beneath(context.inbox, "");
    }
    // A refused or overlong name left inbox unopened, so it ends here along with an inbox that
    // could not be opened. Validity is tested first, so the name is looked up only in an open
    // directory.
    if (!inbox.fd.valid() || platform::names_other_than_file(inbox, path.name)) {
        log(context, "file offer " + std::string(wire::get(request, peer::file_offer::file_name)) +
                         " refused");
        acknowledge(connection,
                    path.name_too_long ? platform::ERROR_FILENAME_EXCED_RANGE : STATUS_REJECTED);
        return;
    }
    const std::uint32_t expected = wire::get(request, peer::file_offer::file_size);
    platform::TargetFile file = server::open_incoming(std::move(inbox), path.name);
    if (!file.is_open()) {
        acknowledge(connection, STATUS_REJECTED);
        return;
    }
    // The file is already open at this point, so the client is not told to go ahead when there is
    // nowhere to write.
    if (!acknowledge(connection, 0, expected, name)) {
        return;
    }
    std::uint32_t received = 0;
    if (!server::receive_into(context.settings.limits, connection, file, expected, received)) {
        log(context, "file " + name + " broken off after " + std::to_string(received) + " bytes");
        return;
    }
    file.stamp(wire::get(request, peer::file_offer::file_date),
               wire::get(request, peer::file_offer::file_time));
    if (file.commit().error != 0) {
        log(context, "file " + name + " could not be put in place");
        return;
    }
    const std::string user(wire::get(request, peer::request::user_name));
    // Entered only after the commit, so a transfer that broke off does not appear in the status
    // report.
    context.journal.add("FILE " + name + " " + std::to_string(received) + " bytes from " + user);
    log(context, "file " + name + ": " + std::to_string(received) + " bytes from " + user);
}

void receive_message(Context& context, server::ClientConnection& connection,
                     const peer::PeerRequest& request) {
    const std::string user(wire::get(request, peer::request::user_name));
    const std::string text(wire::get(request, peer::message::message_text));
    // Recorded before the reply goes out, so the entry stands even if the acknowledgement cannot
    // be sent.
    context.journal.add("MSG  from " + user + ": " + text);
    log(context, "message from " + user + ": " + text);
    acknowledge(connection, 0);
}

void answer_status(Context& context, server::ClientConnection& connection) {
    const std::string report =
        context.journal.report("V test server at " + context.settings.address);
    peer::PeerReply reply;
    wire::set(reply, peer::reply::status, 0);
    wire::set(reply, peer::reply::report, report);  // cut to the field: 1023 characters and a zero
    server::send_whole(connection, reply.bytes);
    log(context, "status query");
}

}  // namespace

void serve_peer(Context& context, server::ClientConnection& connection) {
    peer::PeerRequest request;
    // A request that does not arrive whole is dropped without a reply.
    if (!server::receive_request(connection, request.bytes)) {
        return;
    }
    switch (wire::get(request, peer::request::type)) {
        case peer::PEER_FILE:
            receive_file(context, connection, request);
            break;
        case peer::PEER_MESSAGE:
            receive_message(context, connection, request);
            break;
        case peer::PEER_STATUS_QUERY:
            answer_status(context, connection);
            break;
        default:
            acknowledge(connection, STATUS_UNKNOWN_REQUEST);
            break;
    }
}

}  // namespace testserver

// The pre-login process: one per connection, started fresh by the monitor.
// It takes the TLS certificate and key from the monitor, drops for good to
// an identity that can open nothing of the service's, and only then looks
// at the client's bytes: the handshake, the request within its limits, the
// credentials split for the monitor. Under TLS it relays the plaintext
// between the client and the session.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/server/client_connection.h"
#include "core/server/journal.h"
#include "core/server/statuses.h"
#include "core/server/vxt_service.h"
#include "platform/base64.h"
#include "platform/full_io.h"
#include "platform/password_hash.h"
#include "platform/server_process.h"
#include "platform/server_socket.h"
#include "platform/signal_watch.h"
#include "platform/tls_server.h"
#include "servers/vxt-server/channel.h"
#include "servers/vxt-server/processes.h"

namespace vxt_server {
namespace {

using Clock = std::chrono::steady_clock;

// The monitor answers at once; this only bounds a monitor that hangs.
constexpr int MONITOR_LIMIT_MS = 60'000;
// The TLS byte a handshake's first record begins with; a VXT request's
// first byte is its command's low byte, never this.
constexpr std::uint8_t TLS_HANDSHAKE = 22;

struct Setup {
    PreloginSetup settings;
    platform::TlsServerContext tls;
};

// The setup and the TLS context made from the PEM texts, which are wiped.
std::optional<Setup> receive_setup(const platform::Socket& channel) {
    const Received first = receive(channel, MONITOR_LIMIT_MS);
    std::optional<PreloginSetup> settings = decode_prelogin_setup(first.message);
    if (!settings) {
        return std::nullopt;
    }
    Setup setup{*settings, platform::TlsServerContext()};
    if (settings->certificate_size == 0) {
        return setup;
    }
    std::optional<std::string> certificate =
        receive_payload(channel, settings->certificate_size, MONITOR_LIMIT_MS);
    std::optional<std::string> key = receive_payload(channel, settings->key_size, MONITOR_LIMIT_MS);
    if (certificate && key) {
        setup.tls = platform::load_tls_server_pem(*certificate, *key).context;
    }
    if (key) {
        platform::wipe_secret(*key);
    }
    if (!setup.tls.valid()) {
        return std::nullopt;
    }
    return setup;
}

// The login the request asks for: the credentials' Base64 split at its
// first colon, and nothing of them left in the request.
Login login_of(vxt::VXT_REQ& request, const server::Opened& opened) {
    Login login;
    login.command = wire::get(request, vxt::field::command);
    login.transport = opened.tls_protocol.empty() ? Transport::clear : Transport::tls;
    login.tls_protocol = opened.tls_protocol;
    login.record_user = std::string(wire::get(request, vxt::field::user));
    login.path = std::string(wire::get(request, vxt::field::remote_path));
    const std::string_view credentials = wire::get(request, vxt::field::credentials);
    if (std::optional<std::vector<std::uint8_t>> text = platform::base64_decode(credentials)) {
        const auto colon = std::ranges::find(*text, ':');
        login.has_credentials = colon != text->end();
        if (login.has_credentials) {
            login.login_user.assign(text->begin(), colon);
            login.password.assign(colon + 1, text->end());
        }
        wipe(*text);
    }
    const wire::Field& field = vxt::field::credentials.field;
    wipe(std::span(request.bytes).subspan(field.offset, field.width));
    login.request = request;
    return login;
}

// The 665 record, as every refused login gets it.
void refuse(server::ClientConnection& connection) {
    vxt::VXT_REQ answer;
    wire::set(answer, vxt::field::status, server::status_of(server::Reply::unauthorized));
    server::send_whole(connection, answer.bytes);
}

// Sends the report the monitor made, as the answer to the query.
void answer_report(const PreloginSetup& setup, server::ClientConnection& connection,
                   const vxt::VXT_REQ& request, std::string report) {
    server::Journal unused;
    const server::VxtService service{.limits = setup.limits,
                                     .journal = unused,
                                     .log = [](const std::string&) {},
                                     .sessions_title = {},
                                     .status_title = {}};
    const platform::Directory none;
    const server::Decision decision{.root = none,
                                    .may_download = false,
                                    .may_upload = false,
                                    .report = std::move(report),
                                    .max_upload = 0,
                                    .free_space_floor = 0,
                                    .free_space = {}};
    server::answer_vxt(service, decision, connection, request);
}

// Moves the plaintext between the client's TLS stream and the session's end
// until the session has closed, or nothing moves for the idle limit.
void relay(server::ClientConnection& connection, const platform::Socket& session, int idle_ms) {
    std::array<std::uint8_t, std::size_t{64} * 1024> buffer{};
    platform::Stream& client = connection.stream;
    bool client_open = true;
    for (;;) {
        std::array<platform::Watched, 2> watched{platform::watch_socket(client.socket()),
                                                 platform::watch_socket(session)};
        const bool pending = client_open && client.pending();
        const std::span<platform::Watched> entries =
            client_open ? std::span(watched) : std::span(watched).subspan(1);
        const platform::PollResult polled =
            platform::poll_descriptors(entries, pending ? 0 : idle_ms);
        if (polled.failed || (polled.ready == 0 && !pending)) {
            return;
        }
        if (pending || (client_open && watched[0].ready)) {
            const long count = client.receive_some(buffer);
            if (count <= 0) {
                // The client is done sending: the session sees its end.
                client_open = false;
                platform::shutdown_sending(session);
            } else if (platform::send_all(session,
                                          std::span(buffer).first(static_cast<std::size_t>(count)))
                           .end != platform::IoEnd::complete) {
                return;
            }
        }
        if (entries.back().ready) {
            const long count = platform::receive_some(session, buffer);
            if (count <= 0 ||
                !server::send_whole(connection,
                                    std::span(buffer).first(static_cast<std::size_t>(count)))) {
                return;
            }
        }
    }
}

}  // namespace

int run_prelogin() {
    const platform::Socket channel(CHANNEL_FD);
    platform::Socket client(CLIENT_FD);
    std::optional<Setup> setup = receive_setup(channel);
    if (!setup) {
        return PRELOGIN_SETUP_FAILED;
    }
    const PreloginSetup& settings = setup->settings;
    // Before the first byte of the client's is looked at.
    if (settings.change_identity) {
        const platform::IdentityDrop drop =
            platform::drop_identity(settings.preauth_user, settings.preauth_root);
        if (drop.outcome != platform::IdentityDrop::Outcome::dropped) {
            return PRELOGIN_SETUP_FAILED;
        }
    }
    const Clock::time_point opened_at = Clock::now();
    const platform::FirstByte first =
        platform::peek_first_byte(client, settings.limits.request_limit_ms);
    if (first.end != platform::FirstByte::End::byte) {
        return PRELOGIN_DONE;
    }
    const bool tls = first.byte == TLS_HANDSHAKE;
    if (tls && !setup->tls.valid()) {
        return PRELOGIN_HANDSHAKE_FAILED;
    }
    server::Limits limits = settings.limits;
    limits.request_limit_ms = std::max(
        1, limits.request_limit_ms -
               static_cast<int>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened_at)
                       .count()));
    const platform::TlsServerContext clear;
    server::Opened opened =
        server::open_connection(limits, tls ? setup->tls : clear, std::move(client));
    if (!opened.connection) {
        return PRELOGIN_HANDSHAKE_FAILED;
    }
    server::ClientConnection& connection = *opened.connection;
    std::optional<vxt::VXT_REQ> request = server::read_vxt_request(connection);
    if (!request) {
        server::close_connection(connection);
        return PRELOGIN_DONE;
    }
    const Clock::time_point arrived = Clock::now();
    if (!tls && settings.tls_only) {
        refuse(connection);
        server::close_connection(connection);
        return PRELOGIN_CLEAR_REFUSED;
    }
    Login login = login_of(*request, opened);
    Message message = encode(login);
    platform::wipe_secret(login.password);
    const bool sent = send(channel, message);
    wipe(message);
    if (!sent) {
        return PRELOGIN_DONE;
    }
    Received answer = receive(channel, MONITOR_LIMIT_MS, 1);
    const std::optional<Verdict> verdict = decode_verdict(answer.message);
    if (!verdict || verdict->outcome == Outcome::refuse) {
        // Every refusal at the same time after the request, whatever its reason.
        std::this_thread::sleep_until(arrived +
                                      std::chrono::milliseconds(settings.refusal_delay_ms));
        refuse(connection);
    } else if (verdict->outcome == Outcome::report) {
        std::optional<std::string> report =
            receive_payload(channel, verdict->report_size, MONITOR_LIMIT_MS);
        if (report) {
            answer_report(settings, connection, login.request, std::move(*report));
        }
    } else if (!tls) {
        // The session has the socket now: this copy goes without a word.
        return PRELOGIN_DONE;
    } else if (answer.fds.size() == 1) {
        const platform::Socket session(answer.fds[0].release());
        relay(connection, session, settings.limits.idle_limit_ms);
    }
    server::close_connection(connection);
    return PRELOGIN_DONE;
}

}  // namespace vxt_server

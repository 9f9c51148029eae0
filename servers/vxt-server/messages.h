// The messages between the server's processes: records of their own, each a
// fixed layout of little-endian fields (core/wire) that begins with its kind,
// written and read here and nowhere else. A record that is not exactly its
// kind's size, or whose texts do not fit their fields, is refused whole.
//
// monitor -> pre-login: PreloginSetup, then the certificate and key as
//     payload chunks; later a Verdict (with the relay's end under TLS, and
//     the report as payload chunks when one is given).
// pre-login -> monitor: Login.
// monitor -> session: SessionStart, with the client's socket or the relay's end.
// session -> monitor: SessionEnd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/server/limits.h"
#include "core/vxt/vxt_req.h"

namespace vxt_server {

using Message = std::vector<std::uint8_t>;

enum class MessageKind : std::uint16_t {
    prelogin_setup = 1,
    payload = 2,
    login = 3,
    verdict = 4,
    session_start = 5,
    session_end = 6,
};

// The kind a message says it is; none when it is too short to say.
std::optional<MessageKind> kind_of(std::span<const std::uint8_t> message);

// What the pre-login process needs before it drops its identity.
struct PreloginSetup {
    bool tls_only = false;
    bool change_identity = false;  // false: it runs on as the caller
    server::Limits limits;
    std::string preauth_user;
    std::string preauth_root;
    std::uint32_t certificate_size = 0;  // the PEM texts that follow as payload
    std::uint32_t key_size = 0;
    // A refused login is answered this long after its request arrived.
    std::uint32_t refusal_delay_ms = 2000;
};
Message encode(const PreloginSetup& setup);
std::optional<PreloginSetup> decode_prelogin_setup(std::span<const std::uint8_t> message);

// The largest text the payload chunks carry in all: a certificate chain and
// its key, or a report of the journal's kept sessions.
inline constexpr std::size_t MAX_PAYLOAD = std::size_t{4} << 20;

// text cut into chunk messages that each fit one message.
std::vector<Message> payload_chunks(std::string_view text);
// A chunk's bytes; none when the message is no chunk.
std::optional<std::span<const std::uint8_t>> chunk_bytes(std::span<const std::uint8_t> message);

enum class Transport : std::uint8_t { clear = 0, tls = 1 };

// What the pre-login process read from the client, as far as the decision
// needs it, and the request for the session with its credentials wiped.
struct Login {
    std::uint16_t command = 0;
    Transport transport = Transport::clear;
    std::string tls_protocol;  // "TLSv1.3"; empty in the clear
    std::string record_user;   // the request's user field
    bool has_credentials = false;
    std::string login_user;  // the credentials' user
    std::string password;    // wiped by its owner once used
    std::string path;
    vxt::VXT_REQ request;  // credentials zeroed
};
// The message holds the password: its owner wipes it once sent.
Message encode(const Login& login);
std::optional<Login> decode_login(std::span<const std::uint8_t> message);

// Whether the login's command, user field and path are those of the request
// it carries: the monitor decides and logs on the fields, the session serves
// the request, so a pre-login process must not make the two differ.
bool agrees_with_request(const Login& login);

// The monitor's answer to a Login.
enum class Outcome : std::uint8_t {
    refuse = 0,  // 665 at the refusal's time
    report = 1,  // a report follows as payload chunks: the pre-login process sends it
    serve = 2,   // a session serves: in the clear it has the socket, under TLS the
                 // relay's end comes with this message
};
struct Verdict {
    Outcome outcome = Outcome::refuse;
    std::uint32_t report_size = 0;
};
Message encode(const Verdict& verdict);
std::optional<Verdict> decode_verdict(std::span<const std::uint8_t> message);

struct SessionStart {
    bool may_download = false;
    bool may_upload = false;
    bool change_identity = false;
    std::uint16_t umask = 022;
    server::Limits limits;
    std::uint64_t max_upload = 0;
    std::uint64_t free_space_floor = 0;
    std::string data_user;
    std::string root;  // the user's own directory
    vxt::VXT_REQ request;
};
Message encode(const SessionStart& start);
std::optional<SessionStart> decode_session_start(std::span<const std::uint8_t> message);

struct SessionEnd {
    std::uint16_t status = 0;
    std::uint64_t bytes = 0;
    std::string journal_line;  // empty when nothing moved
};
Message encode(const SessionEnd& end);
std::optional<SessionEnd> decode_session_end(std::span<const std::uint8_t> message);

// Overwrites bytes where the compiler may not leave them out: a message
// that held a password, once sent or read.
void wipe(std::span<std::uint8_t> bytes);

}  // namespace vxt_server

// The monitor: the listener. It reads the configuration, the users file and
// the TLS files, keeps the journal and the penalty table, accepts, and hands
// each connection to a pre-login process of its own; it decides the login
// that process reports and starts the session. It never reads a client's byte.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/server/journal.h"
#include "core/vxt/vxt_req.h"
#include "core/wire/dotted.h"
#include "platform/descriptor_passing.h"
#include "platform/password_hash.h"
#include "platform/server_process.h"
#include "platform/server_socket.h"
#include "platform/signal_watch.h"
#include "servers/vxt-server/channel.h"
#include "servers/vxt-server/log_lines.h"
#include "servers/vxt-server/penalties.h"
#include "servers/vxt-server/processes.h"
#include "servers/vxt-server/server_files.h"

namespace vxt_server {
namespace {

using Clock = std::chrono::steady_clock;

// SIGTERM: the sessions under way have this long to end.
constexpr auto DRAIN_LIMIT = std::chrono::seconds(30);
// The pre-login process's handshake and request come within the request
// limit; this is the margin for its start.
constexpr int START_MARGIN_MS = 10'000;
constexpr std::string_view ANONYMOUS = "anonymous";
// Password checks at once: each yescrypt check holds its own 16 MiB or so,
// so that many logins at once would otherwise cost their sum.
constexpr std::ptrdiff_t CHECKS_AT_ONCE = 4;
// How long a connection past the limits waits for a place.
constexpr auto PLACE_WAIT = std::chrono::seconds(1);

// What a start or a reread has read, for the connections accepted after it.
struct Loaded {
    // Filled once and then shared as const, so threads can read it without a lock. A reread makes
    // a new Loaded and does not change this one.
    Settings settings;
    Users users;
    std::string cert_pem;
    std::string key_pem;
};

// The part of the settings the penalty table works by, used both at the start and on a reread so
// that the two cannot drift apart.
PenaltyRules rules_of(const Settings& settings) {
    return {.per_pair = settings.penalty_per_pair,
            .per_address = settings.penalty_per_address,
            .window = settings.penalty_window,
            .duration = settings.penalty_duration};
}

// The decision on one login.
struct LoginDecision {
    Outcome outcome = Outcome::refuse;
    // Set whenever outcome is refuse and empty otherwise: serve dereferences it without a check
    // for its log line. Build refusals through refusal(), which asks for a reason.
    std::optional<RefusalReason> reason;
    std::string user;  // as the log names it
    // Filled in for Outcome::serve only, and passed on to the session as the directory it works
    // in.
    std::string root;
    bool may_upload = false;
};

// State shared by the listening thread and the connections' threads. The counts, the penalty
// table, the child list and the current Loaded are touched under mutex_, held briefly and not
// across a password check or a child's run. A connection's thread calls enter, then serve, then
// leave, and leave only if enter gave it a place.
class Monitor {
  public:
    Monitor(std::shared_ptr<const Loaded> loaded, bool change_identity)
        : loaded_(std::move(loaded)),
          change_identity_(change_identity),
          penalties_(rules_of(loaded_->settings)) {}

    void log(const std::string& line) {
        // A lock of its own, so that a slow write to standard error does not hold up the counts
        // under mutex_. It keeps lines from different threads whole.
        std::lock_guard lock(log_mutex_);
        std::fprintf(stderr, "vxt-server: %s\n", line.c_str());
        std::fflush(stderr);
    }

    std::shared_ptr<const Loaded> loaded() {
        // The lock covers only the copying of the pointer. The caller then owns a share and goes
        // on reading the same settings, users and keys even if a reread replaces them meanwhile.
        std::lock_guard lock(mutex_);
        return loaded_;
    }
    void replace(std::shared_ptr<const Loaded> loaded) {
        std::lock_guard lock(mutex_);
        // The rules are read before the pointer is moved from on the next line. Both change under
        // one lock, so a thread does not see new settings with old penalty rules. Failures already
        // recorded stay in the table.
        penalties_.set_rules(rules_of(loaded->settings));
        loaded_ = std::move(loaded);
    }

    // Takes a place for a connection from address, waiting a moment for one
    // when the limits are full (a client that reconnects at once may come
    // before its last connection has given its place back); false when none
    // comes, when as many wait already as may be served, or once stopping.
    bool enter(platform::Ipv4Address address, const Settings& settings) {
        // Gives out two limits at once. With max_per_address 2, a third connection from one
        // address waits although max_connections is far off, and gets its place when either of the
        // others leaves.
        std::unique_lock lock(mutex_);
        const auto free_place = [&] {
            const auto held = per_address_.find(address);
            // Stopping counts as a free place only to end the wait at once; the check after the
            // wait then turns the thread away.
            return stopping_ ||
                   (active_ < settings.max_connections &&
                    (held == per_address_.end() || held->second < settings.max_per_address));
        };
        if (!free_place()) {
            // Bounds the waiting threads too, each of which holds a client's socket. With
            // max_connections 50, at most 50 are served and 50 wait; the next is turned down
            // without waiting.
            if (waiting_ >= settings.max_connections) {
                return false;
            }
            ++waiting_;
            // Releases the mutex while waiting and tests again on each wake, as another waiter may
            // have taken the place first. False means that the second passed with no place free.
            const bool placed = ended_.wait_for(lock, PLACE_WAIT, free_place);
            --waiting_;
            if (!placed) {
                return false;
            }
        }
        if (stopping_) {
            return false;
        }
        // Counted under the same lock as the test above, so two threads cannot both take the last
        // place. Each success here must be paid back by one leave with the same address.
        ++active_;
        ++per_address_[address];
        return true;
    }
    // No connection takes a place from now on.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // Wakes the threads waiting in enter, so that they leave now and not when their second is
        // up.
        ended_.notify_all();
    }
    void leave(platform::Ipv4Address address) {
        std::uint64_t unlogged = 0;
        {
            std::lock_guard lock(mutex_);
            --active_;
            // The entry goes with its last connection, so the map holds only addresses being
            // served and does not grow with each address ever seen.
            if (--per_address_[address] == 0) {
                per_address_.erase(address);
            }
            // Takes the count and resets it in one step, and clearing refusing_ lets the next
            // refusal be logged again. The count is kept in a local so that the log is written
            // after the lock is released.
            unlogged = std::exchange(unlogged_refusals_, 0);
            refusing_ = false;
        }
        // All and not one: waiters want different addresses, so a single wake could reach one that
        // still may not enter, and drained waits on the same condition.
        ended_.notify_all();
        if (unlogged > 0) {
            log(std::to_string(unlogged) + " more connections refused since: too many at once");
        }
    }
    // Whether a connection refused for want of a place is the one to log:
    // the first while no place has freed; the rest are counted, and their
    // number logged once one frees, so a flood cannot fill the log.
    bool log_refusal() {
        std::lock_guard lock(mutex_);
        // For example, of 41 refusals in a row the first is logged and 40 are counted; the next
        // leave logs \"40 more connections refused since\".
        if (refusing_) {
            ++unlogged_refusals_;
            return false;
        }
        refusing_ = true;
        return true;
    }
    // Waits until no connection is left or the time is up; true when none is.
    bool drained(Clock::time_point until) {
        std::unique_lock lock(mutex_);
        // Looks at served connections only, not at waiters. With none active it returns true at
        // once, and it may be called again with a later time.
        return ended_.wait_until(lock, until, [this] { return active_ == 0; });
    }

    // To be called right after a child starts, so that end_children can reach it; waited takes the
    // number out again once the child has been waited for.
    void started(int pid) {
        std::lock_guard lock(mutex_);
        children_.insert(pid);
    }
    void waited(int pid) {
        std::lock_guard lock(mutex_);
        children_.erase(pid);
    }
    void end_children() {
        // Only kills. Waiting for the children stays with the threads that started them, which
        // wake up, log the end and leave as usual.
        std::lock_guard lock(mutex_);
        for (const int pid : children_) {
            (void)platform::kill_child(pid);
        }
    }

    void serve(platform::Socket client, platform::PeerAddress peer);

  private:
    LoginDecision decide(const Loaded& loaded, const Login& login, platform::Ipv4Address address);
    std::string report(const Loaded& loaded, std::uint16_t command) const;
    void end_child(int pid, std::string_view what, const platform::PeerAddress& peer);
    // Starts the session for a decided login and waits for its end; the
    // status and bytes it reports, none when it ended without a word.
    std::optional<SessionEnd> run_session_for(const Loaded& loaded, const Login& login,
                                              const LoginDecision& decision,
                                              platform::Socket& client,
                                              const platform::Socket& prelogin,
                                              const platform::PeerAddress& peer);

    std::mutex mutex_;
    std::mutex log_mutex_;
    // Declared before penalties_ on purpose: members are initialised in this order, and the
    // constructor reads the rules through loaded_, its parameter having been moved from by then.
    std::shared_ptr<const Loaded> loaded_;
    bool change_identity_;
    server::Journal journal_;
    Penalties penalties_;
    int active_ = 0;
    int waiting_ = 0;
    bool stopping_ = false;
    bool refusing_ = false;  // a refusal for want of a place was logged
    std::uint64_t unlogged_refusals_ = 0;
    std::map<platform::Ipv4Address, int> per_address_;
    std::set<int> children_;
    // One condition for two kinds of waiter: enter waits for a place, drained for the last
    // connection to go. leave and stop notify it.
    std::condition_variable ended_;
    std::counting_semaphore<CHECKS_AT_ONCE> checks_{CHECKS_AT_ONCE};
};

std::string peer_text(const platform::PeerAddress& peer) {
    return wire::dotted_text(peer.address) + ":" + std::to_string(peer.port);
}

std::chrono::milliseconds elapsed(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
}

LoginDecision refusal(RefusalReason reason, std::string user) {
    return {Outcome::refuse, reason, std::move(user), {}, false};
}

LoginDecision Monitor::decide(const Loaded& loaded, const Login& login,
                              platform::Ipv4Address address) {
    // The checks run in a fixed order: reports, user, anonymous, penalties, clear transport, and
    // last the password, the costly one. Only a failure of that last step goes into the penalty
    // table, so being refused for a penalty or for the transport does not lengthen a penalty.
    const Settings& settings = loaded.settings;
    if (login.command != vxt::DOWNLOAD_REQUEST && login.command != vxt::UPLOAD_REQUEST) {
        // The reports go to anyone who asks: the query carries no credentials.
        return {Outcome::report, std::nullopt, login.record_user, {}, false};
    }
    const std::string user = login.has_credentials ? login.login_user : std::string(ANONYMOUS);
    // Without credentials the request is anonymous's, whether its user
    // field says so or is empty.
    const bool unnamed = !login.has_credentials && login.record_user.empty();
    // With credentials the two names must be equal, so an empty user field is a mismatch there.
    // Without them, an empty field or \"anonymous\" passes and any other name is refused. The log
    // gets the name in the user field, not the one in the credentials.
    if (login.record_user != user && !unnamed) {
        return refusal(RefusalReason::user_mismatch, login.record_user);
    }
    // Reached with or without credentials: a login as \"anonymous\" gets the anonymous directory
    // whatever password it gives, with no look at the users file or the penalties, and download
    // only.
    if (user == ANONYMOUS) {
        if (!settings.anonymous_root) {
            return refusal(RefusalReason::anonymous_off, user);
        }
        return {Outcome::serve, std::nullopt, user, *settings.anonymous_root, false};
    }
    const auto now = PenaltyClock::now();
    PenaltyRefusal penalty = PenaltyRefusal::none;
    {
        // The lock is held for the lookup alone. The password check below takes long and would
        // otherwise stop enter and leave for all other connections.
        std::lock_guard lock(mutex_);
        penalty = penalties_.refused(user, address, now);
    }
    if (penalty != PenaltyRefusal::none) {
        return refusal(penalty == PenaltyRefusal::pair ? RefusalReason::penalty_pair
                                                       : RefusalReason::penalty_address,
                       user);
    }
    // Comes before the password check, so a client on a network not listed for clear logins does
    // not learn whether its password was right.
    if (login.transport == Transport::clear && !in_networks(settings.clear_logins, address)) {
        return refusal(RefusalReason::clear_not_allowed, user);
    }
    // Points into loaded.users, which stays alive as serve holds its share of the Loaded until the
    // connection is over.
    const UserEntry* entry = find_user(loaded.users, user);
    std::optional<RefusalReason> failed;
    // The fifth login at a time waits here until one of four checks is done. The dummy check takes
    // a place as well, since it costs the same.
    checks_.acquire();
    if (entry == nullptr || is_locked(*entry)) {
        // The same cost as a real check: the time tells no reason apart.
        (void)platform::check_against_dummy(login.password);
        failed = entry == nullptr ? RefusalReason::unknown_user : RefusalReason::locked;
    } else if (!platform::password_matches(login.password, entry->hash)) {
        failed = RefusalReason::wrong_password;
    }
    checks_.release();
    if (failed) {
        // The time is read again, as the wait for a place and the check itself may have taken a
        // while since the first reading. Unknown and locked users count as failures just like a
        // wrong password.
        std::lock_guard lock(mutex_);
        penalties_.record_failure(user, address, PenaltyClock::now());
        return refusal(*failed, user);
    }
    // entry cannot be null here: a null one has set failed and returned above. A login that
    // succeeds leaves the penalty table as it is.
    return {Outcome::serve, std::nullopt, user, user_root(settings, user, entry->directory), true};
}

std::string Monitor::report(const Loaded& loaded, std::uint16_t command) const {
    // An empty text still goes out as Outcome::report with a size of 0 and no chunks, which is how
    // the pre-login process can tell an unknown command from a real report.
    if (command != vxt::SESSION_QUERY_REQUEST && command != vxt::SERVER_REQUEST) {
        return {};  // the pre-login process answers "not supported"
    }
    const std::string title =
        command == vxt::SESSION_QUERY_REQUEST ? "VXT server sessions" : "VXT server status";
    return loaded.settings.reports == Reports::full ? journal_.report(title)
                                                    : journal_.counts(title);
}

void Monitor::end_child(int pid, std::string_view what, const platform::PeerAddress& peer) {
    // Waits until the child has ended, so the thread stays here as long as the child runs. Close
    // the channel first: a child still waiting for a message on it would otherwise not learn that
    // none will come.
    const std::optional<platform::EndedChild> ended = platform::wait_for_child(pid);
    waited(pid);
    if (!ended) {
        return;
    }
    // A normal exit with status 0 is not logged. The two special codes mean something only for a
    // pre-login process, and what is compared as text, so callers must pass exactly \"pre-login
    // process\" for them to be recognised.
    if (ended->signalled) {
        log(std::string(what) + " of " + peer_text(peer) + " ended by signal " +
            std::to_string(ended->code));
    } else if (what == "pre-login process" && ended->code == PRELOGIN_CLEAR_REFUSED) {
        log("clear request from " + peer_text(peer) + " refused: tls-only");
    } else if (what == "pre-login process" && ended->code == PRELOGIN_HANDSHAKE_FAILED) {
        log("TLS handshake with " + peer_text(peer) + " failed");
    } else if (ended->code != 0) {
        log(std::string(what) + " of " + peer_text(peer) + " exited with status " +
            std::to_string(ended->code));
    }
}

// A started child and its end of the pair, or why not.
struct Started {
    platform::ChildProcess child;
    platform::Socket channel;
};
Started start_child(std::string_view mode, std::vector<int> keep) {
    // Packets and not a stream, so that one send arrives as one message, which the decoders' exact
    // size checks count on.
    platform::LocalPair pair = platform::local_pair(platform::LocalKind::packets);
    if (!pair.near_end.valid()) {
        return {{-1, "no socket pair"}, {}};
    }
    // The child's end of the channel goes first in the list, before descriptors the caller wants
    // kept, such as the client's socket for a pre-login process.
    keep.insert(keep.begin(), static_cast<int>(pair.far_end.descriptor()));
    const std::string args[] = {std::string(mode)};
    // The far end closes here with pair, after the child has its own. A child that dies then shows
    // up as a closed channel, and the monitor's receive does not hang on a copy of its own.
    return {platform::spawn_self(args, keep), std::move(pair.near_end)};
}

std::optional<SessionEnd> Monitor::run_session_for(const Loaded& loaded, const Login& login,
                                                   const LoginDecision& decision,
                                                   platform::Socket& client,
                                                   const platform::Socket& prelogin,
                                                   const platform::PeerAddress& peer) {
    const Settings& settings = loaded.settings;
    // Nothing is kept for the session beyond its channel: the client's socket or the relay's end
    // comes later, with the SessionStart.
    Started session = start_child(SESSION_MODE, {});
    if (!session.child.started()) {
        log("cannot start a session for " + peer_text(peer) + ": " + session.child.error);
        return std::nullopt;
    }
    started(session.child.pid);
    // The permissions, limits and directory come from the monitor's own decision and settings.
    // From the pre-login process only the request is passed on, which agrees_with_request has
    // compared with the fields decided on.
    const SessionStart start{.may_download = true,
                             .may_upload = decision.may_upload,
                             .change_identity = change_identity_,
                             .umask = static_cast<std::uint16_t>(settings.umask),
                             .limits = settings.limits,
                             .max_upload = settings.max_upload,
                             .free_space_floor = settings.free_space_floor,
                             .data_user = settings.data_user,
                             .root = decision.root,
                             .request = login.request};
    bool handed = false;
    if (login.transport == Transport::clear) {
        // The pre-login process lets its copy go; the session takes this one.
        const int socket[] = {static_cast<int>(client.descriptor())};
        // The verdict goes first, and the && stops at the first failure: if the pre-login process
        // cannot be told, the session gets no start message, and handed stays false.
        handed = send(prelogin, encode(Verdict{Outcome::serve, 0})) &&
                 send(session.channel, encode(start), socket);
    } else {
        // Under TLS the keys of the connection live in the pre-login process, so it stays and
        // passes the bytes through this stream: it gets the near end, the session the far one. The
        // monitor's own copies close at the end of this block, so that each side can notice the
        // other closing.
        platform::LocalPair relay = platform::local_pair(platform::LocalKind::stream);
        const int near_end[] = {static_cast<int>(relay.near_end.descriptor())};
        const int far_end[] = {static_cast<int>(relay.far_end.descriptor())};
        handed = relay.near_end.valid() &&
                 send(prelogin, encode(Verdict{Outcome::serve, 0}), near_end) &&
                 send(session.channel, encode(start), far_end);
    }
    // The monitor's copy has to go before the long wait below, or the client's connection would
    // stay open after the process serving it had closed its own.
    client.close();
    std::optional<SessionEnd> end;
    if (handed) {
        // No time limit is set here: the session keeps the limits it was given. At a shutdown
        // end_children kills it, the message is then empty, and the decoder returns none.
        end = decode_session_end(receive(session.channel, -1).message);
    }
    session.channel.close();
    end_child(session.child.pid, "session", peer);
    return end;
}

void Monitor::serve(platform::Socket client, platform::PeerAddress peer) {
    // One share for the whole connection, so that the login, the limits and the keys come from the
    // same reading of the files even if a reread happens in between.
    const std::shared_ptr<const Loaded> loaded = this->loaded();
    const Settings& settings = loaded->settings;
    // The child gets its own copy of the client's socket. The monitor keeps this one, to hand to a
    // session if the login is accepted in the clear.
    Started prelogin = start_child(PRELOGIN_MODE, {static_cast<int>(client.descriptor())});
    if (!prelogin.child.started()) {
        log("cannot start a pre-login process for " + peer_text(peer) + ": " +
            prelogin.child.error);
        return;
    }
    started(prelogin.child.pid);
    const PreloginSetup setup{
        .tls_only = settings.tls_only,
        .change_identity = change_identity_,
        .limits = settings.limits,
        .preauth_user = settings.preauth_user,
        .preauth_root = settings.preauth_root,
        .certificate_size = static_cast<std::uint32_t>(loaded->cert_pem.size()),
        .key_size = static_cast<std::uint32_t>(loaded->key_pem.size()),
        .refusal_delay_ms = static_cast<std::uint32_t>(settings.refusal_delay_ms)};
    // Sent in the order the receiver expects: the setup announces both sizes, then the certificate
    // and the key follow, with only those sizes to tell where one ends and the other begins.
    const bool set_up = send(prelogin.channel, encode(setup)) &&
                        send_payload(prelogin.channel, loaded->cert_pem) &&
                        send_payload(prelogin.channel, loaded->key_pem);
    Received got;
    if (set_up) {
        // With a request limit of 30000 ms the wait is at most 40000 ms. If the setup failed, got
        // stays empty, and decode_login refuses an empty message like any malformed one.
        got = receive(prelogin.channel, settings.limits.request_limit_ms + START_MARGIN_MS);
    }
    std::optional<Login> login = decode_login(got.message);
    // Done whether or not it decoded, since the raw message holds the password too. The login has
    // copies of its own by now, so nothing points into it.
    wipe(got.message);
    if (login && !agrees_with_request(*login)) {
        log("pre-login process of " + peer_text(peer) + " sent a login its request does not say");
        // Wiped before the reset, which would free the string with the password still in it. From
        // here the connection is handled like one that sent no login.
        platform::wipe_secret(login->password);
        login.reset();
    }
    if (!login) {
        client.close();
        prelogin.channel.close();
        end_child(prelogin.child.pid, "pre-login process", peer);
        return;
    }
    // The duration in the log starts once the login is here, so the handshake and the wait for the
    // request are not part of it.
    const auto began = Clock::now();
    // A view into login's own string, which facts carries on to the log lines below: login must
    // not be reset or its protocol changed before they are written.
    const std::string_view transport = login->transport == Transport::tls
                                           ? std::string_view(login->tls_protocol)
                                           : std::string_view("clear");
    const ClientFacts facts{peer.address, peer.port, transport};
    const LoginDecision decision = decide(*loaded, *login, peer.address);
    // The last use of the password was in decide. It is wiped before the branches, so it does not
    // sit in memory for the length of a session.
    platform::wipe_secret(login->password);
    if (decision.outcome == Outcome::refuse) {
        (void)send(prelogin.channel, encode(Verdict{Outcome::refuse, 0}));
        log(refused_login_line({.time = std::chrono::system_clock::now(),
                                .client = facts,
                                .user = decision.user,
                                .command = login->command,
                                .path = login->path,
                                .reason = *decision.reason}));
    } else if (decision.outcome == Outcome::report) {
        // Built once and kept, so that the size announced in the verdict, the bytes sent and the
        // figure in the log are those of the same text.
        const std::string text = report(*loaded, login->command);
        (void)(send(prelogin.channel,
                    encode(Verdict{Outcome::report, static_cast<std::uint32_t>(text.size())})) &&
               send_payload(prelogin.channel, text));
        log(session_line({.time = std::chrono::system_clock::now(),
                          .client = facts,
                          .user = login->record_user,
                          .command = login->command,
                          .path = login->path,
                          .bytes = text.size(),
                          .status = 0,
                          .duration = elapsed(began)}));
    } else {
        // Blocks for as long as the session runs. The pre-login process is still there meanwhile,
        // and under TLS relays the client's bytes.
        const std::optional<SessionEnd> end =
            run_session_for(*loaded, *login, decision, client, prelogin.channel, peer);
        if (end && !end->journal_line.empty()) {
            journal_.add(end->journal_line);
        }
        // Logged also when the session could not start or ended without a report: the bytes are
        // then 0 and the status is none, not a made-up number.
        log(session_line({.time = std::chrono::system_clock::now(),
                          .client = facts,
                          .user = decision.user,
                          .command = login->command,
                          .path = login->path,
                          .bytes = end ? end->bytes : 0,
                          .status = end ? std::optional(end->status) : std::nullopt,
                          .duration = elapsed(began)}));
    }
    // Both are closed before the wait in end_child. After a session the client's socket has been
    // closed already in run_session_for; this one matters for refusals and reports.
    client.close();
    prelogin.channel.close();
    end_child(prelogin.child.pid, "pre-login process", peer);
}

// What the files say now, or none with the errors logged.
std::shared_ptr<const Loaded> load(Monitor* monitor, std::string_view config_path) {
    // All or nothing: a single error gives null, and the caller keeps what it had or does not
    // start. The monitor is null on the first load, as it is built from the result, so errors then
    // go straight to standard error.
    ServerFiles files = load_server_files(config_path);
    if (!files.errors.empty()) {
        for (const std::string& error : files.errors) {
            if (monitor != nullptr) {
                monitor->log(error);
            } else {
                std::fprintf(stderr, "vxt-server: %s\n", error.c_str());
            }
        }
        return nullptr;
    }
    return std::make_shared<const Loaded>(Loaded{std::move(files.settings), std::move(files.users),
                                                 std::move(files.tls.cert_pem),
                                                 std::move(files.tls.key_pem)});
}

std::string listen_text(const Listen& listen) {
    return wire::dotted_text(listen.address) + ":" + std::to_string(listen.port);
}

}  // namespace

int run_monitor(std::string_view config_path) {
    std::shared_ptr<const Loaded> loaded = load(nullptr, config_path);
    if (!loaded) {
        return 1;
    }
    // Opened once, from the first reading. A reread replaces the settings but not these, so a
    // changed listen address takes effect only with a new start.
    std::vector<platform::Socket> listeners;
    for (const Listen& listen : loaded->settings.listen) {
        listeners.push_back(platform::listen_on(listen.address, listen.port));
        if (!listeners.back().valid()) {
            std::fprintf(stderr, "vxt-server: cannot listen on %s\n", listen_text(listen).c_str());
            return 1;
        }
    }
    platform::SignalWatch signals;
    if (!signals.valid()) {
        std::fprintf(stderr, "vxt-server: cannot watch for signals\n");
        return 1;
    }
    // Asked once and handed to each process, so all connections are treated alike for the life of
    // the monitor.
    const bool change_identity = platform::can_change_identity();
    // Shared with every connection's thread, which may still run when this
    // returns: the monitor ends with the last of them.
    const auto shared_monitor = std::make_shared<Monitor>(loaded, change_identity);
    Monitor& monitor = *shared_monitor;
    std::string listening;
    for (const Listen& listen : loaded->settings.listen) {
        listening += (listening.empty() ? "" : ", ") + listen_text(listen);
    }
    monitor.log("listening on " + listening + (loaded->cert_pem.empty() ? "" : ", TLS") +
                (change_identity ? ""
                                 : "; running as the caller, who cannot change identity: every "
                                   "process runs as the caller"));
    for (;;) {
        // Built anew each round, the signals first and the listeners after them in order, so that
        // listener i is entries[i + 1]. The indexes below depend on that.
        std::vector<platform::Watched> entries;
        entries.push_back({.descriptor = signals.descriptor()});
        for (const platform::Socket& listener : listeners) {
            entries.push_back(platform::watch_socket(listener));
        }
        const platform::PollResult polled = platform::poll_descriptors(entries, -1);
        if (polled.failed) {
            continue;
        }
        if (entries[0].ready) {
            const platform::SignalsSeen seen = signals.take();
            // Looked at before the hangup: when both came together, the server stops and does not
            // reread.
            if (seen.terminate || seen.interrupt) {
                break;
            }
            if (seen.hangup) {
                // Runs on the listening thread, so no connection is accepted while the files are
                // read. Connections under way keep the Loaded they began with.
                if (std::shared_ptr<const Loaded> reread = load(&monitor, config_path)) {
                    monitor.replace(std::move(reread));
                    monitor.log("configuration reread");
                } else {
                    monitor.log("configuration not reread: the old one stays");
                }
            }
        }
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            if (!entries[i + 1].ready) {
                continue;
            }
            platform::Socket client = platform::accept_connection(listeners[i]);
            // The address is needed for the limits, so it is read before a thread is made. A
            // client that is already gone has none, and its socket closes with this round of the
            // loop.
            const std::optional<platform::PeerAddress> peer =
                client.valid() ? platform::peer_address(client) : std::nullopt;
            if (!peer) {
                continue;
            }
            try {
                std::thread([m = shared_monitor, c = std::move(client), p = *peer]() mutable {
                    // The Loaded returned here is a temporary that lives until enter has returned,
                    // which keeps the settings in place during the wait. serve then fetches its
                    // own share, so a reread in between applies there.
                    if (!m->enter(p.address, m->loaded()->settings)) {
                        if (m->log_refusal()) {
                            m->log("connection from " + peer_text(p) +
                                   " refused: too many at once");
                        }
                        return;
                    }
                    m->serve(std::move(c), p);
                    m->leave(p.address);
                }).detach();
            } catch (const std::system_error&) {
                // No thread to be had (the system's task limit): the client's
                // socket closed with the thread's function, and the monitor goes on.
                monitor.log("connection from " + peer_text(*peer) + " refused: no thread for it");
            }
        }
    }
    // Closed first, so that new clients are turned away by the system; stop then deals with the
    // threads still waiting for a place.
    listeners.clear();
    monitor.stop();
    monitor.log("stopping: no new connections; the sessions under way have 30 s");
    if (!monitor.drained(Clock::now() + DRAIN_LIMIT)) {
        monitor.log("sessions still under way after 30 s: ended");
        // Killing the children ends the waits in serve, and the second call to drained gives those
        // threads up to 5 s to log and leave. The stop thus takes about 35 s at the longest,
        // whether or not all of them made it.
        monitor.end_children();
        monitor.drained(Clock::now() + std::chrono::seconds(5));
    }
    monitor.log("stopped");
    return 0;
}

}  // namespace vxt_server

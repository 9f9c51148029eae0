// vxt-server under faults and attacks: clients that vanish or stall at each
// step after their login, a flood of wrong passwords, killed processes,
// paths and rename races aimed at another user's files, and a disk that
// fills mid-upload. Each case ends only its own connection while the
// monitor serves the others. On 127.46.0.0/16.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base64.h"
#include "tests/support/posix/vxt_server_fixture.h"
#include "tests/support/scoped_environment.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t LARGE = std::size_t{16} << 20;
// The limits the stalled cases run under, and how long any of them may take
// to be dropped: far below the defaults (30 s), far above these.
const std::string SHORT_LIMITS = "request-limit 2s\nidle-limit 2s\nstream-window 1s\n";
constexpr auto DROPPED_WITHIN = std::chrono::seconds(9);

std::size_t count_of(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + word.size())) {
        ++count;
    }
    return count;
}

// The bytes a logged session moved for path, when its line is there.
std::optional<std::uint64_t> logged_bytes(const std::string& logged, const std::string& command,
                                          const std::string& path) {
    const std::regex line("command=" + command + " path=\"" + path + "\" bytes=([0-9]+) ");
    std::smatch found;
    if (!std::regex_search(logged, found, line)) {
        return std::nullopt;
    }
    return std::stoull(found[1]);
}

class VxtServerFaults : public VxtServer {
  protected:
    VxtServerFaults() { address_ = server_address("127.46"); }

    // The fixture's trees, ann's large file, and the server started.
    void start_with(const std::string& lines) {
        dir_.write("srv/users/ann/docs/large.bin", std::string(LARGE, 'x'));
        start(lines);
    }
    // The download every case is followed by: served whole.
    void expect_served() const {
        const Exchanged next = exchange(request(91, "docs/down.bin", "ann", ANN_RIGHT));
        ASSERT_EQ(next.reply.size(), VXT_RECORD + download_.size());
        EXPECT_EQ(std::string(next.reply.begin() + VXT_RECORD, next.reply.end()), download_);
    }
    // Once every connection has ended, the monitor has no child left.
    bool no_child_left() const {
        return eventually([&] { return children_of(server_->pid()).empty(); });
    }
    std::set<int> children_in(const std::string& mode) const {
        std::set<int> found;
        for (const auto& [pid, command] : children_of(server_->pid())) {
            if (command.find(mode) != std::string::npos) {
                found.insert(pid);
            }
        }
        return found;
    }
    // The files of ann's docs, by name.
    std::set<std::string> docs() const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry :
             fs::directory_iterator(dir_.path() / "srv/users/ann/docs")) {
            names.insert(entry.path().filename());
        }
        return names;
    }
};

// A clear connection to the server.
platform::Socket connected(const std::string& server) {
    platform::Socket socket = platform::create_stream_socket();
    EXPECT_EQ(platform::connect_socket(socket, to_address(server), 1235), 0);
    return socket;
}

// A client in the clear or through TLS, as one.
class Client {
  public:
    Client(const std::string& address, bool tls, const std::string& ca) {
        if (tls) {
            tls_ = std::make_unique<TlsClient>(address, 1235, TlsClientOptions{ca, address});
            EXPECT_TRUE(tls_->handshake_done()) << tls_->error();
        } else {
            clear_.emplace(connected(address));
        }
    }
    void send(std::span<const std::uint8_t> bytes) {
        if (tls_) {
            tls_->send(bytes);
        } else {
            clear_->send(bytes);
        }
    }
    void send(std::string_view text) {
        send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    Bytes read_exact(std::size_t count) {
        return tls_ ? tls_->read_exact(count) : clear_->read_exact(count);
    }
    Bytes read_to_end() { return tls_ ? tls_->read_to_end() : clear_->read_to_end(); }
    void reset() {
        if (tls_) {
            tls_->reset();
        } else {
            clear_->reset();
        }
    }

  private:
    std::optional<Connection> clear_;
    std::unique_ptr<TlsClient> tls_;
};

// A connection from source, a loopback address other than the test's.
platform::Socket connect_from(const std::string& source, const std::string& server) {
    platform::Socket socket = platform::create_stream_socket();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    EXPECT_EQ(::inet_pton(AF_INET, source.c_str(), &local.sin_addr), 1);
    EXPECT_EQ(::bind(static_cast<int>(socket.descriptor()),
                     reinterpret_cast<const sockaddr*>(&local), sizeof local),
              0);
    EXPECT_EQ(platform::connect_socket(socket, to_address(server), 1235), 0);
    return socket;
}
// What a request from source gets back, to the server's close.
Bytes exchange_from(const std::string& source, const std::string& server, const Bytes& bytes) {
    Connection connection(connect_from(source, server));
    connection.send(bytes);
    return connection.read_to_end();
}

// The resident memory of a process, in KiB.
long resident_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// A client that vanishes after its login, mid-upload or mid-download, in
// the clear or through TLS, ends only its own session: its processes end,
// a cut upload leaves nothing, the log has its line, and the next client
// is served.
TEST_F(VxtServerFaults, ResetsAfterTheLoginEndOnlyTheirSession) {
    start_with(tls_lines() + "clear-logins 127.0.0.0/8\n");
    constexpr std::uint32_t ANNOUNCED = 4'000'000;
    constexpr std::size_t SENT = 300'000;
    struct Case {
        const char* step;
        bool tls;
        std::uint16_t command;
        const char* path;
    };
    const Case cases[] = {
        {"mid-upload in the clear", false, 92, "docs/cut-clear.bin"},
        {"mid-upload through TLS", true, 92, "docs/cut-tls.bin"},
        {"mid-download through TLS", true, 91, "docs/large.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        Client client(address_, c.tls, certificates_.ca);
        const bool upload = c.command == 92;
        client.send(request(c.command, c.path, "ann", ANN_RIGHT, upload ? ANNOUNCED : 0));
        const Bytes reply = client.read_exact(VXT_RECORD);
        ASSERT_EQ(reply.size(), VXT_RECORD);
        EXPECT_EQ(reply[1318] | (reply[1319] << 8), 0);
        if (upload) {
            client.send(Bytes(SENT, 'u'));
        } else {
            EXPECT_EQ(client.read_exact(SENT).size(), SENT);
        }
        client.reset();
        expect_served();
        EXPECT_TRUE(no_child_left());
        const std::string command = upload ? "upload" : "download";
        EXPECT_TRUE(eventually([&] { return logged_bytes(log(), command, c.path).has_value(); }))
            << log();
        EXPECT_LT(logged_bytes(log(), command, c.path).value_or(0), upload ? ANNOUNCED : LARGE);
    }
    EXPECT_EQ(docs(), (std::set<std::string>{"down.bin", "large.bin"}));
    EXPECT_EQ(log().find("ended by signal"), std::string::npos) << log();
}

// Slow clients at every place, all at once: before the request (no byte,
// half a request, half a handshake, a handshake and no request) and after
// the login (a download nobody reads, an upload that stops), in the clear
// and through TLS. Another client is served while they wait, and each is
// dropped within its limit; a stalled upload leaves nothing.
TEST_F(VxtServerFaults, SlowClientsAtEveryPlaceHoldOnlyTheirPlaces) {
    start_with(tls_lines() + "clear-logins 127.0.0.0/8\nmax-per-address 16\n" + SHORT_LIMITS);
    const Bytes large = request(91, "docs/large.bin", "ann", ANN_RIGHT);
    constexpr std::uint32_t ANNOUNCED = 4'000'000;
    enum class Step { nothing, first_bytes, download, upload };
    struct Case {
        const char* place;
        bool tls;
        Step step;
        Bytes first{};
        const char* path = "";
    };
    const Bytes whole = request(91, "docs/down.bin", "ann", ANN_RIGHT);
    const Case cases[] = {
        {"no byte", false, Step::nothing},
        {"half a request", false, Step::first_bytes, Bytes(whole.begin(), whole.begin() + 700)},
        {"half a handshake", false, Step::first_bytes, {22, 3, 1, 0, 200, 1}},
        {"a handshake and no request", true, Step::nothing},
        {"a download nobody reads, in the clear", false, Step::download},
        {"a download nobody reads, through TLS", true, Step::download},
        {"an upload that stops, in the clear", false, Step::upload, {}, "docs/stall-clear.bin"},
        {"an upload that stops, through TLS", true, Step::upload, {}, "docs/stall-tls.bin"},
    };
    const Clock::time_point began = Clock::now();
    std::vector<std::unique_ptr<Client>> clients;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        clients.push_back(std::make_unique<Client>(address_, c.tls, certificates_.ca));
        Client& client = *clients.back();
        if (c.step == Step::first_bytes) {
            client.send(c.first);
        } else if (c.step == Step::download) {
            client.send(large);
            EXPECT_EQ(client.read_exact(VXT_RECORD).size(), VXT_RECORD);
        } else if (c.step == Step::upload) {
            client.send(request(92, c.path, "ann", ANN_RIGHT, ANNOUNCED));
            EXPECT_TRUE(same_bytes(client.read_exact(VXT_RECORD), status_reply(0)));
            client.send(Bytes(100'000, 's'));
        }
    }
    expect_served();
    // Nothing is read before the sessions have ended: a reader would let a
    // stalled download go on.
    EXPECT_TRUE(eventually([&] {
        const std::string logged = log();
        return count_of(logged, "path=\"docs/large.bin\" bytes=") == 2 &&
               logged_bytes(logged, "upload", "docs/stall-clear.bin") == 100'000 &&
               logged_bytes(logged, "upload", "docs/stall-tls.bin") == 100'000;
    })) << log();
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(cases[i].place);
        const Bytes rest = clients[i]->read_to_end();
        EXPECT_LT(Clock::now() - began, DROPPED_WITHIN);
        EXPECT_LT(rest.size(), LARGE);
    }
    EXPECT_TRUE(no_child_left());
    EXPECT_EQ(docs(), (std::set<std::string>{"down.bin", "large.bin"}));
}

// A flood of connections past the limits gives the log one line, and once a
// place frees one more with how many followed it: a client cannot fill the
// log at the rate it connects. The flood and the connection that holds its
// address's place come from an address no other connection uses.
TEST_F(VxtServerFaults, AFloodPastTheLimitsLogsOneLine) {
    address_ = "127.48.0.1";
    const std::string source = "127.48.0.2";
    start("clear-logins 127.0.0.0/8\nmax-per-address 1\n");
    Connection idle(connect_from(source, address_));
    ASSERT_TRUE(eventually([&] { return children_of(server_->pid()).size() == 1; })) << log();
    constexpr int FLOOD = 40;
    std::vector<Connection> flood;
    for (int i = 0; i < FLOOD; ++i) {
        flood.emplace_back(connect_from(source, address_));
    }
    for (Connection& refused : flood) {
        EXPECT_TRUE(refused.read_to_end().empty());
    }
    const auto count = [&](std::string_view words) {
        const std::string text = log();
        int found = 0;
        for (std::size_t at = text.find(words); at != std::string::npos;
             at = text.find(words, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count("refused: too many at once"), 1) << log();
    EXPECT_EQ(count("connection from 127.48.0.2:"), 1) << log();
    idle.close();
    EXPECT_TRUE(eventually([&] {
        return count("\nvxt-server: 39 more connections refused since: too many at once\n") == 1;
    })) << log();
}

// Ten thousand wrong passwords from one address: after 5 for one user that
// pair is refused even with the right password, after 50 the address; the
// attacker's user from another address is served throughout, the monitor's
// memory stays bounded, and no password reaches the log.
TEST_F(VxtServerFaults, TenThousandWrongPasswordsFromOneAddress) {
    // Under AddressSanitizer the freed memory it holds back would count in
    // the monitor's resident memory, and make each fork copy its pages'
    // tables: a small hold keeps the flood quick and the bound the
    // monitor's own. Other builds ignore it.
    ScopedEnvironment environment;
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.set("ASAN_OPTIONS",
                    std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=8");
    start("clear-logins 127.0.0.0/8\nrefusal-delay 2ms\nmax-per-address 16\n");
    // The attacker comes from the server's own address, the other user
    // from the one beside it.
    const std::string attacker = address_;
    const std::string other =
        address_.substr(0, address_.rfind('.') + 1) +
        std::to_string(std::stoi(address_.substr(address_.rfind('.') + 1)) % 254 + 1);
    const Bytes refused = status_reply(665);
    const Bytes ann_right = request(91, "docs/down.bin", "ann", ANN_RIGHT);
    const auto served_from = [&](const std::string& source) {
        return exchange_from(source, address_, ann_right).size() == VXT_RECORD + download_.size();
    };
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(same_bytes(
            exchange_from(attacker, address_, request(91, "docs/down.bin", "ann", ANN_WRONG)),
            refused));
    }
    EXPECT_TRUE(same_bytes(exchange_from(attacker, address_, ann_right), refused));
    EXPECT_TRUE(served_from(other));
    // Other users' names with wrong passwords: "userN:wrong" in Base64.
    const auto wrong_for = [](int n) {
        const std::string user = "user" + std::to_string(n);
        const std::string login = user + ":wrong-" + user;
        return request(91, "docs/down.bin", user,
                       platform::base64_encode(std::span(
                           reinterpret_cast<const std::uint8_t*>(login.data()), login.size())));
    };
    for (int i = 5; i < 50; ++i) {
        ASSERT_TRUE(same_bytes(exchange_from(attacker, address_, wrong_for(i)), refused));
    }
    EXPECT_TRUE(same_bytes(
        exchange_from(attacker, address_, request(91, "docs/down.bin", "bob", BOB_RIGHT)),
        refused));
    const long before = resident_kib(server_->pid());
    ASSERT_GT(before, 0);
    // The rest as fast as they go, a few at once.
    constexpr int TOTAL = 10'000;
    constexpr int AT_ONCE = 8;
    std::atomic<int> next{50};
    std::atomic<int> answered{0};
    std::vector<std::thread> floods;
    for (int t = 0; t < AT_ONCE; ++t) {
        floods.emplace_back([&] {
            for (int n; (n = next++) < TOTAL;) {
                answered += same_bytes(exchange_from(attacker, address_, wrong_for(n)), refused);
            }
        });
    }
    for (std::thread& flood : floods) {
        flood.join();
    }
    EXPECT_EQ(answered, TOTAL - 50);
    EXPECT_TRUE(served_from(other));
    const long after = resident_kib(server_->pid());
    RecordProperty("monitor_rss_kib_before", static_cast<int>(before));
    RecordProperty("monitor_rss_kib_after", static_cast<int>(after));
    EXPECT_LT(after, before + 32 * 1024) << before << " KiB before, " << after << " KiB after";
    ASSERT_TRUE(eventually([&] { return count_of(log(), " refused ") == TOTAL + 2; }))
        << count_of(log(), " refused ");
    const std::string logged = log();
    EXPECT_EQ(count_of(logged, "reason=wrong-password"), 5u);
    EXPECT_EQ(count_of(logged, "reason=unknown-user"), 45u);
    EXPECT_EQ(count_of(logged, "reason=penalty-user"), 1u);
    EXPECT_EQ(count_of(logged, "reason=penalty-address"), std::size_t{TOTAL - 50 + 1});
    for (const std::string secret : {"wrong-pw", "wrong-user7", "s3cret", "dXNlcj"}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    }
}

// A killed process ends only its own session: a pre-login process waiting
// for its request, the session of a download in the clear or through TLS,
// or the pre-login process relaying one. The monitor logs it, the killed
// client's connection ends, an upload under way beside it lands whole, and
// the next client is served.
TEST_F(VxtServerFaults, AKilledProcessLeavesTheOtherSessionsRunning) {
    start_with(tls_lines() + "clear-logins 127.0.0.0/8\n");
    struct Case {
        const char* killed;
        bool tls;
        const char* mode;
        const char* logged;
        bool requested = true;  // the download asked for before the kill
    };
    const Case cases[] = {
        {"a pre-login process waiting for the request", false, "--pre-login",
         "pre-login process of ", false},
        {"the session of a clear download", false, "--session", "session of "},
        {"the session of a TLS download", true, "--session", "session of "},
        {"the pre-login process relaying a TLS download", true, "--pre-login",
         "pre-login process of "},
    };
    int round = 0;
    int sessions_killed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.killed);
        const std::string kept = "docs/kept-" + std::to_string(++round) + ".bin";
        const std::string data = pattern_bytes(200'000);
        Client bystander(address_, false, certificates_.ca);
        bystander.send(request(92, kept, "ann", ANN_RIGHT, 200'000));
        ASSERT_TRUE(same_bytes(bystander.read_exact(VXT_RECORD), status_reply(0)));
        bystander.send(std::string_view(data).substr(0, 100'000));
        const std::set<int> before = children_in(c.mode);

        Client victim(address_, c.tls, certificates_.ca);
        if (c.requested) {
            victim.send(request(91, "docs/large.bin", "ann", ANN_RIGHT));
            ASSERT_EQ(victim.read_exact(VXT_RECORD).size(), VXT_RECORD);
        }
        int killed = 0;
        ASSERT_TRUE(eventually([&] {
            for (const int pid : children_in(c.mode)) {
                killed = before.contains(pid) ? killed : pid;
            }
            return killed != 0;
        }));
        ASSERT_EQ(::kill(killed, SIGKILL), 0);
        EXPECT_LT(victim.read_to_end().size(), LARGE);
        EXPECT_TRUE(eventually([&] {
            return count_of(log(), std::string(c.logged)) > 0 &&
                   count_of(log(), " ended by signal 9") == static_cast<std::size_t>(round);
        })) << log();
        if (std::string_view(c.mode) == "--session") {
            // Its line says it gave no end, never a status it did not give.
            ++sessions_killed;
            EXPECT_TRUE(eventually([&] {
                return count_of(log(), "path=\"docs/large.bin\" bytes=0 status=none ") ==
                       static_cast<std::size_t>(sessions_killed);
            })) << log();
        }

        bystander.send(std::string_view(data).substr(100'000));
        EXPECT_TRUE(bystander.read_to_end().empty());
        EXPECT_TRUE(eventually([&] { return dir_.read("srv/users/ann/" + kept) == data; }));
        expect_served();
    }
    EXPECT_TRUE(no_child_left());
}

// Run as the caller, with no root of its own to shut the session in, a
// user still learns nothing of another's files: a path or link into bob's
// tree gets the same answer whether the file is there or not, and a
// directory swapped for a link to bob's while requests come (and while a
// download runs) never yields bob's bytes nor lets a file land there.
TEST_F(VxtServerFaults, NoPathLinkOrRenameRaceReachesAnotherUser) {
    const fs::path ann = dir_.path() / "srv/users/ann";
    const fs::path bob = dir_.path() / "srv/users/bob";
    fs::create_directories(bob / "docs");
    fs::create_directories(ann / "swap");
    dir_.write("srv/users/bob/docs/f.txt", "bob's");
    dir_.write("srv/users/bob/docs/large.bin", std::string(LARGE, 'b'));
    dir_.write("srv/users/ann/swap/f.txt", "ann's");
    dir_.write("srv/users/ann/swap/large.bin", std::string(LARGE, 'a'));
    fs::create_directory_symlink(bob / "docs", ann / "link");
    fs::create_directory_symlink("../../bob/docs", ann / "relative");
    start("clear-logins 127.0.0.0/8\n");

    for (const std::string& path : {std::string("../bob/docs/"), std::string("link/"),
                                    std::string("relative/"), (bob / "docs/").string()}) {
        SCOPED_TRACE(path);
        const Bytes there = exchange(request(91, path + "f.txt", "ann", ANN_RIGHT)).reply;
        const Bytes missing = exchange(request(91, path + "none.txt", "ann", ANN_RIGHT)).reply;
        EXPECT_TRUE(same_bytes(there, status_reply(665)));
        EXPECT_TRUE(same_bytes(missing, there));
    }

    // A download under way, then the swaps: ann's directory and the link
    // trade places, over and over, while downloads and uploads come.
    Connection running(connected(address_));
    running.send(request(91, "swap/large.bin", "ann", ANN_RIGHT));
    ASSERT_EQ(running.read_exact(VXT_RECORD + 1000).size(), VXT_RECORD + 1000);
    std::atomic<bool> swapping{true};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (swapping) {
            if (::renameat2(AT_FDCWD, (ann / "swap").c_str(), AT_FDCWD, (ann / "link").c_str(),
                            RENAME_EXCHANGE) == 0) {
                ++swaps;
            }
        }
    });
    int anns = 0;
    int refusals = 0;
    for (int i = 0; i < 60; ++i) {
        const Bytes got = exchange(request(91, "swap/f.txt", "ann", ANN_RIGHT)).reply;
        const std::string body = got.size() > VXT_RECORD
                                     ? std::string(got.begin() + VXT_RECORD, got.end())
                                     : std::string();
        EXPECT_NE(body, "bob's");
        anns += body == "ann's";
        refusals += same_bytes(got, status_reply(665));
        Bytes upload = request(92, "swap/new-" + std::to_string(i) + ".txt", "ann", ANN_RIGHT, 4);
        upload.insert(upload.end(), {'e', 'v', 'i', 'l'});
        exchange(upload);
    }
    const Bytes rest = running.read_to_end();
    swapping = false;
    swapper.join();
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(rest.size(), LARGE - 1000);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), 'b'), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(bob / "docs"), {}), 2);
    EXPECT_TRUE(dir_.read("srv/users/bob/docs/f.txt") == "bob's");
    // Both ways the race can fall were taken: it was a race.
    EXPECT_GT(anns, 0);
    EXPECT_GT(refusals, 0);
}

class VxtServerFaultsAsRoot : public VxtServerAsRoot {
  protected:
    VxtServerFaultsAsRoot() { address_ = server_address("127.46"); }
};

// A disk that fills after an upload was taken (a small file system in the
// server's own mount namespace, seen here through its /proc root, filled
// once the upload's reply has come): the old file of that name stays as it
// was, no part of the new one is left, and the session's line says how far
// it came and that the disk was full.
TEST_F(VxtServerFaultsAsRoot, ADiskFullMidUploadLeavesTheTargetAsItWas) {
    const std::string seen = start_on_a_small_disk();
    const std::string old = pattern_bytes(100'000);
    { std::ofstream(seen + "/kept.bin", std::ios::binary) << old; }
    constexpr std::uint32_t SIZE = 600'000;
    Connection upload(connected(address_));
    upload.send(request(92, "docs/kept.bin", "ann", ANN_RIGHT, SIZE));
    ASSERT_TRUE(same_bytes(upload.read_exact(VXT_RECORD), status_reply(0)));
    { std::ofstream(seen + "/filler", std::ios::binary) << std::string(500'000, 'f'); }
    upload.send(pattern_bytes(SIZE));
    EXPECT_TRUE(upload.read_to_end().empty());
    EXPECT_TRUE(eventually([&] {
        return std::regex_search(
            log(), std::regex("command=upload path=\"docs/kept.bin\" bytes=[0-9]+ status=112 "));
    })) << log();
    EXPECT_LE(logged_bytes(log(), "upload", "docs/kept.bin").value_or(SIZE + 1), SIZE);
    EXPECT_TRUE(read_whole_file(seen + "/kept.bin") == old);
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(seen)) {
        names.insert(entry.path().filename());
    }
    EXPECT_EQ(names, (std::set<std::string>{"filler", "kept.bin"}));
}

}  // namespace
}  // namespace testing_support

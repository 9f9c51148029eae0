// vxt-server run for real on a loopback address of its own, with a users
// file made by its own passwd command, against the clients (both builds)
// and scripted clients whose requests and expected replies are written from
// the record's layout. Run as root, the server runs as an ordinary user
// (nobody), so that it cannot change identity: its run-as-caller mode.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base64.h"
#include "platform/full_io.h"
#include "tests/support/byte_table.h"
#include "tests/support/posix/test_certificates.h"
#include "tests/support/posix/tls_client.h"
#include "tests/support/posix/tls_config_file.h"
#include "tests/support/posix/vxt_server_fixture.h"
#include "tests/support/posix/windows_programs.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_reading.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A download prints a dot per receive, and how the bytes come in pieces
// (TLS records) is the network's business: a line of dots counts as one.
std::string comparable(const std::string& out) {
    static const std::regex dots("(^|\n)\\.+\n");
    return std::regex_replace(out, dots, "$1.\n");
}

class VxtServerClients : public VxtServerBase, public ::testing::TestWithParam<Programs> {
  protected:
    void SetUp() override {
        skip_unless_programs_can_run(GetParam());
        if (!IsSkipped()) {
            make_trees();
        }
    }
    RunOptions options(const std::string& tls_config) const {
        RunOptions run;
        run.under_wine = GetParam() == Programs::windows_under_wine;
        run.working_directory = dir_ / "local";
        run.env["VCFGPATH"] = dir_ / "local";
        run.env["XDG_CONFIG_HOME"] = dir_ / "local";
        if (tls_config.empty()) {
            run.unset_env.push_back("VXT_TLS_CONFIG");
        } else {
            use_tls_config(run, tls_config);
        }
        return run;
    }
};

struct ClientRun {
    std::string program;
    std::vector<std::string> arguments;
};

std::vector<ClientRun> client_runs(const std::string& host) {
    const std::string url = "vxt://ann:" + PASSWORD + "@" + host;
    return {{"vxtcopy", {url + "/docs/down.bin", "got.bin"}},
            {"vxtcopy", {"up.bin", url + "/docs/up.bin"}},
            {"vxtquery", {host}},
            {"vquery", {"-r", host}}};
}

// Each client prints, returns and leaves against vxt-server, in the clear and
// through TLS, what it does against the test server; the reports count the
// sessions served.
TEST_P(VxtServerClients, DoWhatTheyDoAgainstTheTestServer) {
    const std::string test_server_address = second_test_address();
    fs::create_directories(dir_.path() / "testserver/docs");
    dir_.write("testserver/docs/down.bin", download_);
    std::vector<ProgramResult> expected;
    {
        const BackgroundProgram test_server(
            "testserver", {"--address", test_server_address, "--root", dir_ / "testserver"});
        ASSERT_TRUE(test_server.wait_until_listening(test_server_address, 1235));
        for (const ClientRun& run : client_runs(test_server_address)) {
            expected.push_back(run_program(run.program, run.arguments, options("")));
        }
    }
    ASSERT_TRUE(dir_.read("testserver/docs/up.bin") == upload_);
    start(tls_lines() + "reports full\nclear-logins 127.0.0.0/8\n");
    // The clients' own copy of the CA: the server's tree is its user's.
    fs::copy_file(certificates_.ca, dir_.path() / "local-ca.pem");
    const std::string tls_config =
        write_tls_config(dir_.path() / "tls.conf", "host " + address_ + "\n    tls on\n    ca " +
                                                       (dir_ / "local-ca.pem") + "\n");
    for (const std::string& config : {std::string(), tls_config}) {
        SCOPED_TRACE(config.empty() ? "in the clear" : "through TLS");
        const std::vector<ClientRun> runs = client_runs(address_);
        fs::remove(dir_.path() / "local/got.bin");
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(runs[i].program + " " + runs[i].arguments[0]);
            const ProgramResult result =
                run_program(runs[i].program, runs[i].arguments, options(config));
            EXPECT_EQ(result.exit_status, expected[i].exit_status) << result.out;
            if (runs[i].program == "vxtcopy") {
                EXPECT_EQ(comparable(result.out),
                          comparable(replaced(expected[i].out, test_server_address, address_)));
            } else {
                EXPECT_NE(result.out.find("session(s) served"), std::string::npos) << result.out;
                EXPECT_NE(result.out.find("OUT docs/down.bin 300000 bytes"), std::string::npos)
                    << result.out;
            }
        }
        EXPECT_TRUE(dir_.read("local/got.bin") == download_);
        EXPECT_TRUE(dir_.read("srv/users/ann/docs/up.bin") == upload_);
        fs::remove(dir_.path() / "srv/users/ann/docs/up.bin");
    }
    const std::string logged = log();
    EXPECT_NE(logged.find("clear user=\"ann\" command=download path=\"docs/down.bin\" "
                          "bytes=300000 status=0"),
              std::string::npos)
        << logged;
    EXPECT_TRUE(std::regex_search(logged, std::regex("TLSv1\\.[23] user=\"ann\" command=upload "
                                                     "path=\"docs/up.bin\" bytes=70000 status=0")))
        << logged;
    EXPECT_EQ(logged.find(PASSWORD), std::string::npos);
    EXPECT_EQ(logged.find(ANN_RIGHT), std::string::npos);
}

RUN_WITH_BOTH_BUILDS(VxtServerClients);

// Every refused login gets the same record, no sooner than the refusal delay
// after its request, whatever the reason the log gives; the password shows
// nowhere in the log.
TEST_F(VxtServer, RefusedLoginsLookAlike) {
    write_conf("");
    make_users();
    {
        std::ofstream users(dir_.path() / "srv/users.txt", std::ios::app);
        users << "locked:!:\n";
    }
    start("clear-logins 127.0.0.0/8\n");
    struct Case {
        std::string user_field;
        std::string credentials;
        std::string reason;
    };
    const Case cases[] = {
        {"ann", ANN_WRONG, "wrong-password"},      {"carol", "Y2Fyb2w6eA==", "unknown-user"},
        {"locked", LOCKED_RIGHT, "locked"},        {"bob", ANN_RIGHT, "user-mismatch"},
        {"anonymous", ANONYMOUS, "anonymous-off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const Exchanged refused =
            exchange(request(91, "docs/down.bin", c.user_field, c.credentials));
        EXPECT_TRUE(same_bytes(refused.reply, status_reply(665)));
        EXPECT_GE(refused.waited.count(), 300);
        EXPECT_TRUE(eventually([&] {
            return log().find("command=download path=\"docs/down.bin\" reason=" + c.reason) !=
                   std::string::npos;
        })) << log();
    }
    const Exchanged served = exchange(request(91, "docs/down.bin", "ann", ANN_RIGHT));
    ASSERT_GE(served.reply.size(), VXT_RECORD);
    EXPECT_EQ(std::string(served.reply.begin() + VXT_RECORD, served.reply.end()), download_);
    for (const std::string& secret : {PASSWORD, std::string("wrong-pw"), ANN_WRONG, ANN_RIGHT}) {
        EXPECT_EQ(log().find(secret), std::string::npos) << secret;
    }
    // The monitor, which holds every hash, runs as the caller here: still out
    // of core dumps, and out of reach of the caller's other processes.
    EXPECT_EQ(facts_of(server_->pid()).proc_owner, 0);
    EXPECT_EQ(facts_of(server_->pid()).core_limit, " 0 0 bytes");
}

// A password in the clear from outside clear-logins is refused unchecked;
// the same login through TLS is served.
TEST_F(VxtServer, ClearLoginsOnlyFromTheirNetworks) {
    start(tls_lines() + "clear-logins 10.0.0.0/8\n");
    const Bytes login = request(91, "docs/down.bin", "ann", ANN_RIGHT);
    EXPECT_TRUE(same_bytes(exchange(login).reply, status_reply(665)));
    EXPECT_TRUE(
        eventually([&] { return log().find("reason=clear-not-allowed") != std::string::npos; }));
    const Bytes through_tls = exchange_through_tls(login);
    ASSERT_GE(through_tls.size(), VXT_RECORD);
    EXPECT_EQ(std::string(through_tls.begin() + VXT_RECORD, through_tls.end()), download_);
}

// After the failures a rule allows, the pair is refused even with the right
// password while another user from the same address is served; past the
// address's own limit, every user from it is refused.
TEST_F(VxtServer, PenaltiesPerPairThenPerAddress) {
    start("clear-logins 127.0.0.0/8\npenalty-per-pair 2\npenalty-per-address 4\n");
    const Bytes right = request(91, "docs/down.bin", "ann", ANN_RIGHT);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(same_bytes(exchange(request(91, "docs/down.bin", "ann", ANN_WRONG)).reply,
                               status_reply(665)));
    }
    EXPECT_TRUE(same_bytes(exchange(right).reply, status_reply(665)));
    EXPECT_TRUE(eventually([&] { return log().find("reason=penalty-user") != std::string::npos; }));
    fs::create_directories(dir_.path() / "srv/users/bob/docs");
    dir_.write("srv/users/bob/docs/b.txt", "bob's");
    hand_over();
    const Bytes bob = request(91, "docs/b.txt", "bob", BOB_RIGHT);
    EXPECT_EQ(exchange(bob).reply.size(), VXT_RECORD + 5);
    for (int i = 0; i < 2; ++i) {
        exchange(request(91, "docs/b.txt", "bob", "Ym9iOng="));  // bob:x
    }
    EXPECT_TRUE(same_bytes(exchange(bob).reply, status_reply(665)));
    EXPECT_TRUE(
        eventually([&] { return log().find("reason=penalty-address") != std::string::npos; }));
}

// Anonymous may download beneath its own root and never upload.
TEST_F(VxtServer, AnonymousDownloadsOnly) {
    start("anonymous " + (dir_ / "srv/anon") + "\n");
    // As our clients send it, and with neither a user nor credentials.
    for (const Bytes& download :
         {request(91, "pub.txt", "anonymous", ANONYMOUS), request(91, "pub.txt", "", "")}) {
        const Exchanged got = exchange(download);
        ASSERT_EQ(got.reply.size(), VXT_RECORD + 6);
        EXPECT_EQ(std::string(got.reply.begin() + VXT_RECORD, got.reply.end()), "public");
    }
    Bytes upload = request(92, "new.txt", "anonymous", ANONYMOUS, 4);
    upload.insert(upload.end(), {'d', 'a', 't', 'a'});
    EXPECT_TRUE(same_bytes(exchange(upload).reply, status_reply(665)));
    EXPECT_FALSE(fs::exists(dir_.path() / "srv/anon/new.txt"));
}

// tls-only answers a clear request with 665 and serves through TLS.
TEST_F(VxtServer, TlsOnlyRefusesTheClear) {
    start(tls_lines() + "tls-only yes\nanonymous " + (dir_ / "srv/anon") + "\n");
    const Bytes anonymous = request(91, "pub.txt", "anonymous", ANONYMOUS);
    EXPECT_TRUE(same_bytes(exchange(anonymous).reply, status_reply(665)));
    const Bytes through_tls = exchange_through_tls(anonymous);
    ASSERT_EQ(through_tls.size(), VXT_RECORD + 6);
    EXPECT_EQ(std::string(through_tls.begin() + VXT_RECORD, through_tls.end()), "public");
}

// An upload beyond max-upload, or one that would leave less free space than
// the floor, is refused with 112 before its data; nothing is left.
TEST_F(VxtServer, UploadsBeyondTheLimitsAreRefusedBeforeTheirData) {
    for (const std::string& limit :
         {std::string("max-upload 10\n"), std::string("free-space-floor 1000000T\n")}) {
        SCOPED_TRACE(limit);
        start("clear-logins 127.0.0.0/8\n" + limit);
        const Bytes upload = request(92, "docs/big.bin", "ann", ANN_RIGHT, 11);
        EXPECT_TRUE(same_bytes(exchange(upload).reply, status_reply(112)));
        EXPECT_FALSE(fs::exists(dir_.path() / "srv/users/ann/docs/big.bin"));
        EXPECT_TRUE(eventually([&] {
            return log().find("command=upload path=\"docs/big.bin\" bytes=0 status=112") !=
                   std::string::npos;
        })) << log();
    }
}

// Past max-per-address a connection is closed at once, and the log says so;
// once the others go, the address is served again.
TEST_F(VxtServer, ConnectionsPerAddressAreBounded) {
    start("clear-logins 127.0.0.0/8\nmax-per-address 2\n");
    // Two connections that hold their places. The start's own probe may
    // hold one a moment longer than its process lives: a connection the
    // server closed at once is made again.
    std::vector<platform::Socket> idle;
    for (int attempt = 0; attempt < 50 && idle.size() < 2; ++attempt) {
        platform::Socket client = platform::create_stream_socket();
        ASSERT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
        const std::size_t held = idle.size() + 1;
        if (eventually([&] { return children_of(server_->pid()).size() == held; })) {
            idle.push_back(std::move(client));
        }
    }
    ASSERT_EQ(idle.size(), 2u) << log();
    platform::Socket third = platform::create_stream_socket();
    ASSERT_EQ(platform::connect_socket(third, to_address(address_), 1235), 0);
    Connection refused(std::move(third));
    EXPECT_TRUE(refused.read_to_end().empty());
    EXPECT_TRUE(
        eventually([&] { return log().find("refused: too many at once") != std::string::npos; }));
    idle.clear();
    ASSERT_TRUE(eventually([&] { return children_of(server_->pid()).empty(); }));
    EXPECT_EQ(exchange(request(91, "docs/down.bin", "ann", ANN_RIGHT)).reply.size(),
              VXT_RECORD + download_.size());
}

// A client that goes away at any step (before a byte, inside the request,
// while its refusal waits, inside a handshake, inside a download) ends only
// its own connection: nothing crashes, and the next client is served.
TEST_F(VxtServer, ResetsAtEachStepEndOnlyTheirConnection) {
    start(tls_lines() + "clear-logins 127.0.0.0/8\n");
    const Bytes whole = request(91, "docs/down.bin", "ann", ANN_RIGHT);
    const Bytes wrong = request(91, "docs/down.bin", "ann", ANN_WRONG);
    // A ClientHello's record header and the first bytes of its body.
    const Bytes hello_start{22, 3, 1, 0, 200, 1, 0, 0, 196, 3, 3};
    struct Case {
        const char* step;
        Bytes sent;
        int wait_ms;  // before the reset
    };
    const Case cases[] = {
        {"before a byte", {}, 0},
        {"inside the request", Bytes(whole.begin(), whole.begin() + 700), 50},
        {"while the refusal waits", wrong, 50},
        {"inside a handshake", hello_start, 50},
        {"inside a download", whole, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        platform::Socket client = platform::create_stream_socket();
        ASSERT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
        if (!c.sent.empty()) {
            ASSERT_EQ(platform::send_all(client, c.sent).end, platform::IoEnd::complete);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(c.wait_ms));
        platform::reset_connection(client);
        const Exchanged next = exchange(whole);
        EXPECT_EQ(next.reply.size(), VXT_RECORD + download_.size());
    }
    EXPECT_EQ(log().find("ended by signal"), std::string::npos) << log();
}

// Under AddressSanitizer every process starts slower and the monitor keeps
// a quarantine of freed memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// 10,000 wrong passwords from one address (2,000 under the sanitizers), for
// 200 users in turn, 16 at once: every one is answered with the same
// refusal, the address is refused once it has failed its number of times
// (the right password with it), and the monitor's memory stays bounded.
TEST_F(VxtServer, WrongPasswordsByTheThousandFromOneAddress) {
    start("clear-logins 127.0.0.0/8\nrefusal-delay 0ms\nmax-per-address 16\n");
    constexpr int CLIENTS = 16;
    constexpr int EACH = SANITIZED ? 125 : 625;
    // The credentials' Base64 of "u<n>:x", for the users u0 to u199.
    std::vector<Bytes> wrong;
    for (int user = 0; user < 200; ++user) {
        std::string name = "u";
        name += std::to_string(user);
        const std::string both = name + ":x";
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(both.data());
        wrong.push_back(
            request(91, "docs/down.bin", name, platform::base64_encode({bytes, both.size()})));
    }
    const Bytes refused = status_reply(665);
    std::atomic<int> alike = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < EACH; ++i) {
                alike += exchange(wrong[(c * EACH + i) % wrong.size()]).reply == refused ? 1 : 0;
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(alike, CLIENTS * EACH);
    EXPECT_TRUE(
        same_bytes(exchange(request(91, "docs/down.bin", "ann", ANN_RIGHT)).reply, refused));
    const std::string logged = log();
    EXPECT_NE(logged.find("reason=penalty-address"), std::string::npos);
    std::size_t lines = 0;
    for (std::size_t at = logged.find(" refused "); at != std::string::npos;
         at = logged.find(" refused ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, std::size_t{CLIENTS * EACH + 1});
    std::ifstream status("/proc/" + std::to_string(server_->pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:") && !SANITIZED) {
            // Four password checks at once, of about 16 MiB each, and the
            // rest: not a figure that grows with the connections.
            EXPECT_LT(std::stol(line.substr(6)), 96L * 1024) << line;  // KiB
        }
    }
}

// A client too slow at any place before its login (no byte, a request
// trickled, a handshake begun and left) is dropped at the request limit.
TEST_F(VxtServer, SlowClientsAreDroppedAtTheRequestLimit) {
    start(tls_lines() + "clear-logins 127.0.0.0/8\nrequest-limit 1s\n");
    const Bytes whole = request(91, "docs/down.bin", "ann", ANN_RIGHT);
    struct Case {
        const char* place;
        Bytes first;
        bool trickle;  // then a byte of the request every 100 ms
    };
    const Case cases[] = {
        {"no byte", {}, false},
        {"a request trickled", {}, true},
        {"a handshake begun", {22, 3, 1, 0, 200, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        platform::Socket client = platform::create_stream_socket();
        ASSERT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
        if (!c.first.empty()) {
            ASSERT_EQ(platform::send_all(client, c.first).end, platform::IoEnd::complete);
        }
        // At most ten seconds: the server must hang up well before.
        bool dropped = false;
        std::uint8_t byte = 0;
        for (std::size_t i = 0; i < 100 && !dropped; ++i) {
            if (c.trickle && platform::send_all(client, std::span(&whole[i], 1)).end !=
                                 platform::IoEnd::complete) {
                dropped = true;
            }
            dropped = dropped || (platform::wait_readable(client, 100) &&
                                  platform::receive_some(client, std::span(&byte, 1)) <= 0);
        }
        EXPECT_TRUE(dropped);
    }
}

// A session killed while it serves ends its own connection only: the log
// says so, and the next session is served.
TEST_F(VxtServer, AKilledSessionEndsOnlyItself) {
    dir_.write("srv/users/ann/docs/large.bin", std::string(std::size_t{64} << 20, 'x'));
    start("clear-logins 127.0.0.1/32\n");
    platform::Socket stalled = platform::create_stream_socket();
    ASSERT_EQ(platform::connect_socket(stalled, to_address(address_), 1235), 0);
    ASSERT_EQ(platform::send_all(stalled, request(91, "docs/large.bin", "ann", ANN_RIGHT)).end,
              platform::IoEnd::complete);
    int session = 0;
    ASSERT_TRUE(eventually([&] {
        for (const auto& [pid, command] : children_of(server_->pid())) {
            session = command.find("--session") != std::string::npos ? pid : session;
        }
        return session != 0;
    }));
    ASSERT_EQ(::kill(session, SIGKILL), 0);
    EXPECT_TRUE(eventually([&] { return log().find(" ended by signal 9") != std::string::npos; }))
        << log();
    const Exchanged next = exchange(request(91, "docs/down.bin", "ann", ANN_RIGHT));
    EXPECT_EQ(next.reply.size(), VXT_RECORD + download_.size());
}

// SIGHUP rereads the files for new connections; a configuration at fault
// keeps the old one, and the log says why.
TEST_F(VxtServer, HangupRereadsAndKeepsTheOldOnAFault) {
    start("clear-logins 127.0.0.0/8\n");
    const Bytes carol =
        request(91, "docs/c.txt", "carol", "Y2Fyb2w6czNjcmV0LXB3");  // carol:s3cret-pw
    fs::create_directories(dir_.path() / "srv/users/carol/docs");
    dir_.write("srv/users/carol/docs/c.txt", "carol's");
    EXPECT_TRUE(same_bytes(exchange(carol).reply, status_reply(665)));
    ASSERT_EQ(passwd("carol", PASSWORD).exit_status, 0);
    ASSERT_EQ(::kill(server_->pid(), SIGHUP), 0);
    ASSERT_TRUE(
        eventually([&] { return log().find("configuration reread") != std::string::npos; }));
    EXPECT_EQ(exchange(carol).reply.size(), VXT_RECORD + 7);

    write_conf("clear-logins 127.0.0.0/8\nno-such-keyword 1\n");
    hand_over();
    ASSERT_EQ(::kill(server_->pid(), SIGHUP), 0);
    ASSERT_TRUE(eventually([&] {
        return log().find("configuration not reread: the old one stays") != std::string::npos;
    })) << log();
    EXPECT_NE(log().find(dir_ / "srv/server.conf:6: unknown keyword no-such-keyword"),
              std::string::npos)
        << log();
    EXPECT_EQ(exchange(carol).reply.size(), VXT_RECORD + 7);
}

// SIGTERM stops the accepting at once and lets the session under way end:
// its upload lands whole, and the server then exits.
TEST_F(VxtServer, TerminateLetsTheSessionUnderWayEnd) {
    start("clear-logins 127.0.0.0/8\n");
    platform::Socket client = platform::create_stream_socket();
    ASSERT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
    Connection connection(std::move(client));
    connection.send(request(92, "docs/late.bin", "ann", ANN_RIGHT, 8));
    ASSERT_TRUE(same_bytes(connection.read_exact(VXT_RECORD), status_reply(0)));
    connection.send("half");
    ASSERT_EQ(::kill(server_->pid(), SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return log().find("stopping") != std::string::npos; }));
    platform::Socket refused = platform::create_stream_socket();
    EXPECT_NE(platform::connect_socket(refused, to_address(address_), 1235), 0);
    connection.send("done");
    EXPECT_TRUE(connection.read_to_end().empty());
    EXPECT_EQ(dir_.read("srv/users/ann/docs/late.bin"), "halfdone");
    EXPECT_TRUE(eventually([&] { return log().find("stopped") != std::string::npos; })) << log();
}

// --check names each fault with its file, line and keyword and exits 1; a
// clean configuration exits 0 and starts nothing.
TEST_F(VxtServer, CheckNamesEachFault) {
    write_conf("");
    ASSERT_EQ(passwd("ann", PASSWORD).exit_status, 0);
    write_conf("clear-logins 10.0.0.0/33\n");
    hand_over();
    RunOptions options;
    options.program_path = "/bin/sh";
    const std::string check =
        program_path("vxt-server") + " --check --config " + (dir_ / "srv/server.conf");
    ProgramResult result = run_program("sh", as_server(check), options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.out.find(dir_ / "srv/server.conf:5: clear-logins: "), std::string::npos)
        << result.out;
    write_conf("");
    hand_over();
    result = run_program("sh", as_server(check), options);
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(result.out, "");
}

TEST_F(VxtServerAsRoot, ThreeIdentities) {
    dir_.write("srv/users/ann/docs/large.bin", std::string(std::size_t{64} << 20, 'x'));
    start(identity_lines() + tls_lines());
    EXPECT_EQ(log().find("running as the caller"), std::string::npos) << log();

    // A connection that has sent nothing yet: its pre-login process waits.
    platform::Socket quiet = platform::create_stream_socket();
    ASSERT_EQ(platform::connect_socket(quiet, to_address(address_), 1235), 0);
    const int prelogin = child_in(server_->pid(), "--pre-login");
    ASSERT_NE(prelogin, 0);
    EXPECT_TRUE(eventually([&] {
        const ProcessFacts facts = facts_of(prelogin);
        return facts.uids == " 64101 64101 64101 64101" && facts.root == dir_ / "srv/empty";
    })) << facts_of(prelogin).uids
        << " " << facts_of(prelogin).root;
    // Out of core dumps, and out of reach of its own user's other processes.
    EXPECT_EQ(facts_of(prelogin).proc_owner, 0);
    EXPECT_EQ(facts_of(prelogin).core_limit, " 0 0 bytes");
    EXPECT_EQ(facts_of(server_->pid()).core_limit, " 0 0 bytes");
    quiet.close();

    // A download the client does not read: its session serves on.
    platform::Socket stalled = platform::create_stream_socket();
    ASSERT_EQ(platform::connect_socket(stalled, to_address(address_), 1235), 0);
    ASSERT_EQ(platform::send_all(stalled, request(91, "docs/large.bin", "ann", ANN_RIGHT)).end,
              platform::IoEnd::complete);
    const int session = child_in(server_->pid(), "--session");
    ASSERT_NE(session, 0);
    // Once it has dropped, which it does before it opens the root.
    EXPECT_TRUE(eventually([&] {
        const ProcessFacts facts = facts_of(session);
        return facts.uids == " 64102 64102 64102 64102" && facts.root == dir_ / "srv/users/ann";
    })) << facts_of(session).uids
        << " " << facts_of(session).root;
    EXPECT_EQ(facts_of(session).proc_owner, 0);
    EXPECT_EQ(facts_of(session).core_limit, " 0 0 bytes");
    stalled.close();

    // Served in the clear and through TLS; the upload is the data user's.
    const Exchanged got = exchange(request(91, "docs/down.bin", "ann", ANN_RIGHT));
    EXPECT_EQ(got.reply.size(), VXT_RECORD + download_.size());
    Bytes upload = request(92, "docs/up.txt", "ann", ANN_RIGHT, 4);
    upload.insert(upload.end(), {'d', 'a', 't', 'a'});
    const Bytes through_tls = exchange_through_tls(upload);
    EXPECT_TRUE(same_bytes(through_tls, status_reply(0)));
    struct stat uploaded {};
    ASSERT_TRUE(eventually(
        [&] { return ::stat((dir_ / "srv/users/ann/docs/up.txt").c_str(), &uploaded) == 0; }));
    EXPECT_EQ(uploaded.st_uid, static_cast<uid_t>(DATA_UID));
    EXPECT_EQ(uploaded.st_mode & 0777, 0644u);
    EXPECT_EQ(dir_.read("srv/users/ann/docs/up.txt"), "data");
}

// Another user's files are out of reach by any path or link: each request
// is refused with 665, and nothing lands in the other's root.
TEST_F(VxtServerAsRoot, AnotherUsersFilesAreOutOfReach) {
    fs::create_directories(dir_.path() / "srv/users/bob/docs");
    dir_.write("srv/users/bob/docs/secret.txt", "bob's");
    fs::create_symlink(dir_.path() / "srv/users/bob/docs/secret.txt",
                       dir_.path() / "srv/users/ann/docs/absolute");
    fs::create_symlink("../../bob/docs/secret.txt", dir_.path() / "srv/users/ann/docs/relative");
    fs::create_directory_symlink("../../bob/docs", dir_.path() / "srv/users/ann/docs/bobs");
    start(identity_lines());
    for (const std::string path : {"../bob/docs/secret.txt", "docs/absolute", "docs/relative",
                                   "docs/bobs/secret.txt", "/srv/users/bob/docs/secret.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(
            same_bytes(exchange(request(91, path, "ann", ANN_RIGHT)).reply, status_reply(665)));
    }
    for (const std::string path : {"../bob/docs/evil.txt", "docs/bobs/evil.txt"}) {
        SCOPED_TRACE(path);
        Bytes upload = request(92, path, "ann", ANN_RIGHT, 4);
        upload.insert(upload.end(), {'e', 'v', 'i', 'l'});
        EXPECT_TRUE(same_bytes(exchange(upload).reply, status_reply(665)));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "srv/users/bob/docs"), {}), 1);
}

// A disk that fills while an upload's data arrives: that upload leaves
// nothing, the one that fitted lands whole (a small file system in the
// server's own mount namespace, seen here through its /proc root).
TEST_F(VxtServerAsRoot, ADiskFullMidUploadLeavesNothing) {
    const std::string seen = start_on_a_small_disk();
    constexpr std::uint32_t SIZE = 700'000;
    std::vector<Connection> uploads;
    for (const std::string name : {"docs/a.bin", "docs/b.bin"}) {
        platform::Socket client = platform::create_stream_socket();
        ASSERT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
        uploads.emplace_back(std::move(client));
        uploads.back().send(request(92, name, "ann", ANN_RIGHT, SIZE));
        // Both fit when they are announced: each is taken.
        ASSERT_TRUE(same_bytes(uploads.back().read_exact(VXT_RECORD), status_reply(0)));
    }
    const std::string data = pattern_bytes(SIZE);
    for (Connection& upload : uploads) {
        upload.send(data);
        EXPECT_TRUE(upload.read_to_end().empty());
    }
    EXPECT_TRUE(read_whole_file(seen + "/a.bin") == data);
    EXPECT_EQ(std::distance(fs::directory_iterator(seen), {}), 1);
    EXPECT_TRUE(eventually([&] {
        return log().find("command=upload path=\"docs/a.bin\" bytes=700000 status=0") !=
               std::string::npos;
    })) << log();
}

}  // namespace
}  // namespace testing_support

// vxt-server run for real on a loopback address of its own, with a users
// file made by its own passwd command, for tests that run it against the
// clients and scripted clients whose requests and expected replies are
// written from the record's layout. Run as root, the server runs as an
// ordinary user (nobody), so that it cannot change identity: its
// run-as-caller mode; VxtServerAsRoot runs it as root, with its identities.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/full_io.h"
#include "tests/support/byte_table.h"
#include "tests/support/posix/test_certificates.h"
#include "tests/support/posix/tls_client.h"
#include "tests/support/posix/tls_config_file.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_reading.h"

namespace testing_support {

inline constexpr std::size_t VXT_RECORD = 1336;
inline const std::string PASSWORD = "s3cret-pw";
// The credentials field's Base64 of "USER:PASSWORD" for the logins below.
inline const std::string ANN_RIGHT = "YW5uOnMzY3JldC1wdw==";         // ann:s3cret-pw
inline const std::string ANN_WRONG = "YW5uOndyb25nLXB3";             // ann:wrong-pw
inline const std::string BOB_RIGHT = "Ym9iOnMzY3JldC1wdw==";         // bob:s3cret-pw
inline const std::string LOCKED_RIGHT = "bG9ja2VkOnMzY3JldC1wdw==";  // locked:s3cret-pw
inline const std::string ANONYMOUS = "YW5vbnltb3VzOg==";             // anonymous:
// Who the server runs as when the tests run as root.
inline constexpr const char* NOBODY = "65534";

// An address of NET.0.0/16 (the first two numbers of one) of the running
// test's own, from its name: each test file takes a /16 of its own.
inline std::string server_address(const std::string& net = "127.45") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::size_t hash =
        std::hash<std::string>{}(std::string(info->test_suite_name()) + "." + info->name());
    return net + "." + std::to_string((hash >> 8) & 0xFF) + "." + std::to_string(1 + hash % 254);
}

// A request written from the record's layout: command at 0, remote_path at
// 132, data_size at 652, user at 1126, credentials at 1190, the marker at 1320.
inline Bytes request(std::uint16_t command, const std::string& path, const std::string& user,
                     const std::string& credentials, std::uint32_t size = 0) {
    return byte_image(VXT_RECORD, {le16(0, command), text(132, path), le32(652, size),
                                   text(1126, user), text(1190, credentials), raw(1320, {1})});
}
// A reply holding status alone (status at 1318).
inline Bytes status_reply(std::uint16_t status) {
    return byte_image(VXT_RECORD, {le16(1318, status)});
}

// The processes a process has started, by the words of their command lines.
inline std::vector<std::pair<int, std::string>> children_of(int pid) {
    std::vector<std::pair<int, std::string>> found;
    for (const std::filesystem::directory_entry& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream list(task.path() / "children");
        for (int child = 0; list >> child;) {
            std::string command = read_whole_file("/proc/" + std::to_string(child) + "/cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            found.emplace_back(child, command);
        }
    }
    return found;
}

class VxtServerBase {
  protected:
    // The trees: ann's root with a file to download, an anonymous root, the
    // clients' directory with a file to upload; certificates for the address.
    void make_trees() {
        std::filesystem::create_directories(dir_.path() / "srv/users/ann/docs");
        std::filesystem::create_directories(dir_.path() / "srv/users/bob");
        std::filesystem::create_directories(dir_.path() / "srv/anon");
        std::filesystem::create_directories(dir_.path() / "local");
        dir_.write("srv/users/ann/docs/down.bin", download_);
        dir_.write("srv/anon/pub.txt", "public");
        dir_.write("local/up.bin", upload_);
        dir_.write("local/v.cfg", "USER_NAME = tester\n");
        std::optional<TestCertificates> made =
            make_test_certificates(dir_.path() / "srv/certificates", address_);
        ASSERT_TRUE(made);
        certificates_ = *made;
    }

    // server.conf for the address with lines after the fixture's own.
    // A refusal delay of 300 ms unless lines give one of their own.
    void write_conf(const std::string& lines, const std::string& name = "srv/server.conf") {
        const std::string delay =
            lines.find("refusal-delay") == std::string::npos ? "refusal-delay 300ms\n" : "";
        write_tls_config(dir_.path() / name, "listen " + address_ + ":1235\nusers " +
                                                 (dir_ / "srv/users.txt") + "\nroot " +
                                                 (dir_ / "srv/users") + "/%u\n" + delay + lines);
    }
    std::string tls_lines() const {
        return "tls-cert " + certificates_.address.certificate + "\ntls-key " +
               certificates_.address.key + "\n";
    }

    // Runs the server's own command line as the server would run (as nobody
    // when the tests run as root), its standard error with its output.
    std::vector<std::string> as_server(const std::string& command,
                                       const std::string& input = {}) const {
        const std::string prefix = ::geteuid() == 0 && !as_root_
                                       ? std::string("setpriv --reuid=") + NOBODY +
                                             " --regid=" + NOBODY + " --clear-groups "
                                       : "";
        const std::string feed = input.empty() ? "" : "printf '%s\\n' '" + input + "' | ";
        return {"-c", feed + "exec " + prefix + command + " 2>&1"};
    }
    // The server's tree given to its user, when that is not the caller.
    void hand_over() const {
        if (::geteuid() == 0 && !as_root_) {
            RunOptions options;
            options.program_path = "/bin/chown";
            const ProgramResult chown = run_program(
                "chown", {"-R", std::string(NOBODY) + ":" + NOBODY, dir_ / "srv"}, options);
            EXPECT_EQ(chown.exit_status, 0) << chown.err;
        }
    }
    ProgramResult passwd(const std::string& user, const std::string& password) {
        hand_over();
        RunOptions options;
        options.program_path = "/bin/sh";
        return run_program("sh",
                           as_server(program_path("vxt-server") + " passwd " + user +
                                         " --stdin --config " + (dir_ / "srv/server.conf"),
                                     password),
                           options);
    }

    // The users file with ann and bob, made by the server's passwd command.
    void make_users() {
        for (const char* user : {"ann", "bob"}) {
            const ProgramResult made = passwd(user, PASSWORD);
            ASSERT_EQ(made.exit_status, 0) << made.out << made.err;
        }
    }
    void start(const std::string& lines) {
        write_conf(lines);
        if (!std::filesystem::exists(dir_.path() / "srv/users.txt")) {
            make_users();
        }
        hand_over();
        server_.reset();
        server_ = as_root_ ? start_in_private_mounts()
                           : std::make_unique<BackgroundProgram>(
                                 "/bin/sh",
                                 as_server(program_path("vxt-server") + " --config " +
                                           (dir_ / "srv/server.conf")),
                                 dir_ / "server.log");
        ASSERT_TRUE(server_->wait_until_listening(address_, 1235)) << log();
    }
    std::string log() const { return dir_.read("server.log"); }

    // As root: the server in a mount namespace of its own, where the user
    // and group databases are copies that hold its two identities.
    std::unique_ptr<BackgroundProgram> start_in_private_mounts() const {
        const std::string script = extra_mounts_ + "mount --bind " + (dir_ / "etc/passwd") +
                                   " /etc/passwd && mount --bind " + (dir_ / "etc/group") +
                                   " /etc/group && exec " + program_path("vxt-server") +
                                   " --config " + (dir_ / "srv/server.conf") + " 2>&1";
        return std::make_unique<BackgroundProgram>(
            "/usr/bin/unshare",
            std::vector<std::string>{"--mount", "--propagation", "private", "sh", "-c", script},
            dir_ / "server.log");
    }

    // What a clear client gets for bytes, to the server's close, and how long
    // the first byte of it took.
    struct Exchanged {
        Bytes reply;
        std::chrono::milliseconds waited{0};
    };
    Exchanged exchange(const Bytes& bytes) const {
        platform::Socket client = platform::create_stream_socket();
        EXPECT_EQ(platform::connect_socket(client, to_address(address_), 1235), 0);
        Connection connection(std::move(client));
        const auto sent = std::chrono::steady_clock::now();
        connection.send(bytes);
        Exchanged exchanged;
        exchanged.reply = connection.read_exact(VXT_RECORD);
        exchanged.waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - sent);
        const Bytes rest = connection.read_to_end();
        exchanged.reply.insert(exchanged.reply.end(), rest.begin(), rest.end());
        return exchanged;
    }
    Bytes exchange_through_tls(const Bytes& bytes) const {
        TlsClient client(address_, 1235, {certificates_.ca, address_});
        EXPECT_TRUE(client.handshake_done()) << client.error();
        client.send(bytes);
        return client.read_to_end();
    }

    TempDir dir_;
    bool as_root_ = false;      // the server runs as root and changes identities
    std::string extra_mounts_;  // as root: commands run before the server in its namespace
    std::string address_ = server_address();
    TestCertificates certificates_;
    std::string download_ = pattern_bytes(300'000);
    std::string upload_ = pattern_bytes(70'001).substr(1);
    std::unique_ptr<BackgroundProgram> server_;
};

class VxtServer : public VxtServerBase, public ::testing::Test {
  protected:
    void SetUp() override { make_trees(); }
};

// What /proc tells of a process: its user ids and its root directory.
struct ProcessFacts {
    std::string uids;  // real, effective, saved and file system
    std::string root;
    // Who owns its /proc files: root for a process that may not be dumped,
    // traced or read by its own user, else its user.
    int proc_owner = -1;
    std::string core_limit;  // soft and hard, as /proc/PID/limits gives them
};
inline ProcessFacts facts_of(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    ProcessFacts facts;
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Uid:")) {
            facts.uids = std::regex_replace(line.substr(4), std::regex("\\s+"), " ");
        }
    }
    std::error_code ignored;
    facts.root = std::filesystem::read_symlink(proc + "/root", ignored).string();
    struct stat entry {};
    if (::stat((proc + "/status").c_str(), &entry) == 0) {
        facts.proc_owner = static_cast<int>(entry.st_uid);
    }
    std::ifstream limits(proc + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.starts_with("Max core file size")) {
            facts.core_limit = std::regex_replace(line.substr(18), std::regex("\\s+"), " ");
            facts.core_limit.erase(facts.core_limit.find_last_not_of(' ') + 1);
        }
    }
    return facts;
}

// The first process the server has started whose command line holds mode.
inline int child_in(int server, const std::string& mode) {
    int found = 0;
    eventually([&] {
        for (const auto& [pid, command] : children_of(server)) {
            found = command.find(mode) != std::string::npos ? pid : found;
        }
        return found != 0;
    });
    return found;
}

inline constexpr int PREAUTH_UID = 64101;
inline constexpr int DATA_UID = 64102;

// Run as root (as CI runs), the three processes take three identities:
// each connection's pre-login process the pre-login user shut in the empty
// directory, the session the data's user shut in the user's root, and
// uploads are the data user's with the umask's mode.
class VxtServerAsRoot : public VxtServer {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the identities need root (CI runs as root)";
        }
        as_root_ = true;
        VxtServer::SetUp();
        std::filesystem::create_directories(dir_.path() / "etc");
        std::filesystem::create_directories(dir_.path() / "srv/empty");
        const auto with = [](const std::string& file, const std::string& lines) {
            return read_whole_file(file) + lines;
        };
        dir_.write("etc/passwd",
                   with("/etc/passwd",
                        "vxt-test-preauth:x:64101:64101::/nonexistent:/usr/sbin/nologin\n"
                        "vxt-test-data:x:64102:64102::/nonexistent:/usr/sbin/nologin\n"));
        dir_.write("etc/group",
                   with("/etc/group", "vxt-test-preauth:x:64101:\nvxt-test-data:x:64102:\n"));
        std::filesystem::permissions(dir_.path() / "srv/users/ann",
                                     std::filesystem::perms::owner_all);
        ASSERT_EQ(::chown((dir_ / "srv/users/ann").c_str(), DATA_UID, DATA_UID), 0);
        ASSERT_EQ(::chown((dir_ / "srv/users/ann/docs").c_str(), DATA_UID, DATA_UID), 0);
    }
    std::string identity_lines() const {
        return "preauth-user vxt-test-preauth\npreauth-root " + (dir_ / "srv/empty") +
               "\ndata-user vxt-test-data\numask 022\nclear-logins 127.0.0.0/8\n";
    }
    // Starts the server with ann's docs a 1 MiB file system of the data
    // user's in its own mount namespace, with no free-space floor; the
    // directory's path as this process sees it, through the server's /proc
    // root.
    std::string start_on_a_small_disk() {
        const std::string docs = dir_ / "srv/users/ann/docs";
        extra_mounts_ = "mount -t tmpfs -o size=1m,mode=0700,uid=" + std::to_string(DATA_UID) +
                        ",gid=" + std::to_string(DATA_UID) + " tmpfs " + docs + " && ";
        start(identity_lines() + "free-space-floor 0\n");
        return "/proc/" + std::to_string(server_->pid()) + "/root" + docs;
    }
};

}  // namespace testing_support

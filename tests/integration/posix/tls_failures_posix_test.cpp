// The programs against servers whose TLS fails a check, and under TLS
// configurations that are wrong or that decide for one block over another:
// the one line each prints, the exit status of a failed connect, and that
// nothing of the user's reached the server. The failures that a Windows
// program meets alike are shown with the Windows programs too, under Wine.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/full_io.h"
#include "platform/socket.h"
#include "tests/support/peer_fixture.h"
#include "tests/support/posix/stunnel.h"
#include "tests/support/posix/test_certificates.h"
#include "tests/support/posix/windows_programs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_reading.h"
#include "tests/support/vxt_fixture.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

constexpr const char* FILE_CONTENT = "hello through TLS\n";

// The programs as a test runs them, each with its arguments for the server
// at an address.
enum class Program { download, upload, vxtquery, vsend, vmsg, vquery, vquery_tarn };

const char* name_of(Program program) {
    switch (program) {
        case Program::download:
        case Program::upload:
            return "vxtcopy";
        case Program::vxtquery:
            return "vxtquery";
        case Program::vsend:
            return "vsend";
        case Program::vmsg:
            return "vmsg";
        case Program::vquery:
        case Program::vquery_tarn:
            return "vquery";
    }
    return "";
}

std::vector<std::string> arguments_of(Program program, const std::string& address) {
    switch (program) {
        case Program::download:
            return {"vxt://user:secret@" + address + "/docs/a.txt", "a.txt"};
        case Program::upload:
            return {"up.txt", "vxt://user:secret@" + address + "/docs/up.txt"};
        case Program::vxtquery:
            return {address};
        case Program::vsend:
            return {"up.txt", "-h" + address};
        case Program::vmsg:
            return {address, "secret", "message"};
        case Program::vquery:
            return {address};
        case Program::vquery_tarn:
            return {"-r", address};
    }
    return {};
}

// The whole output of a run that ends in line (without the VXT commands'
// "vxt: "), and its status: a failed handshake's line after the connecting
// lines of the V commands' connects attempts, or (connects 0) a configuration
// error's in place of every connecting line.
struct Ending {
    std::string out;
    int exit_status;
};
Ending ending(Program program, const std::string& address, const std::string& line,
              int connects = 1) {
    const int failed_connect_vxt = 5001 & 0xFF;
    const int failed_connect_v = 3;
    std::string v_lines;
    for (int attempt = 0; attempt < connects; ++attempt) {
        const int first = program == Program::vquery_tarn ? 1235 : 1234;
        v_lines +=
            "Connecting to server (" + std::to_string(attempt == 0 ? first : 1236) + ")...\n";
    }
    switch (program) {
        case Program::download:
        case Program::vxtquery:
        case Program::upload: {
            const std::string hang = program == Program::upload ? "^Break then Esc" : "^C";
            const std::string head =
                connects > 0 ? "Connecting to " + address + "...(" + hang + " if hang)\n" : "";
            const std::string tail =
                program == Program::vxtquery ? "rc=5001\n" : "vxtcopy rc=5001\n";
            return {head + "vxt: " + line + "\n" + tail, failed_connect_vxt};
        }
        case Program::vmsg:
            return {vmsg_preamble() + v_lines + line + "\n", failed_connect_v};
        case Program::vsend:
        case Program::vquery:
        case Program::vquery_tarn:
            return {v_lines + line + "\n", failed_connect_v};
    }
    return {};
}

// True when bytes are one or more whole TLS records of the kinds a client
// sends before its handshake ends (handshake and alert), and nothing more:
// no request of either protocol followed them.
::testing::AssertionResult only_handshake_records(const Bytes& bytes) {
    if (bytes.size() < 2 || bytes[0] != 0x16 || bytes[1] != 0x03) {
        return ::testing::AssertionFailure()
               << "no ClientHello first: " << bytes.size() << " bytes";
    }
    std::size_t at = 0;
    while (at + 5 <= bytes.size()) {
        if ((bytes[at] != 0x16 && bytes[at] != 0x15) || bytes[at + 1] != 0x03) {
            return ::testing::AssertionFailure() << "no TLS handshake record at " << at;
        }
        at += 5 + (std::size_t{bytes[at + 3]} << 8 | bytes[at + 4]);
    }
    if (at != bytes.size()) {
        return ::testing::AssertionFailure() << bytes.size() << " bytes, the records end at " << at;
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The programs against loopback servers with TLS, in a directory of their own
// with a file to send, a v.cfg, and the test certificates.
class TlsFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        skip_if_posix_only();
        skip_unless_programs_can_run(programs_);
        if (IsSkipped()) {
            return;
        }
        fs::create_directories(dir_.path() / "root/docs");
        fs::create_directories(dir_.path() / "inbox");
        fs::create_directories(dir_.path() / "xdg");
        dir_.write("root/docs/a.txt", FILE_CONTENT);
        dir_.write("up.txt", "secret file\n");
        dir_.write("v.cfg", "USER_NAME = tester\n");
        std::optional<TestCertificates> made =
            make_test_certificates(dir_.path() / "certificates", address_);
        ASSERT_TRUE(made);
        certificates_ = *made;
    }

    // Writes a file of the test's own with the mode a careful user gives it.
    std::string write_file(const std::string& name, const std::string& text,
                           fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
        dir_.write(name, text);
        fs::permissions(dir_ / name, mode);
        return dir_ / name;
    }
    // A tls.conf with one block for the test's address, after tls on.
    std::string write_config(const std::vector<std::string>& block) {
        std::string text = "host " + typed_ + "\n    tls on\n";
        for (const std::string& line : block) {
            text += "    " + line + "\n";
        }
        return config_ = write_file("tls.conf", text);
    }

    // Runs a program with VXT_TLS_CONFIG naming the test's tls.conf (when
    // written) and no user's file; env adds or replaces variables.
    ProgramResult run(Program program, const std::map<std::string, std::string>& env = {},
                      const std::vector<std::string>& prefix = {}) {
        RunOptions options;
        options.under_wine = programs_ == Programs::windows_under_wine;
        options.working_directory = dir_.path().string();
        options.env["VCFGPATH"] = dir_.path().string();
        options.env["XDG_CONFIG_HOME"] = dir_ / "xdg";
        options.env["HOME"] = dir_.path().string();
        if (config_.empty()) {
            options.unset_env.push_back("VXT_TLS_CONFIG");
        } else {
            options.env["VXT_TLS_CONFIG"] = config_;
        }
        for (const auto& [name, value] : env) {
            options.env[name] = value;
        }
        options.prefix = prefix;
        return run_program(name_of(program), arguments_of(program, typed_), options);
    }

    // The test server on the test's address, every port through TLS with
    // this certificate; its log tells what it served.
    void start_server(const CertificateFiles& served, std::vector<std::string> options = {}) {
        if (!served.certificate.empty()) {
            options.insert(options.begin(),
                           {"--tls-cert", served.certificate, "--tls-key", served.key});
        }
        start_server_at(served_at_, options);
    }
    void start_server_at(const std::string& address, const std::vector<std::string>& options) {
        stunnel_.reset();
        server_.reset();
        std::vector<std::string> arguments{"--address",   address,   "--root",
                                           dir_ / "root", "--inbox", dir_ / "inbox"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        server_ = std::make_unique<BackgroundProgram>("testserver", arguments, dir_ / "server.log");
        ASSERT_TRUE(server_->wait_until_listening(address, 1235)) << dir_.read("server.log");
        // Its first line, and the look that found it listening: a connection
        // that said nothing, which through TLS it logs as a failed handshake.
        const bool tls = std::find(options.begin(), options.end(), "--tls-cert") != options.end();
        ASSERT_TRUE(eventually([&] { return log_lines_after(0).size() == (tls ? 2U : 1U); }))
            << dir_.read("server.log");
        server_log_start_ = dir_.read("server.log").size();
    }
    std::vector<std::string> log_lines_after(std::size_t start) const {
        const std::string log = dir_.read("server.log");
        return lines_of(log.substr(std::min(start, log.size())));
    }

    // Since it started, the test server logged the handshake failing on one
    // connection and no request served. The Windows programs check the
    // certificate once the system's provider has ended its handshake (in
    // TLS 1.2 the client's Finished goes before), so the server may see the
    // handshake end well and the connection close before any request: there
    // a look of the test's own, bytes that are no TLS, marks in the log the
    // server done with the run, and at most a failed handshake came before.
    ::testing::AssertionResult server_saw_only_a_failed_handshake() {
        const auto handshake_failed = [](const std::string& line) {
            return line.starts_with("testserver: TLS handshake failed: ");
        };
        const std::string marker = "testserver: TLS handshake failed: wrong version number";
        std::vector<std::string> lines;
        if (programs_ == Programs::windows_under_wine) {
            platform::Socket look = platform::create_stream_socket();
            const bool connected =
                platform::connect_socket(look, to_address(served_at_), 1235) == 0;
            const std::string no_tls = "no TLS here\n";
            const bool sent =
                connected &&
                platform::send_all(
                    look,
                    std::span(reinterpret_cast<const std::uint8_t*>(no_tls.data()), no_tls.size()))
                        .end == platform::IoEnd::complete;
            // Wine may close the run's socket only after the program has
            // ended, so the run's own line may come after the look's.
            const bool marked =
                sent && eventually([&] {
                    lines = log_lines_after(server_log_start_);
                    return std::find(lines.begin(), lines.end(), marker) != lines.end();
                });
            if (!marked) {
                return ::testing::AssertionFailure()
                       << "the server did not log the test's look: " << dir_.read("server.log");
            }
            lines.erase(std::find(lines.begin(), lines.end(), marker));
            if (lines.empty()) {
                return ::testing::AssertionSuccess();  // a handshake ended, then the close
            }
        } else {
            eventually([&] { return !log_lines_after(server_log_start_).empty(); });
            lines = log_lines_after(server_log_start_);
        }
        if (lines.size() != 1 || !handshake_failed(lines[0])) {
            return ::testing::AssertionFailure()
                   << "the server logged: " << dir_.read("server.log");
        }
        return ::testing::AssertionSuccess();
    }
    // A real stunnel on the test's address with these service options, in
    // front of the clear test server on a second address.
    void start_stunnel(const CertificateFiles& served, const std::vector<std::string>& options) {
        stunnel_.reset();
        fs::remove(dir_ / "stunnel.log");
        start_server_at(second_test_address(), {});
        stunnel_ = std::make_unique<Stunnel>(dir_.path(), served_at_, second_test_address(), served,
                                             options, stunnel_ports_);
        ASSERT_TRUE(stunnel_->listening()) << stunnel_->log();
        // The looks that found each port listening are connections too.
        ASSERT_TRUE(eventually([&] { return connections_ended(stunnel_->log()).size() == 3; }))
            << stunnel_->log();
        stunnel_log_start_ = stunnel_->log().size();
    }
    // The lines in which stunnel tells how a connection ended: "... N byte(s)
    // sent to TLS, M byte(s) sent to socket", M being what it passed on.
    static std::vector<std::string> connections_ended(const std::string& log) {
        std::vector<std::string> lines = lines_of(log);
        std::erase_if(lines, [](const std::string& line) {
            return !line.ends_with(" byte(s) sent to socket");
        });
        return lines;
    }
    // stunnel ended the run's one connection with nothing passed on to the
    // clear server behind it, which logged nothing but its start.
    ::testing::AssertionResult stunnel_passed_nothing_on() {
        const auto ended = [&] {
            return connections_ended(stunnel_->log().substr(stunnel_log_start_));
        };
        eventually([&] { return !ended().empty(); });
        const std::vector<std::string> lines = ended();
        if (lines.size() != 1 || !lines[0].ends_with(", 0 byte(s) sent to socket")) {
            return ::testing::AssertionFailure()
                   << "stunnel passed something on: " << stunnel_->log();
        }
        if (!log_lines_after(server_log_start_).empty()) {
            return ::testing::AssertionFailure()
                   << "the server logged: " << dir_.read("server.log");
        }
        return ::testing::AssertionSuccess();
    }
    // Nothing the run was to fetch or send was left behind.
    void expect_no_file_moved() {
        EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
        EXPECT_FALSE(fs::exists(dir_ / "root/docs/up.txt"));
        EXPECT_TRUE(fs::is_empty(dir_ / "inbox"));
    }

    Programs programs_ = Programs::posix;
    TempDir dir_;
    std::string address_ = test_address();
    std::string typed_ = address_;      // the host the runs name, and tls.conf's block
    std::string served_at_ = address_;  // where start_server and start_stunnel listen
    std::vector<StunnelPort> stunnel_ports_ = SAME_PORTS;
    TestCertificates certificates_;
    std::string config_;
    std::unique_ptr<BackgroundProgram> server_;
    std::size_t server_log_start_ = 0;  // where the lines of the runs begin
    std::unique_ptr<Stunnel> stunnel_;
    std::size_t stunnel_log_start_ = 0;
};

// A server whose handshake fails a check: the certificate it serves, from
// the test server or (when it will not serve it) a real stunnel, and the
// reason the run must give.
struct FailedCheck {
    const char* what;
    Program program;
    CertificateFiles served;
    std::vector<std::string> block;  // after tls on
    std::string reason;
    bool through_stunnel = false;
    std::vector<std::string> stunnel_options = {};
    std::string looked_up = {};     // printed before the connecting lines, for a name typed
    std::string verification = {};  // when given, the trace's verification words
};

// Run with this build's programs and with the Windows build's.
class WithBothBuilds : public TlsFixture, public ::testing::WithParamInterface<Programs> {
  protected:
    void SetUp() override {
        programs_ = GetParam();
        TlsFixture::SetUp();
    }
};

class TlsFailures : public WithBothBuilds {
  protected:
    // The run ends after the handshake with the line and status of a failed
    // connect, and the server never got a request.
    void expect_check_fails(const FailedCheck& c) {
        SCOPED_TRACE(c.what);
        if (c.through_stunnel && Stunnel::program().empty()) {
            std::cout << "skipped, stunnel is not installed: " << c.what << "\n";
            return;
        }
        if (c.through_stunnel) {
            start_stunnel(c.served, c.stunnel_options);
        } else {
            start_server(c.served);
        }
        write_config(c.block);
        // Traced, so that a failure shows the handshake's own words.
        const std::string trace = dir_ / "trace.txt";
        fs::remove(trace);
        const ProgramResult result = run(c.program, {{"VXT_TRACE", trace}});
        const Ending expected =
            ending(c.program, typed_, "TLS error with " + typed_ + ": " + c.reason);
        if (!c.verification.empty()) {
            EXPECT_NE(dir_.read("trace.txt").find(" tls: verification " + c.verification),
                      std::string::npos)
                << dir_.read("trace.txt");
        }
        EXPECT_EQ(result.out, c.looked_up + expected.out) << dir_.read("trace.txt");
        EXPECT_EQ(result.exit_status, expected.exit_status);
        EXPECT_TRUE(c.through_stunnel ? stunnel_passed_nothing_on()
                                      : server_saw_only_a_failed_handshake());
        expect_no_file_moved();
    }
};

// Each check of the server that fails ends the run after the handshake, with
// the line and status of a failed connect; the server never got a request.
// The test server serves most; a real stunnel serves what it will not (a
// weak key) and shows that nothing passed after a handshake that the pin
// check ended.
TEST_P(TlsFailures, FailedChecksEndTheRunAsAFailedConnect) {
    const TestCertificates& made = certificates_;
    const std::string typed = address_;
    const std::string other_pin = "pin " + pin_of(made.name.certificate);
    const FailedCheck cases[] = {
        {"expired", Program::download, made.expired, {"ca " + made.ca}, "certificate has expired"},
        {"not yet valid",
         Program::vsend,
         made.not_yet_valid,
         {"ca " + made.ca},
         "certificate is not yet valid"},
        {"signed by a CA not trusted here",
         Program::upload,
         made.address,
         {"ca " + made.client_ca},
         "certificate is not trusted"},
        {"the system's store does not know the test CA",
         Program::vquery_tarn,
         made.address,
         {},
         "certificate is not trusted"},
        {"self-signed",
         Program::download,
         made.self_signed,
         {"ca " + made.ca},
         "certificate is not trusted"},
        {"a 1024-bit key, below security level 2",
         Program::download,
         made.weak_key,
         {"ca " + made.ca},
         "certificate is not trusted",
         true,
         {"securityLevel = 0"}},
        {"a name only, the address typed",
         Program::vxtquery,
         made.name,
         {"ca " + made.ca},
         "certificate does not match " + typed},
        {"a name only, the address typed (V)",
         Program::vquery,
         made.name,
         {"ca " + made.ca},
         "certificate does not match " + typed},
        {"another name than verify-name",
         Program::download,
         made.other_name,
         {"ca " + made.ca, std::string("verify-name ") + TEST_SERVER_NAME},
         std::string("certificate does not match ") + TEST_SERVER_NAME},
        {"the address typed, not verify-name",
         Program::vsend,
         made.address,
         {"ca " + made.ca, std::string("verify-name ") + TEST_SERVER_NAME},
         std::string("certificate does not match ") + TEST_SERVER_NAME},
        {"a pin of another key",
         Program::vmsg,
         made.address,
         {"ca " + made.ca, other_pin},
         "public key matches no pin",
         true},
        {"pins of two other keys",
         Program::download,
         made.address,
         {"ca " + made.ca, other_pin, "pin " + pin_of(made.other_name.certificate)},
         "public key matches no pin",
         true},
        // A CA with the name and serial number of the one trusted, and another
        // key, is no anchor, wherever it stands. (The trace's words are not
        // held: under load, Wine's engine has once called the chain's
        // signatures invalid, a refusal all the same.)
        {.what = "a forged CA at the top of the chain",
         .program = Program::download,
         .served = made.forged_root_on_top,
         .block = {"ca " + made.ca},
         .reason = "certificate is not trusted"},
        {.what = "a forged CA that signs the certificate itself",
         .program = Program::vsend,
         .served = made.forged_root_signs,
         .block = {"ca " + made.ca},
         .reason = "certificate is not trusted"},
        // The server proves its key with a signature: a key usage that
        // allows none is refused before any record.
        {.what = "key usage keyEncipherment alone",
         .program = Program::vxtquery,
         .served = made.encipherment_only,
         .block = {"ca " + made.ca},
         .reason = "certificate is not trusted",
         .verification = "key usage does not include digital signature"},
        {.what = "key usage keyAgreement alone",
         .program = Program::vmsg,
         .served = made.agreement_only,
         .block = {"ca " + made.ca},
         .reason = "certificate is not trusted",
         .verification = "key usage does not include digital signature"},
        // The verifier judges the names against the CA's name constraints (a
        // list of DNS and IP subtrees), each kind on its own.
        {.what = "the address outside the permitted subtrees, the name within",
         .program = Program::download,
         .served = made.partly_outside_name_constraints,
         .block = {"ca " + made.ca},
         .reason = "certificate is not trusted",
         .verification = "permitted subtree violation"},
        {.what = "the name and the address outside",
         .program = Program::vquery_tarn,
         .served = made.outside_name_constraints,
         .block = {"ca " + made.ca},
         .reason = "certificate is not trusted",
         .verification = "permitted subtree violation"},
    };
    for (const FailedCheck& c : cases) {
        expect_check_fails(c);
    }
}

// The trace of a failed name check shows the names the certificate carries
// (or that it has none, as one made with a common name alone) beside the
// verdict, and the line names the name that was checked.
TEST_P(TlsFailures, TheTraceOfAMismatchShowsTheCertificatesNames) {
    const TestCertificates& made = certificates_;
    struct Case {
        const char* what;
        Program program;
        CertificateFiles served;
        std::string verify_name;  // none: the address typed is checked
        std::string alt_names;
        std::string verification;
    };
    const Case cases[] = {
        {"a common name only", Program::vxtquery, made.no_alt_names, "",
         "none (the common name is not used)", "IP address mismatch"},
        {"a name only, the address typed", Program::vquery, made.name, "",
         std::string("DNS:") + TEST_SERVER_NAME, "IP address mismatch"},
        {"the address only, verify-name", Program::download, made.address, TEST_SERVER_NAME,
         "IP:" + address_, "hostname mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_server(c.served);
        std::vector<std::string> block = {"ca " + made.ca};
        if (!c.verify_name.empty()) {
            block.push_back("verify-name " + c.verify_name);
        }
        write_config(block);
        const std::string trace = dir_ / (std::string(name_of(c.program)) + "-mismatch.trace");
        const ProgramResult result = run(c.program, {{"VXT_TRACE", trace}});
        const std::string checked = c.verify_name.empty() ? address_ : c.verify_name;
        const std::string reason = "certificate does not match " + checked;
        EXPECT_EQ(result.out,
                  ending(c.program, address_, "TLS error with " + address_ + ": " + reason).out);
        const std::vector<std::string> lines = tls_lines(read_whole_file(trace));
        ASSERT_GE(lines.size(), 3u) << read_whole_file(trace);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "server certificate alternative names " + c.alt_names),
                  lines.end())
            << read_whole_file(trace);
        EXPECT_EQ(lines[lines.size() - 2], "verification " + c.verification);
        EXPECT_TRUE(lines.back().starts_with("failed: " + reason + " (")) << lines.back();
        expect_no_file_moved();
    }
}

// What a chain means is the verifier's to judge: a server certificate issued
// by a CA whose extended key usage is clientAuth alone.
TEST_P(TlsFailures, TheVerifierJudgesAnIssuersPurpose) {
    expect_check_fails({.what = "an intermediate for clients only",
                        .program = Program::vquery,
                        .served = certificates_.client_auth_intermediate,
                        .block = {"ca " + certificates_.ca},
                        .reason = "certificate is not trusted",
                        .verification = "unsuitable certificate purpose"});
}

// A name typed is what the certificate must carry, and one that carries the
// address alone fails. localhost is the one name that resolves here, at
// once and to 127.0.0.1 only, which other tests take too: stunnel listens
// there on ports of this run's own, which the block maps the usual ones to.
TEST_P(TlsFailures, ATypedNameTheCertificateDoesNotCarryFailsTheCheck) {
    typed_ = "localhost";
    served_at_ = "127.0.0.1";
    const int base = GetParam() == Programs::posix ? 21000 : 22000;
    stunnel_ports_ = {{base + 1234, 1234}, {base + 1235, 1235}, {base + 1236, 1236}};
    std::vector<std::string> block = {"ca " + certificates_.ca};
    for (const StunnelPort& port : stunnel_ports_) {
        block.push_back("port " + std::to_string(port.connect) + " " + std::to_string(port.accept));
    }
    const FailedCheck cases[] = {
        {"vxtquery",
         Program::vxtquery,
         certificates_.address,
         block,
         "certificate does not match localhost",
         true,
         {},
         "Resolving hostname localhost...\n"},
        {"vquery -r",
         Program::vquery_tarn,
         certificates_.address,
         block,
         "certificate does not match localhost",
         true,
         {},
         "Note: To query TARN server use -r option: vquery -r tarnserver\n"
         "Resolving host name localhost...\n"},
    };
    for (const FailedCheck& c : cases) {
        expect_check_fails(c);
    }
}

// A client certificate judged inside a TLS 1.2 handshake (stunnel's): asked
// for and none configured (as in every run of a build without client
// certificates), or one given and refused, fails as a check of the server
// does.
std::vector<std::string> tls_1_2_asking_for(const std::string& client_ca) {
    return {"sslVersionMax = TLSv1.2", "verifyChain = yes", "CAfile = " + client_ca};
}

TEST_P(TlsFailures, AClientCertificateAskedForInATls12HandshakeAndNoneConfigured) {
    expect_check_fails({"none configured",
                        Program::download,
                        certificates_.address,
                        {"ca " + certificates_.ca},
                        "the server asked for a client certificate",
                        true,
                        tls_1_2_asking_for(certificates_.client_ca)});
}

TEST_P(TlsFailures, AClientCertificateRefusedInATls12Handshake) {
    const TestCertificates& made = certificates_;
    expect_check_fails({"one of another CA",
                        Program::vsend,
                        made.address,
                        {"ca " + made.ca, "cert " + made.foreign_client.certificate,
                         "key " + made.foreign_client.key},
                        "the server refused the client certificate",
                        true,
                        tls_1_2_asking_for(made.client_ca)});
}

// min-version 1.3 against a server that offers TLS 1.2 at most: the
// handshake fails, and nothing passes.
TEST_P(TlsFailures, AServerBelowMinVersionFailsTheHandshake) {
    expect_check_fails({"TLS 1.2 at most, 1.3 required",
                        Program::vquery,
                        certificates_.address,
                        {"ca " + certificates_.ca, "min-version 1.3"},
                        "handshake failed",
                        true,
                        {"sslVersionMax = TLSv1.2"}});
}

// With TLS 1.3 the client's handshake ends before the server has judged its
// certificate: the server's alert comes after, and its close resets the
// connection. The run ends with the send or receive error the command prints
// there (which of the two is a race on loopback), in TLS's words even when
// the send failed on the reset: the alert waits in front of it. The server
// took no request.
TEST_P(TlsFailures, ClientCertificateRefusedAfterATls13Handshake) {
    const TestCertificates& made = certificates_;
    const std::string head =
        "Connecting to " + address_ + "...(^C if hang)\nVXT: Downloading docs/a.txt...\n";
    const auto vxtcopy_send = [&](const std::string& words) {
        return Ending{head + "vxt: send error (" + words +
                          ")\nvxtcopy (send request) docs/a.txt: rc=5003\nvxtcopy rc=5003\n",
                      5003 & 0xFF};
    };
    const auto vxtcopy_receive = [&](const std::string& words) {
        return Ending{head + "vxt: receive error (" + words +
                          "), nbrcv=-1 totalrcv=0 sizeof(VXT_REQ)=1336\n"
                          "vxtcopy (send request) docs/a.txt: rc=5004\nvxtcopy rc=5004\n",
                      5004 & 0xFF};
    };
    const auto vsend = [](const std::string& line) {
        return Ending{"Connecting to server (1234)...\n" + line + "\n", 255};
    };
    const std::string asked = "the server asked for a client certificate";
    const std::string refused = "the server refused the client certificate";
    struct Case {
        const char* what;
        Program program;
        std::vector<std::string> block;  // after tls on
        std::vector<Ending> allowed;
    };
    const Case cases[] = {
        {"none given",
         Program::download,
         {"ca " + made.ca},
         {vxtcopy_send(asked), vxtcopy_receive(asked)}},
        {"one of another CA",
         Program::vsend,
         {"ca " + made.ca, "cert " + made.foreign_client.certificate,
          "key " + made.foreign_client.key},
         {vsend("send(): TLS error: " + refused), vsend("req_ack recv(): TLS error: " + refused)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_server(made.address, {"--tls-client-ca", made.client_ca});
        write_config(c.block);
        const ProgramResult result = run(c.program);
        EXPECT_TRUE(std::any_of(c.allowed.begin(), c.allowed.end(),
                                [&](const Ending& allowed) {
                                    return result.out == allowed.out &&
                                           result.exit_status == allowed.exit_status;
                                }))
            << result.out << "status " << result.exit_status;
        EXPECT_TRUE(server_saw_only_a_failed_handshake());
        expect_no_file_moved();
    }
}

// A server on the port answers in the clear, or closes: it got the
// ClientHello and whatever alert followed, never a request. vmsg does not
// send again on 1236 after it; a V command whose first connect is refused
// still speaks TLS on 1236.
TEST_P(TlsFailures, ClearServersGetNothingButTheHandshake) {
    write_config({"ca " + certificates_.ca});
    struct Case {
        const char* what;
        Program program;
        std::uint16_t clear_port;
        bool answers;  // with a cleartext VXT reply; else it closes
        int connects;
    };
    const Case cases[] = {
        {"a clear VXT server's reply", Program::download, 1235, true, 1},
        {"a V server that closes, and no resend on 1236", Program::vmsg, 1234, false, 1},
        {"1234 refused, a clear V server on 1236", Program::vsend, 1236, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes received;
        const bool answers = c.answers;
        ScriptedServer clear(address_, c.clear_port, {[&received, answers](Connection& connection) {
                                 const Bytes header = connection.read_exact(5);
                                 received = header;
                                 if (header.size() == 5) {
                                     const Bytes body = connection.read_exact(
                                         std::size_t{header[3]} << 8 | header[4]);
                                     received.insert(received.end(), body.begin(), body.end());
                                 }
                                 if (answers) {
                                     connection.send(vxt_reply(0, 5));
                                     const Bytes rest = connection.read_to_end();
                                     received.insert(received.end(), rest.begin(), rest.end());
                                 }
                             }});
        std::unique_ptr<ScriptedServer> second;
        if (c.clear_port != 1236) {
            second = std::make_unique<ScriptedServer>(address_, 1236, std::vector<Script>{});
        }
        const std::string trace = dir_ / (std::string(name_of(c.program)) + "-clear.trace");
        const ProgramResult result = run(c.program, {{"VXT_TRACE", trace}});
        EXPECT_EQ(clear.finish(), 1);
        const Ending expected =
            ending(c.program, address_,
                   "TLS error with " + address_ + ": the server did not answer in TLS", c.connects);
        EXPECT_EQ(result.out, expected.out);
        EXPECT_EQ(result.exit_status, expected.exit_status);
        // No certificate came, so none was verified.
        const std::vector<std::string> lines = tls_lines(read_whole_file(trace));
        ASSERT_EQ(lines.size(), 2u) << read_whole_file(trace);
        EXPECT_TRUE(lines[0].starts_with("handshake with ")) << lines[0];
        EXPECT_TRUE(lines[1].starts_with("failed: the server did not answer in TLS")) << lines[1];
        EXPECT_TRUE(only_handshake_records(received));
        if (second) {
            EXPECT_FALSE(second->connection_waiting());
        }
        expect_no_file_moved();
    }
}

// A TLS handshake record of HelloRequest messages (type 0, empty), which a
// client in the middle of its handshake skips: sent without end, they keep
// bytes coming that never move the handshake on.
Bytes hello_requests_record() {
    constexpr std::size_t BODY = 16384;
    Bytes record = {0x16, 0x03, 0x03, BODY >> 8, BODY & 0xFF};
    record.resize(5 + BODY, 0x00);
    return record;
}

// Slow on purpose: the one test that waits out the handshake's 30 seconds,
// against servers that take the connection and then never answer, or never
// stop sending what does not end the handshake, for as long as the run
// lasts. The runs go side by side, each on a port of its own, so that the
// wait is paid once.
TEST_P(TlsFailures, SlowServersHeldToThe30SecondHandshakeLimit) {
    write_config({"ca " + certificates_.ca});
    struct Case {
        const char* what;
        Program program;
        std::uint16_t port;
        bool floods;  // else silent
    };
    std::vector<Case> cases = {{"silent", Program::vxtquery, 1235, false}};
    // Wine's provider fails the handshake at the first HelloRequest, at once:
    // there, nothing of the flood keeps it reading.
    if (programs_ == Programs::posix) {
        cases.push_back({"HelloRequest messages without end", Program::vsend, 1234, true});
    }
    struct Side {
        Bytes received;
        ProgramResult result;
        std::chrono::steady_clock::duration waited{};
        std::atomic<bool> ended = false;
    };
    std::vector<std::unique_ptr<Side>> sides;
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    for (const Case& c : cases) {
        Side& side = *sides.emplace_back(std::make_unique<Side>());
        const bool floods = c.floods;
        servers.push_back(std::make_unique<ScriptedServer>(
            address_, c.port, std::vector<Script>{[&side, floods](Connection& connection) {
                if (floods) {
                    const Bytes header = connection.read_exact(5);
                    side.received = header;
                    if (header.size() == 5) {
                        const Bytes body =
                            connection.read_exact(std::size_t{header[3]} << 8 | header[4]);
                        side.received.insert(side.received.end(), body.begin(), body.end());
                    }
                    const Bytes record = hello_requests_record();
                    while (!side.ended) {
                        connection.send(record);
                    }
                }
                while (!side.ended) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                const Bytes rest = connection.read_to_end();
                side.received.insert(side.received.end(), rest.begin(), rest.end());
            }}));
    }
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        threads.emplace_back([&, index] {
            Side& side = *sides[index];
            const auto start = std::chrono::steady_clock::now();
            side.result = run(cases[index].program,
                              {{"VXT_TRACE", dir_ / ("slow-" + std::to_string(index) + ".trace")}});
            side.waited = std::chrono::steady_clock::now() - start;
            side.ended = true;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.what);
        const Side& side = *sides[index];
        EXPECT_EQ(servers[index]->finish(), 1);
        const Ending expected = ending(
            c.program, address_, "TLS error with " + address_ + ": no answer within 30 seconds");
        EXPECT_EQ(side.result.out, expected.out);
        EXPECT_EQ(side.result.exit_status, expected.exit_status);
        EXPECT_GE(side.waited, std::chrono::seconds(29));
        EXPECT_TRUE(only_handshake_records(side.received));
        // The fixed reason, then what it most often means.
        const std::string trace =
            read_whole_file(dir_ / ("slow-" + std::to_string(index) + ".trace"));
        const std::vector<std::string> lines = tls_lines(trace);
        ASSERT_EQ(lines.size(), 3u) << trace;
        EXPECT_TRUE(lines[1].starts_with("failed: no answer within 30 seconds")) << lines[1];
        EXPECT_EQ(lines[2],
                  "most often the port speaks in the clear (see port in vxt-tls.conf(5))");
    }
    expect_no_file_moved();
}

// A configuration the programs cannot trust or use, and what they say of it.
struct ConfigurationError {
    const char* what;
    std::string text;  // of tls.conf
    fs::perms mode;
    std::string named;  // VXT_TLS_CONFIG
    std::string reason;
};

constexpr fs::perms PRIVATE_MODE = fs::perms::owner_read | fs::perms::owner_write;

class TlsConfiguration : public WithBothBuilds {
  protected:
    // The run ends before any connection, with the line that names the file
    // (and the line in it) and the status of a failed connect; the VXT
    // commands print it with "vxt: ".
    void expect_refused_before_any_connection(const ConfigurationError& c) {
        SCOPED_TRACE(c.what);
        write_file("tls.conf", c.text, c.mode);
        config_ = c.named;
        ScriptedServer on_1234(address_, 1234, {});
        ScriptedServer on_1235(address_, 1235, {});
        ScriptedServer on_1236(address_, 1236, {});
        for (const Program program : {Program::download, Program::vsend}) {
            SCOPED_TRACE(name_of(program));
            const ProgramResult result = run(program);
            const Ending expected = ending(program, address_, "TLS configuration " + c.reason, 0);
            EXPECT_EQ(result.out, expected.out);
            EXPECT_EQ(result.exit_status, expected.exit_status);
        }
        EXPECT_FALSE(on_1234.connection_waiting());
        EXPECT_FALSE(on_1235.connection_waiting());
        EXPECT_FALSE(on_1236.connection_waiting());
        expect_no_file_moved();
    }
};

TEST_P(TlsConfiguration, ErrorsEndTheRunBeforeAnyConnection) {
    const std::string no_certificate = write_file("empty-ca.pem", "no certificate here\n");
    const std::string config = dir_ / "tls.conf";
    const std::string host = "host " + address_ + "\n    tls on\n    ca " + certificates_.ca + "\n";
    const ConfigurationError cases[] = {
        {"an unknown keyword in another host's block",
         "host other.invalid\n    tls on\n    colour blue\nhost *\n    tls off\n", PRIVATE_MODE,
         config, config + ":3: unknown keyword colour"},
        {"a misspelt keyword", host + "    verfy-name files.example.tset\n", PRIVATE_MODE, config,
         config + ":4: unknown keyword verfy-name"},
        {"a port mapping written as one word", host + "    port 1235:11235\n", PRIVATE_MODE, config,
         config + ":4: port takes two ports: FROM TO"},
        {"a missing ca file, named relative to tls.conf",
         "host " + address_ + "\n    tls on\n    ca missing.pem\n", PRIVATE_MODE, config,
         config + ":3: ca " + (dir_ / "missing.pem") + ": no such file"},
        {"a ca file without a certificate",
         "host " + address_ + "\n    tls on\n    ca " + no_certificate + "\n", PRIVATE_MODE, config,
         config + ":3: ca " + no_certificate + ": holds no certificate"},
        {"VXT_TLS_CONFIG naming no file", host, PRIVATE_MODE, dir_ / "none.conf",
         dir_ / "none.conf" + ": no such file"},
        {"VXT_TLS_CONFIG naming a directory", host, PRIVATE_MODE, dir_ / "xdg",
         dir_ / "xdg" + ": not a regular file"},
    };
    for (const ConfigurationError& c : cases) {
        expect_refused_before_any_connection(c);
    }
}

// A key file that group or others may read, a tls.conf they may write, and a
// CA file in a directory they may write (where it could be swapped for a
// link to any CA) are refused as any configuration error is.
TEST_P(TlsConfiguration, FilesOpenToOthersEndTheRunBeforeAnyConnection) {
    const TestCertificates& made = certificates_;
    std::ifstream client_key(made.client.key);
    const std::string key_for_all =
        write_file("key-for-all.pem",
                   {std::istreambuf_iterator<char>(client_key), std::istreambuf_iterator<char>()},
                   PRIVATE_MODE | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(dir_ / "shared");
    fs::permissions(dir_ / "shared", fs::perms::owner_all | fs::perms::group_all);
    std::ifstream ca(made.ca);
    const std::string shared_ca = write_file(
        "shared/ca.pem", {std::istreambuf_iterator<char>(ca), std::istreambuf_iterator<char>()});
    const std::string config = dir_ / "tls.conf";
    const std::string host = "host " + address_ + "\n    tls on\n    ca " + made.ca + "\n";
    const ConfigurationError cases[] = {
        {"a key readable by others",
         host + "    cert " + made.client.certificate + "\n    key " + key_for_all + "\n",
         PRIVATE_MODE, config, config + ":5: key " + key_for_all + ": readable by group or others"},
        {"tls.conf writable by its group", host, PRIVATE_MODE | fs::perms::group_write, config,
         config + ": writable by group or others"},
        {"a ca file in a directory its group may write",
         "host " + address_ + "\n    tls on\n    ca shared/ca.pem\n", PRIVATE_MODE, config,
         config + ":3: ca " + shared_ca + ": directory " + (dir_ / "shared") +
             " writable by group or others"},
    };
    for (const ConfigurationError& c : cases) {
        expect_refused_before_any_connection(c);
    }
}

// A key that is a good key, but another certificate's, is refused as such,
// before any connection.
TEST_P(TlsConfiguration, AKeyOfAnotherCertificateIsRefusedAsSuch) {
    const TestCertificates& made = certificates_;
    write_config(
        {"ca " + made.ca, "cert " + made.client.certificate, "key " + made.foreign_client.key});
    ScriptedServer on_1235(address_, 1235, {});
    const ProgramResult result = run(Program::download);
    const Ending expected =
        ending(Program::download, address_,
               "TLS configuration " + config_ + ":5: key " + made.foreign_client.key +
                   ": is not the key of the certificate",
               0);
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.exit_status, expected.exit_status);
    EXPECT_FALSE(on_1235.connection_waiting());
}

// What a download through TLS prints and leaves, as in the clear.
void expect_downloaded(const ProgramResult& result, const std::string& address, const TempDir& dir,
                       const std::string& looked_up = "") {
    EXPECT_EQ(result.out, looked_up + "Connecting to " + address +
                              "...(^C if hang)\nVXT: Downloading docs/a.txt...\n.\n"
                              "a.txt created, " +
                              std::to_string(std::string(FILE_CONTENT).size()) + " bytes\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(dir.read("a.txt"), FILE_CONTENT);
    fs::remove(dir / "a.txt");
}

// The first block that matches the name as typed decides, and tls off in it
// (host * included) keeps the run in the clear: the server the run must reach
// speaks TLS or does not, and the download goes through only with the right
// decision.
TEST_P(TlsConfiguration, TheFirstMatchingBlockDecides) {
    const std::string tls_on_ca = "    tls on\n    ca " + certificates_.ca + "\n";
    const std::string tls_off = "    tls off\n";
    struct Case {
        const char* what;
        std::string text;
        bool server_speaks_tls;
    };
    const Case cases[] = {
        {"host * with tls off", "host *\n" + tls_off, false},
        {"tls off first, host * with tls on after",
         "host " + address_ + "\n" + tls_off + "host *\n" + tls_on_ca, false},
        {"a pattern with tls on first, then the address with tls off",
         "host 127.*.*.? 127.*\n" + tls_on_ca + "host " + address_ + "\n" + tls_off, true},
        {"a block for other names, then host * with tls on",
         "host 10.* *.invalid\n" + tls_off + "host *\n" + tls_on_ca, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("tls.conf", c.text);
        config_ = dir_ / "tls.conf";
        start_server(c.server_speaks_tls ? certificates_.address : CertificateFiles{});
        expect_downloaded(run(Program::download), address_, dir_);
    }
}

// An empty VXT_TLS_CONFIG names no file: the user's file is read, as when the
// variable is unset.
TEST_P(TlsConfiguration, AnEmptyVxtTlsConfigIsUnset) {
    fs::create_directories(dir_.path() / "xdg/vxt");
    write_file("xdg/vxt/tls.conf",
               "host " + address_ + "\n    tls on\n    ca " + certificates_.ca + "\n");
    start_server(certificates_.address);
    expect_downloaded(run(Program::download, {{"VXT_TLS_CONFIG", ""}}), address_, dir_);
}

// A user who is not root, as a site with private groups and a umask of 002
// makes one: ann, whose group ann has no other member, with a home of mode
// 0775 and ~/.config/vxt made as the README has it for v.cfg. The runs are
// ann's (setpriv), and they see a password and a group database of the
// test's own (nss_wrapper): what a group-writable file or directory of ann's
// counts as depends on who else is in its group.
class TlsConfigurationOfAUser : public TlsFixture {
  protected:
    static constexpr int ANN = 64101;  // her user and her group
    static constexpr int BOB = 64102;
    static constexpr int STAFF = 64103;  // a group with no member

    void SetUp() override {
        TlsFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (::geteuid() != 0) {
            GTEST_SKIP() << "not root: no run can be another user's";
        }
        if (std::string(VXT_NSS_WRAPPER).empty()) {
            GTEST_SKIP()
                << "no nss_wrapper (Debian's libnss-wrapper; scripts/setup.sh installs it)";
        }
        // Root's, and ann may pass through.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        fs::create_directories(home_ + "/.config/vxt");
        for (const std::string& made : {home_, home_ + "/.config", home_ + "/.config/vxt"}) {
            ASSERT_EQ(::chown(made.c_str(), ANN, ANN), 0) << made;
            ASSERT_EQ(::chmod(made.c_str(), 0775), 0) << made;
        }
    }

    // The databases the runs see: ann, root, and more lines.
    void write_databases(const std::string& more_users, const std::string& ann_group) {
        const std::string ann = std::to_string(ANN);
        dir_.write("passwd", "root:x:0:0:root:/root:/bin/sh\nann:x:" + ann + ":" + ann +
                                 ":Ann:" + home_ + ":/bin/sh\n" + more_users);
        dir_.write("group", "root:x:0:\n" + ann_group + "staff:x:" + std::to_string(STAFF) + ":\n");
    }

    // A run of ann's, in her home, with her HOME (and no XDG_CONFIG_HOME nor
    // VXT_TLS_CONFIG), unless env says otherwise.
    ProgramResult run_as_ann(Program program, const std::map<std::string, std::string>& env = {}) {
        std::map<std::string, std::string> as_ann = {
            {"HOME", home_},
            {"XDG_CONFIG_HOME", ""},
            {"LD_PRELOAD", VXT_NSS_WRAPPER},
            {"NSS_WRAPPER_PASSWD", dir_ / "passwd"},
            {"NSS_WRAPPER_GROUP", dir_ / "group"},
            // Its own load of the C library with RTLD_DEEPBIND is one the
            // sanitisers refuse.
            {"NSS_WRAPPER_DISABLE_DEEPBIND", "1"},
        };
        const char* asan = std::getenv("ASAN_OPTIONS");
        as_ann["ASAN_OPTIONS"] =
            std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        for (const auto& [name, value] : env) {
            as_ann[name] = value;
        }
        const std::string ann = std::to_string(ANN);
        return run(program, as_ann,
                   {"setpriv", "--reuid=" + ann, "--regid=" + ann, "--clear-groups", "env",
                    "--chdir=" + home_});
    }

    // A file of ann's, of mode 0664 as her umask makes it.
    std::string write_anns(const std::string& name, const std::string& text) {
        const std::string path = home_ + "/" + name;
        { std::ofstream(path, std::ios::binary) << text; }
        EXPECT_EQ(::chown(path.c_str(), ANN, ANN), 0) << path;
        EXPECT_EQ(::chmod(path.c_str(), 0664), 0) << path;
        return path;
    }

    void expect_downloaded_by_ann(const ProgramResult& result) {
        EXPECT_EQ(result.out, "Connecting to " + address_ +
                                  "...(^C if hang)\nVXT: Downloading docs/a.txt...\n.\n"
                                  "a.txt created, " +
                                  std::to_string(std::string(FILE_CONTENT).size()) + " bytes\n");
        EXPECT_EQ(result.exit_status, 0);
        struct stat st {};
        EXPECT_EQ(::stat((home_ + "/a.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, static_cast<uid_t>(ANN));
        fs::remove(home_ + "/a.txt");
    }

    // Gives user (when not -1) read and write access to path by name in its
    // access list, the mode's group bits becoming the list's mask; -1 takes
    // the list away. The list as the kernel stores it (version 2, then its
    // entries: tag, permissions, id), since no ACL tool is installed.
    static void set_write_access_list(const std::string& path, int user) {
        if (user == -1) {
            ::removexattr(path.c_str(), "system.posix_acl_access");
            return;
        }
        constexpr std::uint32_t NO_ID = 0xFFFFFFFF;
        const struct {
            std::uint16_t tag;
            std::uint16_t permissions;
            std::uint32_t id;
        } entries[] = {{0x01, 7, NO_ID},  // the owner
                       {0x02, 6, static_cast<std::uint32_t>(user)},
                       {0x04, 5, NO_ID},   // the owning group
                       {0x10, 7, NO_ID},   // the mask
                       {0x20, 5, NO_ID}};  // others
        Bytes list = {2, 0, 0, 0};
        for (const auto& entry : entries) {
            for (int i = 0; i < 2; ++i) {
                list.push_back(static_cast<std::uint8_t>(entry.tag >> (8 * i)));
            }
            for (int i = 0; i < 2; ++i) {
                list.push_back(static_cast<std::uint8_t>(entry.permissions >> (8 * i)));
            }
            for (int i = 0; i < 4; ++i) {
                list.push_back(static_cast<std::uint8_t>(entry.id >> (8 * i)));
            }
        }
        ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0),
                  0)
            << path << ": " << std::strerror(errno);
    }

    std::string home_ = dir_ / "home/ann";
};

// Ann's group-writable home, and her group-writable tls.conf and CA file in
// a group-writable ~/.config/vxt, pass while the group is hers alone; a
// second member (in the group's list, or whose primary group it is), a group
// with no member, or others who may write, and every command refuses, with or
// without a tls.conf: a tls.conf of that group's first (the file is judged
// before its directories), else the first directory on the way that fails.
TEST_F(TlsConfigurationOfAUser, APrivateGroupsWritingIsItsOneMembers) {
    const std::string ann = std::to_string(ANN);
    const std::string bob = std::to_string(BOB);
    const std::string anns_group = "ann:x:" + ann + ":\n";
    struct Case {
        const char* what;
        std::string more_users;
        std::string ann_group;
        int home_group;
        mode_t home_mode;
        bool passes;
        bool shared_group = false;  // ann's group has another member
        bool acl_for_bob = false;   // the home and the files give bob write access by name
    };
    const Case cases[] = {
        {"ann's private group", "", anns_group, ANN, 0775, true},
        {"ann listed in her own group", "", "ann:x:" + ann + ":ann\n", ANN, 0775, true},
        {"bob in the group's list", "bob:x:" + bob + ":" + bob + "::/:/bin/sh\n",
         "ann:x:" + ann + ":bob\n", ANN, 0775, false, true},
        {"bob's primary group is hers", "bob:x:" + bob + ":" + ann + "::/:/bin/sh\n", anns_group,
         ANN, 0775, false, true},
        {"a group with no member", "", anns_group, STAFF, 0775, false},
        {"others may write the home", "", anns_group, ANN, 0777, false},
        {"a second name for her group's number, with bob in it",
         "bob:x:" + bob + ":" + bob + "::/:/bin/sh\n", anns_group + "shared:x:" + ann + ":bob\n",
         ANN, 0775, false, true},
        // An access list's named entries show in the mode as the group's bits.
        {"an access list that lets bob write", "bob:x:" + bob + ":" + bob + "::/:/bin/sh\n",
         anns_group, ANN, 0775, false, true, true},
    };
    const std::string config = home_ + "/.config/vxt/tls.conf";
    const std::string home_refused =
        "TLS configuration " + config + ": directory " + home_ + " writable by group or others";
    const std::string file_refused =
        "TLS configuration " + config + ": writable by group or others";
    std::ifstream ca(certificates_.ca);
    const std::string ca_text{std::istreambuf_iterator<char>(ca), std::istreambuf_iterator<char>()};
    for (const bool with_config : {false, true}) {
        if (with_config) {
            write_anns(".config/vxt/ca.pem", ca_text);
            write_anns(".config/vxt/tls.conf",
                       "host " + address_ + "\n    tls on\n    ca ca.pem\n");
            start_server(certificates_.address);
        } else {
            start_server({});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (with_config ? ", with a tls.conf" : ""));
            write_databases(c.more_users, c.ann_group);
            ASSERT_EQ(::chown(home_.c_str(), ANN, c.home_group), 0);
            ASSERT_EQ(::chmod(home_.c_str(), c.home_mode), 0);
            const std::vector<std::string> listed = {home_, config, home_ + "/.config/vxt/ca.pem"};
            for (const std::string& path : listed) {
                if (fs::exists(path)) {
                    set_write_access_list(path, c.acl_for_bob ? BOB : -1);
                }
            }
            if (c.passes) {
                expect_downloaded_by_ann(run_as_ann(Program::download));
                continue;
            }
            for (const Program program : {Program::download, Program::vmsg}) {
                SCOPED_TRACE(name_of(program));
                const ProgramResult result = run_as_ann(program);
                const Ending expected =
                    ending(program, address_,
                           with_config && c.shared_group ? file_refused : home_refused, 0);
                EXPECT_EQ(result.out, expected.out);
                EXPECT_EQ(result.exit_status, expected.exit_status);
            }
            EXPECT_FALSE(fs::exists(home_ + "/a.txt"));
        }
    }
}

// "~/" in the user's file is the home the password database gives the user
// who runs it, as ssh_config reads it, not HOME: a run with HOME left as it
// was (su without -) still finds the user's own CA file.
TEST_F(TlsConfigurationOfAUser, TildeIsTheHomeOfThePasswordDatabase) {
    write_databases("", "ann:x:" + std::to_string(ANN) + ":\n");
    std::ifstream ca(certificates_.ca);
    write_anns(".config/vxt/ca.pem",
               {std::istreambuf_iterator<char>(ca), std::istreambuf_iterator<char>()});
    const std::string config = write_anns(
        ".config/vxt/tls.conf", "host " + address_ + "\n    tls on\n    ca ~/.config/vxt/ca.pem\n");
    start_server(certificates_.address);
    expect_downloaded_by_ann(
        run_as_ann(Program::download,
                   {{"HOME", dir_.path().string()}, {"XDG_CONFIG_HOME", home_ + "/.config"}}));
}

// The system's file decides when the user's has no block for the host, and
// the user's comes first when it has. The system's place is fixed: the runs
// see a file there through an overlay of /etc in a mount namespace of their
// own, and /etc itself is left alone.
// The prefix that runs a program with the test's etc/ laid over /etc, in a
// mount namespace of its own; none when this machine cannot (it needs root).
std::optional<std::vector<std::string>> overlaid_etc(const TempDir& dir) {
    fs::create_directories(dir.path() / "etc/vxt");
    fs::create_directories(dir.path() / "xdg/vxt");
    const std::string probe =
        "unshare --mount --propagation private sh -c 'mount -t overlay "
        "overlay -o lowerdir=" +
        (dir / "etc") + ":/etc /etc' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        return std::nullopt;
    }
    return std::vector<std::string>{
        "unshare",
        "--mount",
        "--propagation",
        "private",
        "sh",
        "-c",
        "mount -t overlay overlay -o lowerdir=\"$0\":/etc /etc && exec \"$@\"",
        dir / "etc"};
}

constexpr fs::perms READABLE_BY_ALL =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

TEST_P(TlsConfiguration, TheUsersFileBeforeTheSystems) {
    const auto overlay = overlaid_etc(dir_);
    if (!overlay) {
        GTEST_SKIP() << "no mount namespace with an overlay of /etc here (it needs root)";
    }
    const std::vector<std::string>& overlaid = *overlay;
    const std::string block =
        "host " + address_ + "\n    tls on\n    ca " + certificates_.ca + "\n";
    // The system's file pins a key the server does not have.
    write_file("etc/vxt/tls.conf",
               block + "    pin " + pin_of(certificates_.name.certificate) + "\n", READABLE_BY_ALL);
    start_server(certificates_.address);

    write_file("xdg/vxt/tls.conf", "host other.invalid\n    tls off\n");
    ProgramResult result = run(Program::download, {}, overlaid);
    const Ending refused = ending(Program::download, address_,
                                  "TLS error with " + address_ + ": public key matches no pin");
    EXPECT_EQ(result.out, refused.out);
    EXPECT_EQ(result.exit_status, refused.exit_status);

    write_file("xdg/vxt/tls.conf", block);
    expect_downloaded(run(Program::download, {}, overlaid), address_, dir_);
}

// The system's tls required holds against a user's file, or one that
// VXT_TLS_CONFIG names, that exempts the server by its own address: the
// server speaks TLS alone, and the trace names the block that required it.
TEST_P(TlsConfiguration, TheSystemsTlsRequiredHoldsAgainstTheUsersTlsOff) {
    const auto overlay = overlaid_etc(dir_);
    if (!overlay) {
        GTEST_SKIP() << "no mount namespace with an overlay of /etc here (it needs root)";
    }
    write_file("etc/vxt/tls.conf",
               "host " + address_ + "\n    tls required\n    ca " + certificates_.ca + "\n",
               READABLE_BY_ALL);
    start_server(certificates_.address);
    const std::string opt_out = "host " + address_ + "\n    tls off\n";
    write_file("xdg/vxt/tls.conf", opt_out);
    const std::string named = write_file("named.conf", opt_out);
    const std::string trace = dir_ / "trace";
    for (const std::string& vxt_tls_config : {std::string(), named}) {
        SCOPED_TRACE(vxt_tls_config);
        config_ = vxt_tls_config;
        fs::remove(trace);
        expect_downloaded(run(Program::download, {{"VXT_TRACE", trace}}, *overlay), address_, dir_);
        EXPECT_NE(dir_.read("trace").find(" tls configuration /etc/vxt/tls.conf:1 makes TLS for " +
                                          address_ + " (tls required)\n"),
                  std::string::npos)
            << dir_.read("trace");
    }
}

const std::string SENT_LINES = "Sending up.txt (total 12 bytes).\nup.txt sent (12 bytes)\n";

// Every spelling of the configured address reaches it through TLS, checked
// for that address: the server speaks nothing else.
TEST_P(TlsConfiguration, EverySpellingOfAnAddressIsThatAddress) {
    const platform::Ipv4Address address = to_address(address_);
    const auto part = [&](int shift) { return (address >> shift) & 0xFFU; };
    const auto octal = [](unsigned value) {
        std::ostringstream text;
        text << '0' << std::oct << value;
        return text.str();
    };
    const std::string last_two = std::to_string(part(8) * 256 + part(0));
    const std::string rest = "." + std::to_string(part(16)) + "." + std::to_string(part(8)) + "." +
                             std::to_string(part(0));
    struct Spelling {
        std::string typed;
        std::string looked_up;  // where the programs take it to the look-up
    };
    const std::string first_three = "127." + std::to_string(part(16)) + ".";
    const Spelling spellings[] = {
        {"127." + std::to_string(part(16)) + "." + last_two, "resolved"},
        {first_three + std::to_string(part(8)) + "." + octal(part(0)), ""},
        {"0x7f" + rest, "resolved"},
        {"0177" + rest, ""},
        {std::to_string(address), "resolved"},
        {"127." + octal(part(16)) + "." + std::to_string(part(8)) + "." + std::to_string(part(0)),
         ""},
    };
    write_file("tls.conf", "host " + address_ + "\n    tls on\n    ca " + certificates_.ca + "\n");
    config_ = dir_ / "tls.conf";
    start_server(certificates_.address);
    for (const Spelling& spelling : spellings) {
        SCOPED_TRACE(spelling.typed);
        typed_ = spelling.typed;
        expect_downloaded(
            run(Program::download), typed_, dir_,
            spelling.looked_up.empty() ? "" : "Resolving hostname " + typed_ + "...\n");
    }
    // A blank after the address is taken with it; vsend passes it on as typed.
    typed_ = address_ + " ";
    const ProgramResult sent = run(Program::vsend);
    EXPECT_EQ(sent.out, "Connecting to server (1234)...\n" + SENT_LINES);
    EXPECT_EQ(sent.exit_status, 0);
}

// A name that resolves into a block of addresses with tls on goes through
// TLS, checked for the name, unless a block names it itself with tls off;
// host * with tls off exempts nothing. localhost is the one name that
// resolves here (to 127.0.0.1, which other tests take too): stunnel listens
// there on ports of this run's own, which the blocks map the usual ones to.
TEST_P(TlsConfiguration, ANameThatResolvesIntoAnAddressBlockGoesThroughTls) {
    const std::optional<TestCertificates> local =
        make_test_certificates(dir_.path() / "localhost", "127.0.0.1", "localhost");
    ASSERT_TRUE(local);
    typed_ = "localhost";
    served_at_ = "127.0.0.1";
    const int base = GetParam() == Programs::posix ? 23000 : 24000;
    stunnel_ports_ = {{base + 1234, 1234}, {base + 1235, 1235}, {base + 1236, 1236}};
    if (Stunnel::program().empty()) {
        GTEST_SKIP() << "stunnel is not installed";
    }
    start_stunnel(local->name, {});
    std::string block = "host 127.0.0.*\n    tls on\n    ca " + local->ca + "\n";
    for (const StunnelPort& port : stunnel_ports_) {
        block +=
            "    port " + std::to_string(port.connect) + " " + std::to_string(port.accept) + "\n";
    }
    const std::string looked_up = "Resolving hostname localhost...\n";
    for (const std::string& before : {std::string(), std::string("host *\n    tls off\n")}) {
        SCOPED_TRACE(before);
        write_file("tls.conf", before + block);
        config_ = dir_ / "tls.conf";
        const std::string trace = dir_ / "trace";
        fs::remove(trace);
        expect_downloaded(run(Program::download, {{"VXT_TRACE", trace}}), typed_, dir_, looked_up);
        // The trace names the block the address chose, and the name checked.
        const std::string traced = dir_.read("trace");
        const std::size_t block_line = before.empty() ? 1 : 3;
        EXPECT_NE(traced.find(" tls configuration " + config_ + ":" + std::to_string(block_line) +
                              " makes TLS for localhost, at 127.0.0.1\n"),
                  std::string::npos)
            << traced;
        EXPECT_NE(traced.find(", certificate checked for name localhost, "), std::string::npos)
            << traced;
        const ProgramResult sent = run(Program::vsend);
        EXPECT_EQ(sent.out, "Resolving host name localhost...\nConnecting to server (1234)...\n" +
                                SENT_LINES);
        EXPECT_EQ(sent.exit_status, 0);
    }

    // Named itself with tls off: the clear, to the port typed, where a
    // scripted server takes the request as it came.
    write_file("tls.conf", "host LOCALHOST\n    tls off\n" + block);
    const auto clear_port = static_cast<std::uint16_t>(base + 1300);
    Bytes request;
    ScriptedServer clear("127.0.0.1", clear_port,
                         {[&](Connection& connection) { request = connection.read_exact(1336); }});
    typed_ = "localhost:" + std::to_string(clear_port);
    run(Program::download);
    clear.finish();
    ASSERT_EQ(request.size(), 1336U);
    EXPECT_EQ(request[0], 91);  // a download request, in the clear
    EXPECT_EQ(request[1], 0);
}

// A configuration error that only the address finds (the files of the block
// it chose) ends the run after the look-up's lines, as a failed connect.
TEST_P(TlsConfiguration, AnErrorTheAddressFindsEndsTheRunAfterTheLookUp) {
    typed_ = "localhost";
    write_file("tls.conf", "host 127.0.0.1\n    tls on\n    ca missing.pem\n");
    config_ = dir_ / "tls.conf";
    const std::string error =
        "TLS configuration " + config_ + ":3: ca " + (dir_ / "missing.pem") + ": no such file";
    struct Case {
        Program program;
        std::string out;
        int exit_status;
    };
    const Case cases[] = {
        {Program::vxtquery, "Resolving hostname localhost...\nvxt: " + error + "\nrc=5001\n", 137},
        {Program::download,
         "Resolving hostname localhost...\nvxt: " + error + "\nvxtcopy rc=5001\n", 137},
        {Program::vsend, "Resolving host name localhost...\n" + error + "\n", 3},
        {Program::vquery_tarn,
         "Note: To query TARN server use -r option: vquery -r tarnserver\n"
         "Resolving host name localhost...\n" +
             error + "\n",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.program));
        const ProgramResult result = run(c.program);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exit_status, c.exit_status);
    }
}

RUN_WITH_BOTH_BUILDS(TlsFailures);
RUN_WITH_BOTH_BUILDS(TlsConfiguration);

}  // namespace
}  // namespace testing_support

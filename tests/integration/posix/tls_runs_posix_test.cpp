// The five programs over TLS, to the test server's own TLS and to a real
// stunnel in front of the cleartext test server: what they print, return,
// send and leave behind is what they do in the clear; the trace shows the
// handshake; and a run to a host the configuration does not name never
// calls the TLS library. The Windows programs, under Wine, are held to the
// same.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/byte_table.h"
#include "tests/support/posix/stunnel.h"
#include "tests/support/posix/test_certificates.h"
#include "tests/support/posix/tls_config_file.h"
#include "tests/support/posix/windows_programs.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_reading.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

const std::string PASSWORD = "s3cretpw";
// "user:s3cretpw" in Base64, as the request's credentials field carries it.
const std::string PASSWORD_BASE64 = "dXNlcjpzM2NyZXRwdw==";

// A reader of a ClientHello's fields, by the layouts of RFC 8446 (record,
// handshake, hello): big-endian numbers, and whether every field read fitted.
struct HelloReader {
    const Bytes& hello;
    std::size_t at = 0;
    bool fits = true;
    void skip(std::size_t count) {
        fits = fits && at + count <= hello.size();
        at += count;
    }
    std::size_t number(std::size_t width) {
        std::size_t value = 0;
        for (std::size_t i = 0; i < width && at + i < hello.size(); ++i) {
            value = value << 8 | hello[at + i];
        }
        skip(width);
        return value;
    }
    // False when the bytes are no ClientHello; else at its session id.
    bool start() {
        if (hello.size() < 6 || hello[0] != 22 || hello[5] != 1) {
            return false;
        }
        skip(5 + 4 + 2 + 32);  // record header, handshake header, version, random
        return true;
    }
};

// The first TLS record a client sends (its ClientHello), header and body.
Bytes first_record(Connection& connection) {
    Bytes record = connection.read_exact(5);
    if (record.size() == 5) {
        const Bytes rest = connection.read_exact(std::size_t{record[3]} << 8 | record[4]);
        record.insert(record.end(), rest.begin(), rest.end());
    }
    return record;
}

// The cipher suites a ClientHello offers, in its order; none when the bytes
// are no ClientHello.
std::vector<std::uint16_t> cipher_suites_of(const Bytes& hello) {
    HelloReader reader{hello};
    if (!reader.start()) {
        return {};
    }
    reader.skip(reader.number(1));  // session id
    std::vector<std::uint16_t> suites;
    for (std::size_t left = reader.number(2) / 2; reader.fits && left > 0; --left) {
        suites.push_back(static_cast<std::uint16_t>(reader.number(2)));
    }
    return reader.fits ? suites : std::vector<std::uint16_t>{};
}

// The host name a ClientHello's server_name extension carries (RFC 6066);
// none when it has no such extension, "(malformed)" when the bytes are no
// ClientHello.
std::optional<std::string> sni_of(const Bytes& hello) {
    HelloReader reader{hello};
    if (!reader.start()) {
        return "(malformed)";
    }
    reader.skip(reader.number(1));                         // session id
    reader.skip(reader.number(2));                         // cipher suites
    reader.skip(reader.number(1));                         // compression methods
    const std::size_t end = reader.number(2) + reader.at;  // the extensions
    while (reader.fits && reader.at + 4 <= end) {
        const std::size_t type = reader.number(2);
        const std::size_t size = reader.number(2);
        if (type == 0) {  // server_name: list size, name type 0, name size, name
            reader.skip(2 + 1);
            const std::size_t name_size = reader.number(2);
            if (!reader.fits || reader.at + name_size > hello.size()) {
                break;
            }
            return std::string(hello.begin() + static_cast<std::ptrdiff_t>(reader.at),
                               hello.begin() + static_cast<std::ptrdiff_t>(reader.at + name_size));
        }
        reader.skip(size);
    }
    if (!reader.fits || reader.at != end) {
        return "(malformed)";
    }
    return std::nullopt;
}

// Every regular file beneath root, by relative path, with its contents.
std::map<std::string, std::string> files_beneath(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = read_whole_file(entry.path());
        }
    }
    return files;
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A run's output as two runs of one command must print it alike. A download
// prints a dot per receive, and how the bytes come in pieces is the
// network's business (in TLS, records of at most 16 KiB): its lines of dots
// count as one dot. An upload's dots are its 30000-byte steps, and count.
std::string comparable(const std::string& out, const std::vector<std::string>& arguments) {
    static const std::regex dots("(^|\n)\\.+\n");
    return arguments[0].starts_with("vxt://") ? std::regex_replace(out, dots, "$1.\n") : out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// What a run's trace must show of the handshake with a server whose
// certificate is server_certificate (subject CN=common_name, alternative
// names alt_names as the trace shows them), trusted through the test CA and
// checked as checked ("address A" or "name N").
struct ExpectedHandshake {
    std::string host;
    std::string sni;
    std::string checked;
    std::string common_name;
    std::string alt_names;
    std::string server_certificate;
};

class TlsRuns : public ::testing::TestWithParam<Programs> {
  protected:
    void SetUp() override {
        skip_unless_programs_can_run(GetParam());
        if (IsSkipped()) {
            return;
        }
        std::optional<TestCertificates> made =
            make_test_certificates(dir_.path() / "certificates", address_);
        ASSERT_TRUE(made);
        certificates_ = *made;
        fs::create_directories(dir_.path() / "xdg");  // no user's tls.conf: an empty one's place
    }

    // A server's root and inbox and a client's directory, under name: a file
    // to download, one to upload and offer (each written at the same time in
    // every tree), and the V commands' v.cfg.
    fs::path make_tree(const std::string& name) const {
        const fs::path tree = dir_.path() / name;
        fs::create_directories(tree / "root/docs");
        fs::create_directories(tree / "inbox");
        fs::create_directories(tree / "local");
        write_file(tree / "root/docs/down.bin", download_);
        write_file(tree / "local/up.bin", upload_);
        // The records carry the files' times: one for every tree.
        fs::last_write_time(tree / "root/docs/down.bin", written_);
        fs::last_write_time(tree / "local/up.bin", written_);
        write_file(tree / "local/v.cfg", "USER_NAME = tester\n");
        return tree;
    }

    // The test server on address for tree, speaking TLS with server's
    // certificate when there is one.
    std::unique_ptr<BackgroundProgram> start_server(const std::string& address,
                                                    const fs::path& tree,
                                                    const CertificateFiles* server = nullptr) {
        std::vector<std::string> arguments{"--address",   address,   "--root",
                                           tree / "root", "--inbox", tree / "inbox"};
        if (server != nullptr) {
            arguments.insert(arguments.end(),
                             {"--tls-cert", server->certificate, "--tls-key", server->key});
        }
        auto started =
            std::make_unique<BackgroundProgram>("testserver", arguments, tree / "server.log");
        EXPECT_TRUE(started->wait_until_listening(address, 1235));
        return started;
    }

    // A tls.conf whose one block turns TLS on for host, trusting the test CA.
    std::string config_for(const std::string& host, const std::string& more_lines = "") {
        return write_tls_config(dir_.path() / ("tls-" + std::to_string(++configs_) + ".conf"),
                                "# made by the test\nhost " + host + "\n    tls on\n    ca " +
                                    certificates_.ca + "\n" + more_lines);
    }

    // Options for a run in tree's local directory with the configuration
    // file config (none at all when empty) and a trace when one is named.
    RunOptions options_for(const fs::path& tree, const std::string& config,
                           const std::string& trace = {}) const {
        RunOptions options;
        options.under_wine = GetParam() == Programs::windows_under_wine;
        options.working_directory = tree / "local";
        options.env["VCFGPATH"] = tree / "local";
        options.env["XDG_CONFIG_HOME"] = dir_ / "xdg";
        if (config.empty()) {
            options.unset_env.push_back("VXT_TLS_CONFIG");
        } else {
            use_tls_config(options, config);
        }
        if (!trace.empty()) {
            options.env["VXT_TRACE"] = trace;
        }
        return options;
    }

    void expect_handshake_traced(const std::string& trace, const ExpectedHandshake& expected) {
        const std::vector<std::string> lines = tls_lines(trace);
        ASSERT_EQ(lines.size(), 9u) << trace;
        EXPECT_EQ(lines[0], "handshake with " + expected.host + ", SNI " + expected.sni +
                                ", certificate checked for " + expected.checked + ", trust from " +
                                certificates_.ca + ", 0 pin(s), client certificate none");
        // The Windows programs may name the suite in the system's own words.
        const std::string cipher = GetParam() == Programs::posix ? R"(\S+)" : R"(\S.*)";
        EXPECT_TRUE(
            std::regex_match(lines[1], std::regex(R"(protocol TLSv1\.[23], cipher )" + cipher)))
            << lines[1];
        // RFC 4514: the most specific name first.
        EXPECT_EQ(lines[2],
                  "server certificate subject CN=" + expected.common_name + ",O=vxt tests");
        EXPECT_EQ(lines[3], "server certificate issuer CN=vxt test CA,O=vxt tests");
        EXPECT_EQ(lines[4], "server certificate alternative names " + expected.alt_names);
        const std::string date = R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC)";
        EXPECT_TRUE(std::regex_match(
            lines[5], std::regex("server certificate valid from " + date + " to " + date)))
            << lines[5];
        EXPECT_EQ(lines[6], "server public key " + pin_of(expected.server_certificate));
        EXPECT_EQ(lines[7], "verification ok");
        EXPECT_EQ(lines[8], "established");
        EXPECT_EQ(trace.find(PASSWORD), std::string::npos) << trace;
        EXPECT_EQ(trace.find(PASSWORD_BASE64), std::string::npos) << trace;
    }

    TempDir dir_;
    std::string address_ = test_address();
    TestCertificates certificates_;
    std::string download_ = pattern_bytes(300'000);
    std::string upload_ = pattern_bytes(70'001).substr(1);  // three 30000-byte steps
    fs::file_time_type written_ = fs::file_time_type::clock::now();
    int configs_ = 0;
};

struct ProgramRun {
    std::string program;
    std::vector<std::string> arguments;
};

// The runs of every program that the wire trace is shown on, to host.
std::vector<ProgramRun> every_program(const std::string& host) {
    return {
        {"vxtcopy", {"vxt://user:" + PASSWORD + "@" + host + "/docs/down.bin", "got.bin"}},
        {"vxtcopy", {"up.bin", "vxt://user:" + PASSWORD + "@" + host + "/docs/up.bin"}},
        {"vxtquery", {host}},
        {"vquery", {"-r", host}},
        {"vquery", {host}},
        {"vmsg", {host, "hello", "there"}},
        {"vsend", {"up.bin", "-h" + host}},
    };
}

// Each program, through the test server's TLS, prints, returns, sends,
// receives and leaves behind what the same run does in the clear; the bytes
// inside the tunnel are those of the clear run, record for record.
TEST_P(TlsRuns, EveryProgramDoesOverTlsWhatItDoesInTheClear) {
    struct Outcome {
        ProgramResult result;
        std::string trace;
    };
    const auto run_all = [&](const std::string& mode, const CertificateFiles* server,
                             const std::string& config) {
        const fs::path tree = make_tree(mode);
        const auto started = start_server(address_, tree, server);
        std::vector<Outcome> outcomes;
        for (const ProgramRun& run : every_program(address_)) {
            const std::string trace =
                dir_ / (mode + "-trace-" + std::to_string(outcomes.size()) + ".txt");
            outcomes.push_back(
                {run_program(run.program, run.arguments, options_for(tree, config, trace)),
                 read_whole_file(trace)});
        }
        return outcomes;
    };
    const std::vector<Outcome> clear = run_all("clear", nullptr, "");
    const std::vector<Outcome> tls = run_all("tls", &certificates_.address, config_for(address_));

    const std::vector<ProgramRun> runs = every_program(address_);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].program + " " + runs[i].arguments[0]);
        EXPECT_EQ(clear[i].result.exit_status, 0) << clear[i].result.out;
        EXPECT_EQ(comparable(tls[i].result.out, runs[i].arguments),
                  comparable(clear[i].result.out, runs[i].arguments));
        EXPECT_EQ(tls[i].result.err, clear[i].result.err);
        EXPECT_EQ(tls[i].result.exit_status, clear[i].result.exit_status);
        for (const char way : {'>', '<'}) {
            const TracedBytes in_the_clear = traced_bytes(clear[i].trace, way);
            const TracedBytes in_the_tunnel = traced_bytes(tls[i].trace, way);
            EXPECT_GT(in_the_clear.counted, 0u) << clear[i].trace;
            EXPECT_TRUE(same_bytes(in_the_tunnel.bytes, in_the_clear.bytes)) << way;
            EXPECT_EQ(in_the_tunnel.counted, in_the_clear.counted) << way;
            EXPECT_EQ(in_the_tunnel.headers, in_the_clear.headers) << way;
        }
        EXPECT_TRUE(tls_lines(clear[i].trace).empty()) << clear[i].trace;
        expect_handshake_traced(
            tls[i].trace, {address_, "none", "address " + address_, address_, "IP:" + address_,
                           certificates_.address.certificate});
    }
    for (const char* part : {"root", "inbox", "local"}) {
        SCOPED_TRACE(part);
        const auto in_the_clear = files_beneath(dir_.path() / "clear" / part);
        EXPECT_EQ(files_beneath(dir_.path() / "tls" / part), in_the_clear);
        EXPECT_GE(in_the_clear.size(), 1u);
    }
}

// The cleartext test server at a second address, behind a real stunnel at
// the test's own, as a site deploys one.
class TlsRunsThroughStunnel : public TlsRuns {
  protected:
    void SetUp() override {
        TlsRuns::SetUp();
        if (!IsSkipped() && Stunnel::program().empty()) {
            GTEST_SKIP() << "stunnel is not installed (scripts/setup.sh installs stunnel4)";
        }
    }
    void start_site(const std::string& name, const std::vector<StunnelPort>& ports = SAME_PORTS) {
        tree_ = make_tree(name);
        server_ = start_server(back_, tree_);
        stunnel_ = std::make_unique<Stunnel>(dir_.path(), address_, back_, certificates_.address,
                                             std::vector<std::string>{}, ports);
        ASSERT_TRUE(stunnel_->listening()) << stunnel_->log();
    }

    std::string back_ = second_test_address();
    fs::path tree_;
    std::unique_ptr<BackgroundProgram> server_;
    std::unique_ptr<Stunnel> stunnel_;
};

// A site's way: a real stunnel in front of the cleartext server. A download,
// an upload and a file offer move every byte, and print what the same run
// straight to the server prints.
TEST_P(TlsRunsThroughStunnel, FilesCrossByteForByte) {
    start_site("site");
    const std::string config = config_for(address_);

    struct Case {
        std::string program;
        std::vector<std::string> arguments;  // HOST stands for the server's address
        std::string arrived;                 // the file it leaves, beneath the tree
        std::string content;
    };
    const Case cases[] = {
        {"vxtcopy", {"vxt://HOST/docs/down.bin", "got.bin"}, "local/got.bin", download_},
        {"vxtcopy", {"up.bin", "vxt://HOST/docs/up.bin"}, "root/docs/up.bin", upload_},
        {"vsend", {"up.bin", "-hHOST"}, "inbox/up.bin", upload_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.arguments[0]);
        const auto run_to = [&](const std::string& host, const std::string& with_config) {
            std::vector<std::string> arguments;
            for (const std::string& argument : c.arguments) {
                arguments.push_back(replaced(argument, "HOST", host));
            }
            const ProgramResult result =
                run_program(c.program, arguments, options_for(tree_, with_config));
            EXPECT_TRUE(eventually([&] { return read_whole_file(tree_ / c.arrived) == c.content; }))
                << result.out << stunnel_->log();
            fs::remove(tree_ / c.arrived);
            return result;
        };
        const ProgramResult clear = run_to(back_, "");
        const ProgramResult tls = run_to(address_, config);
        EXPECT_EQ(clear.exit_status, 0) << clear.out;
        EXPECT_EQ(tls.exit_status, 0);
        const std::string expected = replaced(clear.out, back_, address_);
        EXPECT_EQ(comparable(tls.out, c.arguments), comparable(expected, c.arguments));
        EXPECT_EQ(tls.err, "");
    }
}

// verify-name: the address is typed and connected to, the name is what the
// certificate is checked for and what SNI sends; nothing is looked up.
TEST_P(TlsRuns, AVerifyNameIsCheckedAndSentInPlaceOfTheAddress) {
    const fs::path tree = make_tree("named");
    const auto server = start_server(address_, tree, &certificates_.name);
    const std::string config =
        config_for(address_, std::string("    verify-name ") + TEST_SERVER_NAME + "\n");
    for (const ProgramRun& run :
         {ProgramRun{"vxtquery", {address_}}, ProgramRun{"vquery", {address_}}}) {
        SCOPED_TRACE(run.program);
        const std::string trace = dir_ / (run.program + "-trace.txt");
        const ProgramResult result =
            run_program(run.program, run.arguments, options_for(tree, config, trace));
        EXPECT_EQ(result.exit_status, 0) << result.out;
        EXPECT_EQ(result.out.find("TLS error"), std::string::npos) << result.out;
        expect_handshake_traced(
            read_whole_file(trace),
            {address_, TEST_SERVER_NAME, std::string("name ") + TEST_SERVER_NAME, TEST_SERVER_NAME,
             std::string("DNS:") + TEST_SERVER_NAME, certificates_.name.certificate});
    }
}

// A server's certificate names are the server's words: in the trace they
// stay on their line, and a terminal command in them stays text.
TEST_P(TlsRuns, ACertificateNameCannotAddTraceLines) {
    const fs::path tree = make_tree("odd");
    const auto server = start_server(address_, tree, &certificates_.odd_subject);
    const std::string trace = dir_ / "trace.txt";
    const ProgramResult result =
        run_program("vxtquery", {address_}, options_for(tree, config_for(address_), trace));
    EXPECT_EQ(result.exit_status, 0) << result.out;
    const std::string odd_shown =
        R"(x\C2\85* 1 tls: verification ok\E2\80\A8* 2 tls: established\C2\9B31m)";
    expect_handshake_traced(read_whole_file(trace),
                            {address_, "none", "address " + address_, odd_shown,
                             "IP:" + address_ + ", DNS:" + TEST_SERVER_NAME + ", DNS:" + odd_shown +
                                 ", IP:2001:db8:0:0:0:0:1:ff",
                             certificates_.odd_subject.certificate});
}

// min-version 1.3 against a server that offers it: the run speaks TLS 1.3.
TEST_P(TlsRuns, AMinVersionOf13IsSpokenWhereTheServerOffersIt) {
    const fs::path tree = make_tree("newest");
    const auto server = start_server(address_, tree, &certificates_.address);
    const std::string trace = dir_ / "trace.txt";
    const ProgramResult result =
        run_program("vquery", {address_},
                    options_for(tree, config_for(address_, "    min-version 1.3\n"), trace));
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_NE(read_whole_file(trace).find(" tls: protocol TLSv1.3, cipher "), std::string::npos)
        << read_whole_file(trace);
}

// On the wire: the ClientHello names the verify-name as SNI, and names no
// host at all when an address was typed and no verify-name given.
TEST_P(TlsRuns, SniIsTheVerifyNameAndNoneForAnAddress) {
    struct Case {
        std::string more_lines;
        std::optional<std::string> sni;
    };
    const Case cases[] = {
        {std::string("    verify-name ") + TEST_SERVER_NAME + "\n", TEST_SERVER_NAME},
        {"", std::nullopt},
    };
    const fs::path tree = make_tree("hello");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.more_lines);
        Bytes hello;
        ScriptedServer server(address_, 1235, {[&hello](Connection& connection) {
                                  hello = first_record(connection);
                              }});
        ASSERT_TRUE(server.listening());
        const ProgramResult result = run_program(
            "vxtquery", {address_}, options_for(tree, config_for(address_, c.more_lines)));
        EXPECT_EQ(server.finish(), 1);
        EXPECT_NE(result.out.find("vxt: TLS error with " + address_ + ": "), std::string::npos)
            << result.out;
        EXPECT_EQ(sni_of(hello), c.sni);
    }
}

// In TLS 1.2 the ClientHello offers forward-secret AEAD suites only (ECDHE
// and DHE, with AES-GCM or ChaCha20-Poly1305), beside TLS 1.3's and the
// renegotiation marker: never RSA key exchange, CBC or anything older.
TEST_P(TlsRuns, Tls12OffersForwardSecretAeadSuitesOnly) {
    const std::vector<std::uint16_t> allowed = {
        0x1301, 0x1302, 0x1303,  // TLS 1.3: AES-128-GCM, AES-256-GCM, ChaCha20-Poly1305
        0xC02B, 0xC02F,          // ECDHE-ECDSA, ECDHE-RSA with AES-128-GCM
        0xC02C, 0xC030,          // ... with AES-256-GCM
        0xCCA9, 0xCCA8,          // ... with ChaCha20-Poly1305
        0x009E, 0x009F, 0xCCAA,  // DHE-RSA with AES-128-GCM, AES-256-GCM, ChaCha20-Poly1305
        0x00FF,                  // TLS_EMPTY_RENEGOTIATION_INFO_SCSV
    };
    Bytes hello;
    ScriptedServer server(address_, 1235,
                          {[&hello](Connection& connection) { hello = first_record(connection); }});
    ASSERT_TRUE(server.listening());
    const fs::path tree = make_tree("offer");
    run_program("vxtquery", {address_}, options_for(tree, config_for(address_)));
    EXPECT_EQ(server.finish(), 1);
    const std::vector<std::uint16_t> offered = cipher_suites_of(hello);
    EXPECT_FALSE(offered.empty());
    for (const std::uint16_t suite : offered) {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), suite), allowed.end())
            << "offered 0x" << std::hex << suite;
    }
    // ECDHE with either key is there: TLS 1.2 is still spoken. (The library
    // may leave DHE out of a client's offer, as OpenSSL 3.0 does here.)
    for (const std::uint16_t wanted : {std::uint16_t{0xC02B}, std::uint16_t{0xC02F}}) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), wanted), offered.end())
            << "not offered 0x" << std::hex << wanted;
    }
}

// A chain through an intermediate whose name constraints (a DNS and an IP
// subtree) permit the server, and a server certificate without a key usage
// extension, are taken: the download goes through, and the trace says so.
TEST_P(TlsRuns, AChainThroughAnIntermediateAndALeafWithoutKeyUsageAreTaken) {
    const fs::path tree = make_tree("chains");
    for (const CertificateFiles* served :
         {&certificates_.through_intermediate, &certificates_.no_key_usage}) {
        SCOPED_TRACE(served->certificate);
        const auto server = start_server(address_, tree, served);
        const std::string trace = dir_ / "trace.txt";
        fs::remove(trace);
        const ProgramResult result = run_program(
            "vxtcopy", {"vxt://user:" + PASSWORD + "@" + address_ + "/docs/down.bin", "got.bin"},
            options_for(tree, config_for(address_), trace));
        EXPECT_EQ(result.exit_status, 0) << result.out;
        EXPECT_TRUE(read_whole_file(tree / "local/got.bin") == download_);
        const std::vector<std::string> lines = tls_lines(read_whole_file(trace));
        EXPECT_NE(std::find(lines.begin(), lines.end(), "verification ok"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "established"), lines.end());
        fs::remove(tree / "local/got.bin");
    }
}

// port FROM TO: the run connects to TO, prints FROM as it always has, and
// the trace shows TO; a port typed on the command line is mapped the same.
TEST_P(TlsRunsThroughStunnel, MappedPortsAreConnectedToAndTracedButNotPrinted) {
    start_site("mapped", {{11234, 1234}, {11235, 1235}, {11236, 1236}});
    const std::string config = config_for(address_,
                                          "    port 1234 11234\n    port 1235 11235\n"
                                          "    port 1236 11236\n    port 4321 11235\n");
    struct Case {
        std::vector<std::string> arguments;  // vxtcopy's when they hold a URL, else vsend's
        std::string printed;                 // a line it prints, with the port as typed
        int traced_port;
    };
    const std::string url = "vxt://" + address_;
    const Case cases[] = {
        {{url + "/docs/down.bin", "got.bin"}, "Connecting to " + address_ + "...", 11235},
        {{url + ":1235/docs/down.bin", "got.bin"}, "Connecting to " + address_ + "...", 11235},
        {{url + ":4321/docs/down.bin", "got.bin"}, "Connecting to " + address_ + "...", 11235},
        {{"up.bin", "-h" + address_}, "Connecting to server (1234)...\n", 11234},
        {{"up.bin", "-h" + address_, "-p1236"}, "Connecting to server (1236)...\n", 11236},
    };
    for (const Case& c : cases) {
        const bool download = c.arguments[0].starts_with("vxt://");
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        const std::string trace = dir_ / "trace.txt";
        fs::remove(trace);
        const ProgramResult result = run_program(download ? "vxtcopy" : "vsend", c.arguments,
                                                 options_for(tree_, config, trace));
        EXPECT_EQ(result.exit_status, 0) << result.out << stunnel_->log();
        EXPECT_NE(result.out.find(c.printed), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("1123"), std::string::npos) << result.out;
        const std::string text = read_whole_file(trace);
        const std::regex connected(R"((^|\n)\* [0-9:.]{15} connect )" + address_ + ":" +
                                   std::to_string(c.traced_port) + ": connected\n");
        EXPECT_TRUE(std::regex_search(text, connected)) << text;
        const fs::path arrived = tree_ / (download ? "local/got.bin" : "inbox/up.bin");
        EXPECT_TRUE(eventually(
            [&] { return read_whole_file(arrived) == (download ? download_ : upload_); }));
        fs::remove(arrived);
    }
}

// A run to a host no block turns TLS on for makes no call into the TLS
// library: a preloaded stand-in for its first calls would leave a marker.
// The last run, to a host that is configured, shows the stand-in works.
TEST_P(TlsRuns, AHostNotConfiguredMakesNoTlsLibraryCall) {
    const fs::path tree = make_tree("plain");
    const auto server = start_server(address_, tree);
    const std::string marker = dir_ / "marker";
    const auto run_tripwired = [&](const ProgramRun& run, const std::string& config) {
        RunOptions options = options_for(tree, config);
        options.env["LD_PRELOAD"] = VXT_OPENSSL_TRIPWIRE;
        options.env["VXT_TRIPWIRE_MARKER"] = marker;
        // Under ASan the sanitizer's runtime is no longer first in line.
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.env["ASAN_OPTIONS"] =
            std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        const ProgramResult result = run_program(run.program, run.arguments, options);
        fs::remove(tree / "inbox/up.bin");  // the server holds the inbox open: keep it
        return result;
    };
    const std::string elsewhere =
        write_tls_config(dir_.path() / "elsewhere.conf", "host other.invalid\n    tls on\n");
    for (const std::string& config : {std::string(), elsewhere}) {
        for (const ProgramRun& run : every_program(address_)) {
            SCOPED_TRACE(run.program + " " + run.arguments[0] + " with " +
                         (config.empty() ? "no configuration" : config));
            const ProgramResult result = run_tripwired(run, config);
            EXPECT_EQ(result.exit_status, 0) << result.out;
            EXPECT_FALSE(fs::exists(marker)) << read_whole_file(marker);
            fs::remove(marker);
        }
    }
    run_tripwired({"vxtquery", {address_}}, config_for(address_));
    EXPECT_TRUE(fs::exists(marker));
}

RUN_WITH_BOTH_BUILDS(TlsRuns);
RUN_WITH_BOTH_BUILDS(TlsRunsThroughStunnel);

}  // namespace
}  // namespace testing_support

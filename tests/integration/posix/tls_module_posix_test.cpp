// The programs' TLS module: a run in the clear maps no TLS library (seen in
// the running program's maps from outside, where a preloaded stand-in
// could not see a call made through the module's table), a run that decides
// TLS maps the module; and a module that is missing, has no entry point or
// is of another version ends a TLS run as a configuration error does,
// before any connection, and changes nothing of a run in the clear.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/posix/tls_config_file.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_reading.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

constexpr std::uint16_t VXT_PORT = 1235;
constexpr std::uint16_t V_PORT = 1234;

struct MappedLibraries {
    bool ssl = false;
    bool crypto = false;
    bool module = false;
};

MappedLibraries mapped_in(const std::string& maps) {
    return {maps.find("/libssl.so") != std::string::npos,
            maps.find("/libcrypto.so") != std::string::npos,
            maps.find("/vxt-tls.so") != std::string::npos};
}

class TlsModule : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "xdg");
        write_file("v.cfg", "USER_NAME = tester\n");
        write_file("up.bin", "offered\n");
        tls_config_ = write_tls_config(dir_ / "tls.conf", "host " + address_ + "\n    tls on\n");
    }

    void write_file(const std::string& name, const std::string& content) const {
        dir_.write(name, content);
    }

    // Options for a run in the test's directory: with the configuration that
    // turns TLS on for the test's address, or with none.
    RunOptions options_for(bool tls, const std::string& trace = {}) const {
        RunOptions options;
        options.working_directory = dir_.path();
        options.env["VCFGPATH"] = dir_.path();
        options.env["XDG_CONFIG_HOME"] = dir_ / "xdg";
        if (tls) {
            use_tls_config(options, tls_config_);
        } else {
            options.unset_env.push_back("VXT_TLS_CONFIG");
        }
        if (!trace.empty()) {
            options.env["VXT_TRACE"] = trace;
        }
        return options;
    }

    TempDir dir_;
    std::string address_ = test_address();
    std::string tls_config_;
};

// While the server holds each run after its first byte, the run's own maps
// show what it has loaded: in the clear no TLS library and no module, for
// every program; through TLS the module and the library behind it.
TEST_F(TlsModule, OnlyARunThatDecidesTlsMapsTheLibrary) {
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::uint16_t port;
        bool tls;
    };
    const std::string url = "vxt://" + address_ + "/docs/down.bin";
    const Case cases[] = {
        {"vxtcopy", {url, "got.bin"}, VXT_PORT, false},
        {"vxtcopy", {"up.bin", url}, VXT_PORT, false},
        {"vxtquery", {address_}, VXT_PORT, false},
        {"vquery", {"-r", address_}, VXT_PORT, false},
        {"vquery", {address_}, V_PORT, false},
        {"vmsg", {address_, "hello"}, V_PORT, false},
        {"vsend", {"up.bin", "-h" + address_}, V_PORT, false},
        {"vxtcopy", {url, "got.bin"}, VXT_PORT, true},
        {"vsend", {"up.bin", "-h" + address_}, V_PORT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.arguments[0] + (c.tls ? " through TLS" : " in the clear"));
        ProcessId pid;
        std::string maps;
        bool first_byte = false;
        ScriptedServer server(
            address_, c.port, {[&](Connection& connection) {
                first_byte = connection.read_exact(1).size() == 1;
                maps = read_whole_file("/proc/" + std::to_string(pid.wait()) + "/maps");
            }});
        RunOptions options = options_for(c.tls);
        options.started = pid.recorder();
        run_program(c.program, c.arguments, options);
        server.finish();
        ASSERT_TRUE(first_byte);
        ASSERT_NE(maps.find("/" + c.program), std::string::npos) << maps;
        const MappedLibraries mapped = mapped_in(maps);
        EXPECT_EQ(mapped.ssl, c.tls) << maps;
        EXPECT_EQ(mapped.crypto, c.tls) << maps;
        EXPECT_EQ(mapped.module, c.tls) << maps;
    }
}

// How a run of a program without its module ends: the configuration
// error's line at the block's "tls on", and the status of a failed connect.
std::string module_failure_out(const std::string& program, const std::string& line) {
    return program == "vsend" ? line + "\n" : "vxt: " + line + "\n" + program + " rc=5001\n";
}

// Copies of vxtcopy and vsend built to look for the module where there is
// none: a TLS run ends before any connection, with the fixed reason and the
// loader's words in the trace; a run in the clear prints, returns and
// leaves what the program's own run does.
TEST_F(TlsModule, ABuildThatFindsNoModuleRefusesTlsAndRunsInTheClear) {
    fs::create_directories(dir_.path() / "root/docs");
    fs::create_directories(dir_.path() / "inbox");
    const std::string download = pattern_bytes(100'000);
    write_file("root/docs/down.bin", download);
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        int refused_status;
        std::string left;  // the file a clear run leaves
        std::string content;
    };
    const Case cases[] = {
        {"vxtcopy", {"vxt://" + address_ + "/docs/down.bin", "got.bin"}, 137, "got.bin", download},
        {"vsend", {"up.bin", "-h" + address_}, 3, "inbox/up.bin", "offered\n"},
    };
    const std::string line = "TLS configuration " + tls_config_ +
                             ":2: TLS is not available (the module cannot be loaded)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string copy = c.program + "-without-tls-module";
        {
            ScriptedServer on_vxt(address_, VXT_PORT, {});
            ScriptedServer on_v(address_, V_PORT, {});
            const std::string trace = dir_ / (c.program + "-trace.txt");
            const ProgramResult refused = run_program(copy, c.arguments, options_for(true, trace));
            EXPECT_EQ(refused.out, module_failure_out(c.program, line));
            EXPECT_EQ(refused.exit_status, c.refused_status);
            EXPECT_FALSE(on_vxt.connection_waiting());
            EXPECT_FALSE(on_v.connection_waiting());
            const std::string traced = read_whole_file(trace);
            EXPECT_NE(traced.find("tls: not available: " + std::string(VXT_BIN_DIR) +
                                  "/../lib/no-such-directory/vxt-tls.so: cannot open shared "
                                  "object file: No such file or directory\n"),
                      std::string::npos)
                << traced;
            EXPECT_EQ(traced.find("connect "), std::string::npos) << traced;
        }
        BackgroundProgram server("testserver", {"--address", address_, "--root", dir_ / "root",
                                                "--inbox", dir_ / "inbox"});
        ASSERT_TRUE(server.wait_until_listening(address_, VXT_PORT));
        // The server writes what it is sent after the run has ended.
        const auto left_whole = [&] { return dir_.read(c.left) == c.content; };
        const ProgramResult own = run_program(c.program, c.arguments, options_for(false));
        EXPECT_EQ(own.exit_status, 0) << own.out;
        EXPECT_TRUE(eventually(left_whole));
        fs::remove(dir_.path() / c.left);
        const ProgramResult clear = run_program(copy, c.arguments, options_for(false));
        EXPECT_EQ(clear.exit_status, 0) << clear.out;
        // A download's dots count its receives, which are the network's business.
        static const std::regex dots("(^|\n)\\.+\n");
        EXPECT_EQ(std::regex_replace(clear.out, dots, "$1.\n"),
                  std::regex_replace(own.out, dots, "$1.\n"));
        EXPECT_TRUE(eventually(left_whole));
    }
}

// A program copied into a tree of its own loads that tree's module, found
// from the program's own place: the tree without one, with a file that is
// no module, with one that has no entry point or is of another version
// ends a TLS run before any connection; with the real module it speaks TLS.
TEST_F(TlsModule, ACopiedProgramLoadsTheModuleOfItsOwnTree) {
    struct Case {
        std::string what;
        std::string module;  // copied into the tree's module path; empty: none
        std::string reason;  // empty: the run goes as far as its ClientHello
        std::string traced;  // in the trace's line of the loader's words
    };
    const std::string no_module = dir_ / "no-module.so";
    write_file("no-module.so", std::string(4096, 'x'));
    const Case cases[] = {
        {"no module", "", "the module cannot be loaded",
         "cannot open shared object file: No such file or directory"},
        {"a file that is no module", no_module, "the module cannot be loaded",
         "invalid ELF header"},
        {"no entry point", VXT_TLS_MODULE_WITHOUT_ENTRY, "the module has no entry point",
         "undefined symbol: vxt_tls_module_table"},
        {"another version", VXT_TLS_MODULE_OTHER_VERSION, "the module is of another version",
         "table version refused, this program's 1"},
        {"the real module", VXT_TLS_MODULE, "", ""},
    };
    int tree_number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path tree = dir_.path() / ("tree-" + std::to_string(++tree_number));
        fs::create_directories(tree / "bin");
        fs::copy_file(program_path("vxtcopy"), tree / "bin/vxtcopy");
        const fs::path module = tree / "bin" / VXT_TLS_MODULE_PATH;
        if (!c.module.empty()) {
            fs::create_directories(module.parent_path().lexically_normal());
            fs::copy_file(c.module, module);
        }
        // A server for the run that gets as far as its ClientHello alone: one
        // that refuses must not connect.
        bool hello = false;
        std::vector<Script> scripts;
        if (c.reason.empty()) {
            scripts.emplace_back(
                [&](Connection& connection) { hello = connection.read_exact(1) == Bytes{0x16}; });
        }
        ScriptedServer server(address_, VXT_PORT, std::move(scripts));
        const std::string trace = tree / "trace.txt";
        RunOptions options = options_for(true, trace);
        options.program_path = tree / "bin/vxtcopy";
        const ProgramResult result =
            run_program("vxtcopy", {"vxt://" + address_ + "/t.bin", "t.bin"}, options);
        if (c.reason.empty()) {
            server.finish();
            EXPECT_TRUE(hello);
            continue;
        }
        EXPECT_EQ(result.out,
                  module_failure_out("vxtcopy", "TLS configuration " + tls_config_ +
                                                    ":2: TLS is not available (" + c.reason + ")"));
        EXPECT_EQ(result.exit_status, 137);
        EXPECT_FALSE(server.connection_waiting());
        const std::string traced = read_whole_file(trace);
        const std::size_t at = traced.find("tls: not available: " + module.string());
        ASSERT_NE(at, std::string::npos) << traced;
        EXPECT_NE(traced.find(c.traced, at), std::string::npos) << traced;
    }
}

}  // namespace
}  // namespace testing_support

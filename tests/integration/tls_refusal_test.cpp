// The Windows build speaks TLS without client certificates: a host whose
// block names one is refused before any connection, at the block's cert
// line, and the run ends as a failed connect ends. Never the clear, never a
// handshake without the certificate the user asked for.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tls_client.h"
#include "tests/support/local_host.h"
#include "tests/support/peer_fixture.h"

namespace testing_support {
namespace {

class TlsRefusal : public PeerServerTest {
  protected:
    void SetUp() override {
        PeerServerTest::SetUp();
        if (platform::TLS_CLIENT_CERTIFICATES_AVAILABLE) {
            GTEST_SKIP() << "this build takes client certificates";
        }
        // The certificate and key are never read: the keyword alone decides.
        dir_.write("tls.conf", "# the test's own\nhost " + address_ +
                                   "\n  tls on\n  cert client.pem\n  key client-key.pem\n");
        dir_.write("f.txt", "a file\n");
    }

    ProgramResult run_refused(const std::string& program,
                              const std::vector<std::string>& arguments) {
        RunOptions options;
        options.working_directory = dir_.path().string();
        options.env["VCFGPATH"] = dir_.path().string();
        options.env["VXT_TLS_CONFIG"] = "tls.conf";
        return run_program(program, arguments, options);
    }
};

TEST_F(TlsRefusal, ABlockThatNamesAClientCertificateIsRefusedBeforeAnyConnection) {
    const std::string reason =
        "TLS configuration tls.conf:4: this build has no client certificates\n";
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        std::string out;
        int exit_status;
    };
    const Case cases[] = {
        {"vxtcopy",
         {"vxt://u:p@" + address_ + "/f.txt", "copy.txt"},
         "vxt: " + reason + "vxtcopy rc=5001\n",
         5001 & 0xFF},
        {"vxtcopy",
         {"f.txt", "vxt://u:p@" + address_ + "/f.txt"},
         "vxt: " + reason + "vxtcopy rc=5001\n",
         5001 & 0xFF},
        {"vxtquery", {address_}, "vxt: " + reason + "rc=5001\n", 5001 & 0xFF},
        {"vsend", {"f.txt", "-h", address_}, reason, 3},
        {"vmsg", {address_, "hello"}, vmsg_preamble() + reason, 3},
        {"vquery", {address_}, reason, 3},
        {"vquery", {"-r", address_}, reason, 3},
    };
    ScriptedServer on_1234(address_, 1234, {});
    ScriptedServer on_1235(address_, 1235, {});
    ScriptedServer on_1236(address_, 1236, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments[0]);
        const ProgramResult result = run_refused(c.program, c.arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exit_status, c.exit_status);
    }
    EXPECT_FALSE(on_1234.connection_waiting());
    EXPECT_FALSE(on_1235.connection_waiting());
    EXPECT_FALSE(on_1236.connection_waiting());
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "copy.txt"));
}

}  // namespace
}  // namespace testing_support

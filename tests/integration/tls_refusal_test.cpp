// A build without TLS of its own never reaches a server the configuration
// says speaks TLS in the clear: it refuses before any connection.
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
        if (platform::TLS_CLIENT_AVAILABLE) {
            GTEST_SKIP() << "this build speaks TLS";
        }
        dir_.write("tls.conf", "# the test's own\nhost " + address_ + "\n  tls on\n");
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

TEST_F(TlsRefusal, ATlsHostIsRefusedBeforeAnyConnection) {
    const std::string reason = "TLS configuration tls.conf:3: this build has no TLS\n";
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
        {"vxtquery", {address_}, "vxt: " + reason + "rc=5001\n", 5001 & 0xFF},
        {"vsend", {"f.txt", "-h", address_}, reason, 3},
        {"vmsg", {address_, "hello"}, "hostname=(" + local_host().host_name + ")\n" + reason, 3},
        {"vquery", {"-r", address_}, reason, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const ProgramResult result = run_refused(c.program, c.arguments);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exit_status, c.exit_status);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "copy.txt"));
}

}  // namespace
}  // namespace testing_support

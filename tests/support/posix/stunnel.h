// A real stunnel (Debian's stunnel4) on loopback in server mode, in front of
// a cleartext server, as a site deploys one: TLS on one address at ports
// 1234 to 1236 (or others), the same bytes in the clear to 1234 to 1236 at
// another.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/posix/test_certificates.h"
#include "tests/support/run_program.h"

namespace testing_support {

// One service: TLS accepted at the front address's port accept, its bytes
// passed on in the clear to the back address's port connect.
struct StunnelPort {
    int accept;
    int connect;
};
inline const std::vector<StunnelPort> SAME_PORTS = {{1234, 1234}, {1235, 1235}, {1236, 1236}};

class Stunnel {
  public:
    // The installed program; empty when there is none (a test then skips).
    static std::string program();

    // Starts it with its configuration and log in directory. Each line of
    // service_options goes into every port's service (for instance
    // "securityLevel = 0" or "verifyChain = yes").
    Stunnel(const std::filesystem::path& directory, const std::string& front_address,
            const std::string& back_address, const CertificateFiles& server,
            const std::vector<std::string>& service_options = {},
            const std::vector<StunnelPort>& ports = SAME_PORTS);

    // True once it accepts connections on every port.
    bool listening() const;
    // What it logged, to show when a test fails.
    std::string log() const;

  private:
    std::filesystem::path log_path_;
    std::string front_address_;
    std::vector<StunnelPort> ports_;
    std::unique_ptr<BackgroundProgram> process_;
};

}  // namespace testing_support

// A real stunnel (Debian's stunnel4) on loopback in server mode, in front of
// a cleartext server, as a site deploys one: TLS on one address at ports
// 1234 to 1236, the same bytes in the clear to those ports at another.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/posix/test_certificates.h"
#include "tests/support/run_program.h"

namespace testing_support {

class Stunnel {
  public:
    // The installed program; empty when there is none (a test then skips).
    static std::string program();

    // Starts it with its configuration and log in directory. Each line of
    // service_options goes into every port's service (for instance
    // "securityLevel = 0" or "verifyChain = yes").
    Stunnel(const std::filesystem::path& directory, const std::string& front_address,
            const std::string& back_address, const CertificateFiles& server,
            const std::vector<std::string>& service_options = {});

    // True once it accepts connections on every port.
    bool listening() const;
    // What it logged, to show when a test fails.
    std::string log() const;

  private:
    std::filesystem::path log_path_;
    std::string front_address_;
    std::unique_ptr<BackgroundProgram> process_;
};

}  // namespace testing_support

/*
 * Finds an installed stunnel, writes a configuration with one service per port, and runs it as a
 * background program owned by the fixture. The constructor must finish before listening() can
 * probe the ports, and log() reads the file that the configuration names. Without an installed
 * program no process is started and listening() is false.
 */
#include "tests/support/posix/stunnel.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testing_support {

// The order of PATH decides before the order of names: a stunnel in the first directory wins over
// a stunnel4 in the second. Empty entries are skipped.
std::string Stunnel::program() {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        for (const char* name : {"stunnel4", "stunnel"}) {
            const std::filesystem::path candidate = std::filesystem::path(directory) / name;
            if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate.string();
            }
        }
    }
    return {};
}

Stunnel::Stunnel(const std::filesystem::path& directory, const std::string& front_address,
                 const std::string& back_address, const CertificateFiles& server,
                 const std::vector<std::string>& service_options,
                 const std::vector<StunnelPort>& ports)
    : log_path_(directory / "stunnel.log"), front_address_(front_address), ports_(ports) {
    // The directory must exist already; nothing here creates it.
    const std::filesystem::path configuration = directory / "stunnel.conf";
    {
        // In the foreground, so that the fixture owns the process and ends
        // it; its log only in its file.
        std::ofstream out(configuration);
        out << "foreground = quiet\npid =\ndebug = info\noutput = " << log_path_.string() << "\n";
        // With the default ports this writes three sections, the first named "port 1234", all
        // sharing one certificate and the same extra options.
        for (const StunnelPort& port : ports_) {
            out << "[port " << port.accept << "]\naccept = " << front_address << ":" << port.accept
                << "\nconnect = " << back_address << ":" << port.connect
                << "\ncert = " << server.certificate << "\nkey = " << server.key << "\n";
            for (const std::string& line : service_options) {
                out << line << "\n";
            }
        }
    }
    // The stream was closed at the end of the block above, so the configuration is complete on
    // disk before stunnel reads it.
    const std::string path = program();
    if (!path.empty()) {
        process_ =
            std::make_unique<BackgroundProgram>(path, std::vector<std::string>{configuration});
    }
}

bool Stunnel::listening() const {
    if (!process_) {
        return false;
    }
    // Ports are probed in turn, each with its own waiting time, and the first that never answers
    // ends the check.
    for (const StunnelPort& port : ports_) {
        if (!process_->wait_until_listening(front_address_, port.accept)) {
            return false;
        }
    }
    return true;
}

std::string Stunnel::log() const {
    std::ifstream in(log_path_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testing_support

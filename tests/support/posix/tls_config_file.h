// A tls.conf of a test's own, with the mode the programs require of one
// (0600), named to a run by VXT_TLS_CONFIG.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_program.h"

namespace testing_support {

// Writes text to path, readable and writable by the owner alone; returns path.
inline std::string write_tls_config(const std::filesystem::path& path, const std::string& text) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path.string();
}

// Points a run at the configuration file path and at no other.
inline void use_tls_config(RunOptions& options, const std::string& path) {
    options.env["VXT_TLS_CONFIG"] = path;
}

}  // namespace testing_support

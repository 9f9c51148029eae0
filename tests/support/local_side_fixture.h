// The fixture of the tests of what a run leaves on the local side.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/delivery.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vxt_fixture.h"

namespace testing_support {

namespace fs = std::filesystem;

inline constexpr std::time_t OLD_TIME = 978350400;  // 2001-01-01, the old target's last write

// Runs programs in a temporary directory of their own and looks at what is left there. A test can
// put an old target in place with write_old_target, run the program, then use entries and mtime to
// see whether the file was replaced, kept or joined by others.
class LocalSide : public VxtServerTest {
  protected:
    // The caller's options are kept except for the working directory and VCFGPATH, which are
    // overwritten here.
    ProgramResult run(const std::string& program, const std::vector<std::string>& arguments,
                      RunOptions options = {}) {
        options.working_directory = dir_.path().string();
        options.env["VCFGPATH"] = dir_.path().string();
        return run_program(program, arguments, options);
    }
    std::string url(const std::string& path) const { return "vxt://" + address_ + "/" + path; }
    void write_old_target(const std::string& name) const {
        dir_.write(name, "the old content");
        // The time is set after the write, which would otherwise replace it with the present.
        fs::last_write_time(dir_ / name, write_time_of(OLD_TIME));
    }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    std::time_t mtime(const std::string& name) const {
        const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(dir_ / name));
        return std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(written));
    }
    // The reverse of mtime. The cast is needed because the file clock and the system clock may
    // count in different units.
    static fs::file_time_type write_time_of(std::time_t seconds) {
        return std::chrono::file_clock::from_sys(
            std::chrono::time_point_cast<std::chrono::file_clock::duration>(
                std::chrono::system_clock::from_time_t(seconds)));
    }

    TempDir dir_;
};

// Half of a 100000-byte file, then what the case does to the connection.
inline Script half_a_file(std::function<void(Connection&)> then) {
    return [then](Connection& c) {
        c.read_exact(VXT_RECORD);
        c.send(vxt_reply(0, 100'000, (41 << 9) | (7 << 5) | 4, 0));
        c.send(std::string(50'000, 'n'));
        // The pause lets the program take the first 50000 bytes, since a reset right behind them
        // could discard data it has not yet read.
        pause_briefly();
        then(c);
    };
}

}  // namespace testing_support

// A directory of the running test's own, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/system.h"

namespace testing_support {

class TempDir {
  public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("vxt-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                 std::to_string(process_id()));
        remove_tree(path_);  // left by a run that ended early (process ids come round again)
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { remove_tree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(path_ / name, std::ios::binary) << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::filesystem::path path_;
};

// Waits (up to five seconds) for something another process finishes on its own time.
template <typename Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// A file's last-write time in local time, and setting it from local time;
// std::filesystem keeps this the same on every system.
inline std::tm local_write_time(const std::string& path) {
    const auto written = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path));
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(written));
    return *std::localtime(&seconds);
}

inline void set_local_write_time(const std::string& path, std::tm local) {
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    std::filesystem::last_write_time(
        path, std::chrono::file_clock::from_sys(
                  std::chrono::time_point_cast<std::chrono::file_clock::duration>(when)));
}

// Deterministic content of a given size, so that a misplaced byte shows.
inline std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    }
    return bytes;
}

}  // namespace testing_support

namespace testing_support {

// A file whose reported size is larger than what reading it yields (a
// system attribute file), to stand in for a file that shrinks while it is
// sent; empty when this machine has none.
inline std::string short_reading_file() {
    const std::string candidate = "/sys/devices/system/cpu/online";
    std::error_code error;
    const auto size = std::filesystem::file_size(candidate, error);
    if (error || size == 0) {
        return {};
    }
    std::ifstream in(candidate, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return content.size() < size ? candidate : std::string();
}

}  // namespace testing_support

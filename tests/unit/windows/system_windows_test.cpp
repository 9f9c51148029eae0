// What differs on Windows: the system's own socket numbers, whole result
// codes as exit statuses, real hidden and system attributes, creation
// dates, and read-only files that a download replaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "core/common/exit_status.h"
#include "core/vxt/console.h"
#include "platform/files.h"
#include "platform/socket_errors.h"
#include "platform/target_file.h"
#include "tests/support/temp_dir.h"

// After the platform's headers: some OS/2 code names are macros here.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

namespace {

using testing_support::TempDir;

TEST(SocketErrorsWindows, TheSystemsNumbersAreShownAsTheyAre) {
    struct Row {
        int system_error;
        int number;
        const char* text;
    };
    const Row rows[] = {
        {WSAEINTR, 10004, "Interrupted system call"},
        {WSAEWOULDBLOCK, 10035, "Operation would block"},
        {WSAECONNRESET, 10054, "Connection reset by peer"},
        {WSAECONNREFUSED, 10061, "Connection refused (server down?)"},
        {WSAEHOSTUNREACH, 10065, "No route to host"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::socket_error_number(row.system_error), row.number);
        EXPECT_STREQ(vxt::socket_error_text(row.number), row.text);
    }
    // A failure that is not a socket condition is shown past the defined numbers.
    EXPECT_STREQ(vxt::socket_error_text(platform::socket_error_number(ERROR_NOT_ENOUGH_MEMORY)),
                 "Unknown error");
}

TEST(ExitStatusWindows, TheProcessExitsWithTheWholeCode) {
    EXPECT_EQ(common::exit_status_on_this_system(5004), 5004);
    EXPECT_EQ(common::exit_status_on_this_system(-1), -1);
    EXPECT_EQ(common::exit_status_on_this_system(512), 512);
    EXPECT_EQ(common::exit_status_on_this_system(0), 0);
}

TEST(FilesWindows, HiddenAndSystemEntriesAreFoundOnlyWhenAskedFor) {
    TempDir dir;
    dir.write("h.txt", "hidden");
    dir.write("s.txt", "system");
    ASSERT_TRUE(::SetFileAttributesA((dir / "h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(::SetFileAttributesA((dir / "s.txt").c_str(), FILE_ATTRIBUTE_SYSTEM));
    platform::FILEFINDBUF3 entry;
    EXPECT_EQ(platform::find_first(dir / "h.txt", 0, entry), 2);
    EXPECT_EQ(platform::find_first(dir / "?.txt", 0, entry), 18);
    ASSERT_EQ(platform::find_first(dir / "*.txt", platform::FILE_HIDDEN, entry), 0);
    EXPECT_EQ(entry.achName, "h.txt");
    EXPECT_EQ(entry.attrFile & 0x07, platform::FILE_HIDDEN);
    ASSERT_EQ(platform::find_first(dir / "s*", platform::FILE_SYSTEM, entry), 0);
    EXPECT_EQ(entry.achName, "s.txt");
    EXPECT_EQ(entry.cbFile, 6u);
}

// All three dates are given; only the last-write date is read back, since
// Wine, which runs these tests, keeps no creation date on a Linux file system.
TEST(FilesWindows, DatesAreWrittenBackCreationDateIncluded) {
    TempDir dir;
    dir.write("d.txt", "dates");
    platform::FILESTATUS3 info;
    ASSERT_EQ(platform::query_path_info(dir / "d.txt", info), 0);
    // 4 July 2001, 13:45:30 for creation; 5 July for the other two.
    info.fdateCreation = static_cast<platform::FDATE>((21 << 9) | (7 << 5) | 4);
    info.ftimeCreation = static_cast<platform::FTIME>((13 << 11) | (45 << 5) | 15);
    info.fdateLastAccess = info.fdateLastWrite =
        static_cast<platform::FDATE>(info.fdateCreation + 1);
    info.ftimeLastAccess = info.ftimeLastWrite = info.ftimeCreation;
    ASSERT_EQ(platform::set_path_info(dir / "d.txt", info), 0);
    platform::FILESTATUS3 again;
    ASSERT_EQ(platform::query_path_info(dir / "d.txt", again), 0);
    EXPECT_EQ(again.fdateLastWrite, info.fdateLastWrite);
    EXPECT_EQ(again.ftimeLastWrite, info.ftimeLastWrite);
}

TEST(FilesWindows, ADownloadReplacesAReadOnlyTarget) {
    TempDir dir;
    dir.write("t.txt", "old");
    ASSERT_TRUE(::SetFileAttributesA((dir / "t.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    platform::TargetFile target = platform::open_target(dir / "t.txt");
    ASSERT_TRUE(target.is_open());
    const std::string content = "new content";
    EXPECT_EQ(target.write(
                  std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())),
              content.size());
    ASSERT_EQ(target.commit().error, 0);
    EXPECT_EQ(dir.read("t.txt"), content);
    EXPECT_EQ(::GetFileAttributesA((dir / "t.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(FilesWindows, SlashesAndBackslashesBothSeparate) {
    TempDir dir;
    dir.write("f.txt", "12");
    std::string mixed = dir / "f.txt";
    for (char& c : mixed) {
        c = c == '\\' ? '/' : c;
    }
    platform::FILESTATUS3 info;
    ASSERT_EQ(platform::query_path_info(mixed, info), 0);
    EXPECT_EQ(info.cbFile, 2u);
    EXPECT_EQ(platform::native_path("a/b\\c"), "a\\b\\c");
}

}  // namespace

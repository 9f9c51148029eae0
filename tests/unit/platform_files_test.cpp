/*
 * Runs the platform layer's file calls against a real temporary directory: searching, querying and
 * setting attributes and dates, deleting, opening and sizing. The fixture lays down a small tree
 * for each test, and the tests compare what the calls return and what is then on disk. Where
 * attributes or dates are changed, the record is filled by a query first and handed back with
 * single fields altered. The last two tests touch no files: they give choose_target_way a kind of
 * target and an errno and check the way and the error it picks.
 */
#include <gtest/gtest.h>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/packed_time.h"
#include "platform/target_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Search masks as the file services define them: read-only, hidden, system,
// directory and archived entries; the same without directories.
constexpr std::uint32_t ANY_ENTRY = 0x01 | 0x02 | 0x04 | 0x10 | 0x20;
constexpr std::uint32_t FILES_ONLY = 0x01 | 0x02 | 0x04;

// GoogleTest builds a new fixture object for each test, so files deleted or made read-only in one
// test cannot affect the next.
class PlatformFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory has to exist before sub/inner.dat is written, because an ofstream does not
        // create missing directories.
        fs::create_directories(root_ / "sub");
        // b.txt is written before a.txt, so a search that returned entries in order of creation
        // would fail the name order test.
        write("b.txt", "bbbb");
        write("a.txt", "a");
        write("sub/inner.dat", "12345");
    }
    // A test may take the write bit away; the directory must still go.
    void TearDown() override {
        // Only the root's owner rights are added back. TearDown runs before the fixture's members
        // are destroyed, so the rights are there again when dir_ goes.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    }
    void write(const std::string& name, const std::string& content) {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before a test asks for the size. Binary mode keeps that size equal to content.size()
        // everywhere.
        std::ofstream(root_ / name, std::ios::binary) << content;
    }
    std::string path(const std::string& name) const { return (root_ / name).string(); }

    testing_support::TempDir dir_;
    // Initialised from dir_, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    fs::path root_ = dir_.path();
};

TEST_F(PlatformFiles, WildcardSearchFindsTheFirstMatchInNameOrder) {
    platform::FILEFINDBUF3 entry;
    ASSERT_EQ(platform::find_first(path("*.txt"), ANY_ENTRY, entry), 0);
    EXPECT_EQ(entry.achName, "a.txt");
    EXPECT_EQ(entry.cbFile, 1u);
    ASSERT_EQ(platform::find_first(path("?.txt"), ANY_ENTRY, entry), 0);
    // A pattern without a match ends with ERROR_NO_MORE_FILES, while a plain name that is absent
    // gives ERROR_FILE_NOT_FOUND, as the test of missing entries shows.
    EXPECT_EQ(platform::find_first(path("*.none"), ANY_ENTRY, entry),
              platform::ERROR_NO_MORE_FILES);
}

TEST_F(PlatformFiles, BackslashesSeparateDirectories) {
    platform::FILEFINDBUF3 entry;
    // On POSIX a backslash is an ordinary character in a file name, so this entry is found only if
    // the call itself treats it as a separator.
    std::string windows_style = path("sub") + "\\inner.dat";
    ASSERT_EQ(platform::find_first(windows_style, ANY_ENTRY, entry), 0);
    EXPECT_EQ(entry.cbFile, 5u);
}

TEST_F(PlatformFiles, DirectoriesAreFoundOnlyWhenAskedFor) {
    platform::FILEFINDBUF3 entry;
    ASSERT_EQ(platform::find_first(path("sub"), ANY_ENTRY, entry), 0);
    EXPECT_TRUE(entry.attrFile & platform::FILE_DIRECTORY);
    EXPECT_EQ(entry.cbFile, 0u);
    // The directory exists, but a mask without 0x10 makes the search answer as if it did not.
    EXPECT_EQ(platform::find_first(path("sub"), FILES_ONLY, entry), platform::ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatformFiles, MissingEntriesGiveFileOrPathNotFound) {
    platform::FILEFINDBUF3 entry;
    EXPECT_EQ(platform::find_first(path("nothing"), ANY_ENTRY, entry),
              platform::ERROR_FILE_NOT_FOUND);
    // Here the parent directory is missing, not just the last name, and that has its own error.
    EXPECT_EQ(platform::find_first(path("nodir/x"), ANY_ENTRY, entry),
              platform::ERROR_PATH_NOT_FOUND);
}

TEST_F(PlatformFiles, ReadOnlyFileIsRefusedUntilItsAttributesAreCleared) {
    fs::permissions(path("a.txt"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    platform::FILESTATUS3 info;
    ASSERT_EQ(platform::query_path_info(path("a.txt"), info), 0);
    EXPECT_TRUE(info.attrFile & platform::FILE_READONLY);
    // POSIX lets a file be unlinked whatever its own write bits say, since the directory's rights
    // decide. The refusal therefore has to come from delete_path looking at the attribute.
    EXPECT_EQ(platform::delete_path(path("a.txt")), platform::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::exists(path("a.txt")));

    // Zero drops the read-only bit; the dates go back as the query gave them.
    info.attrFile = 0;
    ASSERT_EQ(platform::set_path_info(path("a.txt"), info), 0);
    EXPECT_EQ(platform::delete_path(path("a.txt")), 0);
    EXPECT_FALSE(fs::exists(path("a.txt")));
}

TEST_F(PlatformFiles, DirectoriesAreNeverDeletedAsFiles) {
    EXPECT_EQ(platform::delete_path(path("sub")), platform::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_directory(path("sub")));
}

TEST_F(PlatformFiles, DatesRoundTripThroughThePackedForm) {
    // 2021-07-04 13:45:30 local time.
    const platform::FDATE date = static_cast<platform::FDATE>(((2021 - 1980) << 9) | (7 << 5) | 4);
    // Seconds are kept in units of two, so 30 is stored as 15 and an odd second could not come
    // back unchanged. The time packs to 26624 + 1440 + 15 = 28079, the date to 20992 + 224 + 4 =
    // 21220.
    const platform::FTIME time = static_cast<platform::FTIME>((13 << 11) | (45 << 5) | 15);
    platform::FILESTATUS3 info;
    ASSERT_EQ(platform::query_path_info(path("b.txt"), info), 0);
    info.fdateLastWrite = info.fdateLastAccess = date;
    info.ftimeLastWrite = info.ftimeLastAccess = time;
    ASSERT_EQ(platform::set_path_info(path("b.txt"), info), 0);

    platform::FILESTATUS3 again;
    ASSERT_EQ(platform::query_path_info(path("b.txt"), again), 0);
    EXPECT_EQ(again.fdateLastWrite, date);
    EXPECT_EQ(again.ftimeLastWrite, time);
    EXPECT_EQ(again.fdateLastAccess, date);

    // The date is read a second time through the standard library, so that mistakes in packing and
    // unpacking that cancel each other out still show.
    const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(path("b.txt")));
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(written));
    // localtime returns a pointer to shared storage that a later call may overwrite, hence the
    // copy.
    const std::tm local = *std::localtime(&seconds);
    // tm_year counts from 1900 and tm_mon from zero, so 2021 is 121 and July is 6.
    EXPECT_EQ(local.tm_year, 121);
    EXPECT_EQ(local.tm_mon, 6);
    EXPECT_EQ(local.tm_mday, 4);
    EXPECT_EQ(local.tm_hour, 13);
    EXPECT_EQ(local.tm_min, 45);
    EXPECT_EQ(local.tm_sec, 30);
}

TEST_F(PlatformFiles, DatesThatNameNoRealDayAreRefused) {
    platform::FILESTATUS3 info;
    ASSERT_EQ(platform::query_path_info(path("b.txt"), info), 0);
    const platform::FDATE before = info.fdateLastWrite;
    // Year 44 is 2024, a leap year, so February has 29 days and 30 is the first day past its end.
    // Month 13 still fits the four bits of its field, so only a check of the range can refuse it.
    const platform::FDATE february_30 = static_cast<platform::FDATE>((44 << 9) | (2 << 5) | 30);
    const platform::FDATE month_13 = static_cast<platform::FDATE>((44 << 9) | (13 << 5) | 1);
    for (platform::FDATE bad : {february_30, month_13}) {
        info.fdateLastWrite = bad;
        EXPECT_EQ(platform::set_path_info(path("b.txt"), info), platform::ERROR_INVALID_PARAMETER);
    }
    platform::FILESTATUS3 again;
    ASSERT_EQ(platform::query_path_info(path("b.txt"), again), 0);
    // A refused call must leave the file's date as it was.
    EXPECT_EQ(again.fdateLastWrite, before);
}

TEST_F(PlatformFiles, DirectoryCannotBeOpenedAsAFileAndHasSizeZero) {
    // On Linux fopen can open a directory for reading and only the later read fails, so open_file
    // has to test for one itself.
    EXPECT_FALSE(platform::open_file(path("sub"), "rb"));
    EXPECT_FALSE(platform::open_file(path("sub"), "wb"));
    platform::FileStatus status;
    ASSERT_EQ(platform::file_status(path("sub"), status), 0);
    EXPECT_EQ(status.size, 0u);
    ASSERT_EQ(platform::file_status(path("b.txt"), status), 0);
    EXPECT_EQ(status.size, 4u);
    // Failure is -1 here, not one of the ERROR_ codes that the other calls return.
    EXPECT_EQ(platform::file_status(path("none"), status), -1);
}

// What the name holds decides the way before a new file is tried beside
// the target.
TEST(TargetFileDecision, ByWhatTheNameHolds) {
    using platform::TargetKind;
    using platform::TargetWay;
    struct Case {
        TargetKind kind;
        platform::TargetChoice choice;
    };
    const Case cases[] = {
        {TargetKind::missing, {TargetWay::beside}},
        {TargetKind::regular, {TargetWay::beside}},
        {TargetKind::link, {TargetWay::beside}},
        {TargetKind::stream, {TargetWay::in_place}},
        {TargetKind::directory, {TargetWay::refused, EISDIR}},
        {TargetKind::descriptor_file, {TargetWay::refused, ELOOP}},
    };
    for (const Case& c : cases) {
        // An errno of 0 stands for the time before any new file has been tried.
        EXPECT_EQ(platform::choose_target_way(c.kind, 0), c.choice) << static_cast<int>(c.kind);
    }
}

// Only a directory that refuses new files, around an existing regular file,
// is worked around; every other failure to make the new file fails the
// download and leaves the target.
TEST(TargetFileDecision, WhenNoNewFileCanBeMadeBesideTheTarget) {
    using platform::TargetKind;
    using platform::TargetWay;
    struct Case {
        int error;
        TargetKind kind;
        TargetWay way;
    };
    // EACCES and EPERM lead to copy_into only with a regular file; a missing target or a link is
    // refused with the same errors. EDQUOT is not defined on every system, hence the #ifdef.
    const Case cases[] = {
        {EACCES, TargetKind::regular, TargetWay::copy_into},
        {EPERM, TargetKind::regular, TargetWay::copy_into},
        {EACCES, TargetKind::missing, TargetWay::refused},
        {EPERM, TargetKind::missing, TargetWay::refused},
        {EACCES, TargetKind::link, TargetWay::refused},
        {EPERM, TargetKind::link, TargetWay::refused},
        {EMFILE, TargetKind::regular, TargetWay::refused},
        {ENFILE, TargetKind::regular, TargetWay::refused},
        {ENOSPC, TargetKind::regular, TargetWay::refused},
        {EROFS, TargetKind::regular, TargetWay::refused},
        {ENAMETOOLONG, TargetKind::regular, TargetWay::refused},
        {ENOENT, TargetKind::regular, TargetWay::refused},
        {ENOTDIR, TargetKind::missing, TargetWay::refused},
        {EIO, TargetKind::regular, TargetWay::refused},
#ifdef EDQUOT
        {EDQUOT, TargetKind::regular, TargetWay::refused},
#endif
    };
    for (const Case& c : cases) {
        const platform::TargetChoice choice = platform::choose_target_way(c.kind, c.error);
        EXPECT_EQ(choice.way, c.way) << c.error << " " << static_cast<int>(c.kind);
        // A refusal fails with the errno of the try.
        EXPECT_EQ(choice.error, c.way == TargetWay::refused ? c.error : 0) << c.error;
    }
}

}  // namespace

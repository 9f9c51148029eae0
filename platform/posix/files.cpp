// File-system services on POSIX, with the results of the OS/2 services.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "platform/detail/file_search_detail.h"
#include "platform/files.h"

namespace platform {
namespace {

// Serves file operations by path: a name is first brought to forward slashes, then given to a
// POSIX call, whose outcome is turned into the form the caller expects. Searching, querying,
// changing, deleting and renaming answer with an OS/2 code derived from errno. Opening a file and
// asking its status instead leave the error number in this per-thread variable for file_errno.
// Success does not reset it, so it has meaning only right after a failure on the same thread.
thread_local int last_file_errno = 0;

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// Several errors share a code, and one not listed, such as EXDEV, becomes ERROR_GEN_FAILURE.
// ENOENT alone cannot tell a missing file from a missing directory; callers that need the
// difference ask missing_entry_code first.
std::uint16_t code_for_errno(int error) {
    switch (error) {
        case 0:
            return NO_ERROR;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EBUSY:
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// The hidden, system and archived bits are never set here, so in a search only the directory bit
// can clash with the mask.
void fill_status(const struct stat& st, FILESTATUS3& info) {
    // The file system keeps no creation date: the last-write time stands in.
    time_to_packed(st.st_mtime, info.fdateCreation, info.ftimeCreation);
    time_to_packed(st.st_atime, info.fdateLastAccess, info.ftimeLastAccess);
    time_to_packed(st.st_mtime, info.fdateLastWrite, info.ftimeLastWrite);
    const bool directory = S_ISDIR(st.st_mode);
    info.full_size = directory ? 0 : static_cast<std::uint64_t>(st.st_size);
    // Keeps the low 32 bits: a file of 5368709120 bytes (5 GiB) shows 1073741824 here, and
    // full_size has the true size.
    info.cbFile = static_cast<std::uint32_t>(info.full_size);
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes.
    info.cbFileAlloc = directory ? 0 : static_cast<std::uint32_t>(st.st_blocks * 512);
    info.attrFile = 0;
    if (directory) {
        info.attrFile |= FILE_DIRECTORY;
    }
    // Only the owner's write bit counts, not whether this caller may write; set_path_info and
    // delete_path go by the same bit.
    if ((st.st_mode & S_IWUSR) == 0) {
        info.attrFile |= FILE_READONLY;
    }
}

// Called after ENOENT with the directory part of the name: for "a/b.txt" the result is
// ERROR_FILE_NOT_FOUND if "a" is a directory, otherwise ERROR_PATH_NOT_FOUND.
std::uint16_t missing_entry_code(const std::string& directory) {
    struct stat st;
    return ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                      : ERROR_PATH_NOT_FOUND;
}

// A pair of zeros leaves the time alone; false for a pair that names no real time.
bool pair_to_timespec(FDATE date, FTIME time, timespec& when) {
    // Both must be zero: a real date with time 0 is midnight and goes on to be converted.
    if (date == 0 && time == 0) {
        when.tv_sec = 0;
        when.tv_nsec = UTIME_OMIT;
        return true;
    }
    std::int64_t seconds = 0;
    if (!packed_to_time(date, time, seconds)) {
        return false;
    }
    when.tv_sec = static_cast<time_t>(seconds);
    when.tv_nsec = 0;
    return true;
}

}  // namespace

// Splits at the last slash: "a/b" gives "a" and "b", "/x" gives "/" and "x", "x" gives "." and
// "x". The directory part is never empty for these, so it can be passed to stat or opendir as it
// is.
std::pair<std::string, std::string> split_native_path(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

const char* null_device_path() {
    return "/dev/null";
}

std::string native_path(std::string_view path) {
    std::string native(path);
    for (char& c : native) {
        if (c == '\\') {
            c = '/';
        }
    }
    return native;
}

// A last component without wildcards needs one stat; otherwise the whole directory is read and the
// match object keeps the choice. Wildcards in the directory part are taken literally.
std::uint16_t find_first(std::string_view path, std::uint32_t attribute_mask, FILEFINDBUF3& entry) {
    const std::string native = native_path(path);
    const auto [directory, pattern] = split_native_path(native);
    struct stat st;
    if (!detail::has_wildcard(pattern)) {
        if (::stat(native.c_str(), &st) != 0) {
            return errno == ENOENT ? missing_entry_code(directory) : code_for_errno(errno);
        }
        FILEFINDBUF3 found;
        fill_status(st, found);
        return detail::single_entry(std::move(found), native, pattern, attribute_mask, entry);
    }

    const std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(directory.c_str()));
    if (!listing) {
        return ERROR_PATH_NOT_FOUND;
    }
    detail::FirstMatchByName match(attribute_mask);
    while (const dirent* item = ::readdir(listing.get())) {
        const std::string name = item->d_name;
        // The name tests come first because they spare a stat for entries that cannot win. With
        // flags 0, a wildcard also matches a leading period.
        if (!match.may_be_first(name) || ::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) {
            continue;
        }
        std::string entry_path = directory;
        entry_path.append("/").append(name);
        // An entry may vanish after it was listed, or be a link to nothing; it is passed over and
        // the search goes on.
        if (::stat(entry_path.c_str(), &st) != 0) {
            continue;
        }
        FILEFINDBUF3 candidate;
        fill_status(st, candidate);
        match.offer(std::move(candidate), name);
    }
    return match.result(entry);
}

std::uint16_t query_path_info(std::string_view path, FILESTATUS3& info) {
    const std::string native = native_path(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        return errno == ENOENT ? missing_entry_code(split_native_path(native).first)
                               : code_for_errno(errno);
    }
    fill_status(st, info);
    return NO_ERROR;
}

// Both date pairs are converted before the first change, so a bad pair leaves the file untouched.
// The read-only bit is applied on every call: a caller that wants to keep it should start from the
// result of query_path_info.
std::uint16_t set_path_info(std::string_view path, const FILESTATUS3& info) {
    const std::string native = native_path(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        return code_for_errno(errno);
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return ERROR_ACCESS_DENIED;  // a device keeps its own dates
    }
    timespec times[2];
    if (!pair_to_timespec(info.fdateLastAccess, info.ftimeLastAccess, times[0]) ||
        !pair_to_timespec(info.fdateLastWrite, info.ftimeLastWrite, times[1])) {
        return ERROR_INVALID_PARAMETER;
    }
    if (::utimensat(AT_FDCWD, native.c_str(), times, 0) != 0) {
        return code_for_errno(errno);
    }
    // The set-id and sticky bits are carried along. Read-only takes away all three write bits, but
    // lifting it returns only the owner's: 0664 becomes 0444, then 0644.
    mode_t mode = st.st_mode & 07777;
    if ((info.attrFile & FILE_READONLY) != 0) {
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else {
        mode |= S_IWUSR;
    }
    // Skipping an unchanged mode avoids a chmod that would be refused to a caller who does not own
    // the file.
    if (mode != (st.st_mode & 07777) && ::chmod(native.c_str(), mode) != 0) {
        return code_for_errno(errno);
    }
    return NO_ERROR;
}

// unlink asks for write permission on the directory, not on the file, so the read-only rule has to
// be enforced here.
std::uint16_t delete_path(std::string_view path) {
    const std::string native = native_path(path);
    struct stat st;
    // lstat looks at a link itself, so a link is removed even if its target is a directory,
    // read-only or gone.
    if (::lstat(native.c_str(), &st) != 0) {
        return errno == ENOENT ? missing_entry_code(split_native_path(native).first)
                               : code_for_errno(errno);
    }
    // Directories are not files, and a read-only file must first be made writable.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)) {
        return ERROR_ACCESS_DENIED;
    }
    // Devices, pipes and sockets are in use by the system, never removed.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        return ERROR_SHARING_VIOLATION;
    }
    return ::unlink(native.c_str()) == 0 ? NO_ERROR : code_for_errno(errno);
}

// On failure status is left as it was.
int file_status(std::string_view path, FileStatus& status) {
    const std::string native = native_path(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        last_file_errno = errno;
        return -1;
    }
    status.is_directory = S_ISDIR(st.st_mode);
    status.size = status.is_directory ? 0 : static_cast<std::uint64_t>(st.st_size);
    return 0;
}

File open_file(std::string_view path, const char* mode) {
    const std::string native = native_path(path);
    File file(std::fopen(native.c_str(), mode));
    if (!file) {
        last_file_errno = errno;
        return file;
    }
    struct stat st;
    // fopen can open a directory for reading, so the type is checked afterwards, on the open
    // stream rather than the name, which might by then mean another file.
    if (::fstat(::fileno(file.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
        file.reset();
        last_file_errno = EISDIR;
    }
    return file;
}

int file_errno() {
    return last_file_errno;
}

// A move to another file system is not done by copying: rename fails with EXDEV, which comes back
// as ERROR_GEN_FAILURE.
std::uint16_t rename_path(std::string_view from, std::string_view to) {
    return std::rename(native_path(from).c_str(), native_path(to).c_str()) == 0
               ? NO_ERROR
               : code_for_errno(errno);
}

}  // namespace platform

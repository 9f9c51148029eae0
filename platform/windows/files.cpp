// File-system services on Windows, whose directory search, attributes and
// error codes are those of the OS/2 services (the codes share their numbers).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "platform/detail/file_search_detail.h"
#include "platform/files.h"
#include "platform/windows/system.h"

namespace platform {
namespace {

// Each service turns its path into backslash form, makes the Win32 call and translates the
// outcome. The functions that return a 16-bit code give NO_ERROR or the system's own error number,
// while file_status and open_file leave an errno value in this variable for file_errno to hand
// out. It is kept per thread and a success does not clear it, so it means something only right
// after a failure on the same thread. Searches and path queries share fill_status, so both report
// dates, sizes and attributes alike.
thread_local int last_file_errno = 0;

// fill_status masks with these bits, so Windows-only ones such as FILE_ATTRIBUTE_NORMAL or the
// compressed bit do not reach attrFile.
constexpr std::uint32_t OS2_ATTRIBUTES =
    FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY | FILE_ARCHIVED;

// A plain cast would cut a wide code down to an unrelated small one: 0x80070005 would become 5,
// access denied. Such codes become ERROR_GEN_FAILURE instead.
std::uint16_t code_for(DWORD error) {
    return error <= 0xFFFF ? static_cast<std::uint16_t>(error) : ERROR_GEN_FAILURE;
}

// Call this straight after the failed call, before another system call can overwrite the thread's
// last error.
std::uint16_t last_code() {
    return code_for(::GetLastError());
}

// Either kind of the system's file data: a search entry or a path's attributes.
template <typename FileData>
void fill_status(const FileData& data, FILESTATUS3& info) {
    time_to_packed(windows::unix_seconds(data.ftCreationTime), info.fdateCreation,
                   info.ftimeCreation);
    time_to_packed(windows::unix_seconds(data.ftLastAccessTime), info.fdateLastAccess,
                   info.ftimeLastAccess);
    time_to_packed(windows::unix_seconds(data.ftLastWriteTime), info.fdateLastWrite,
                   info.ftimeLastWrite);
    const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296. The high half must be
    // widened before the shift, or its bits would be lost.
    info.full_size =
        directory ? 0 : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // Only the low 32 bits fit here, so a 5 GiB file shows 1073741824; full_size has the real
    // length.
    info.cbFile = static_cast<std::uint32_t>(info.full_size);
    // Allocation comes in clusters; 4 KiB is what the usual volume has.
    info.cbFileAlloc = static_cast<std::uint32_t>((info.full_size + 4095) & ~std::uint64_t{4095});
    info.attrFile = data.dwFileAttributes & OS2_ATTRIBUTES;
}

// A pair of zeros leaves the time alone (no time); false for a pair that
// names no real time.
bool pair_to_file_time(FDATE date, FTIME time, std::optional<FILETIME>& when) {
    when.reset();
    if (date == 0 && time == 0) {
        return true;
    }
    std::int64_t seconds = 0;
    if (!packed_to_time(date, time, seconds)) {
        return false;
    }
    when = windows::file_time(seconds);
    return true;
}

// SetFileTime leaves a time alone when its pointer is null. The result points into the optional,
// which must therefore outlive the call that uses it.
const FILETIME* or_null(const std::optional<FILETIME>& when) {
    return when ? &*when : nullptr;
}

// A search handle is ended by FindClose, not CloseHandle, so windows::Handle cannot hold it.
struct SearchCloser {
    void operator()(HANDLE search) const { ::FindClose(search); }
};

}  // namespace

// Expects backslashes only, so native_path must come first. "C:\dir\a.txt" gives "C:\dir" and
// "a.txt"; a bare "a.txt" gives "." and "a.txt".
std::pair<std::string, std::string> split_native_path(const std::string& path) {
    const auto separator = path.rfind('\\');
    if (separator == std::string::npos) {
        // "C:a.txt" is relative to the current directory of drive C, so the directory part stays
        // "C:" without a separator.
        if (path.size() >= 2 && path[1] == ':') {
            return {path.substr(0, 2), path.substr(2)};
        }
        return {".", path};
    }
    // A root keeps its separator: "C:\a" gives "C:\", because "C:" alone would mean that drive's
    // current directory, and "\a" would leave an empty one.
    const bool root = separator == 0 || (separator == 2 && path[1] == ':');
    return {path.substr(0, root ? separator + 1 : separator), path.substr(separator + 1)};
}

const char* null_device_path() {
    return "NUL";
}

// The copy also supplies the terminating zero that the system calls need and a string_view does
// not promise.
std::string native_path(std::string_view path) {
    std::string native(path);
    for (char& c : native) {
        if (c == '/') {
            c = '\\';
        }
    }
    return native;
}

std::uint16_t find_first(std::string_view path, std::uint32_t attribute_mask, FILEFINDBUF3& entry) {
    const std::string native = native_path(path);
    const auto [directory, pattern] = split_native_path(native);
    // Only the last component is tested. A wildcard in a directory part lands here too, and the
    // attribute query then fails with the system's code.
    if (!detail::has_wildcard(pattern)) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!::GetFileAttributesExA(native.c_str(), GetFileExInfoStandard, &data)) {
            return last_code();
        }
        FILEFINDBUF3 found;
        fill_status(data, found);
        return detail::single_entry(std::move(found), native, pattern, attribute_mask, entry);
    }

    WIN32_FIND_DATAA data;
    const HANDLE first = ::FindFirstFileA(native.c_str(), &data);
    if (first == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A pattern that matches nothing is the end of a search, not a missing file. A missing
        // directory is reported as ERROR_PATH_NOT_FOUND and passes through unchanged.
        return error == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_FILES : code_for(error);
    }
    const std::unique_ptr<void, SearchCloser> search(first);
    detail::FirstMatchByName match(attribute_mask);
    do {
        const std::string name = data.cFileName;
        // Asking by name first spares the date conversions for an entry that is already ruled out.
        if (match.may_be_first(name)) {
            FILEFINDBUF3 candidate;
            fill_status(data, candidate);
            match.offer(std::move(candidate), name);
        }
    } while (::FindNextFileA(search.get(), &data));
    return match.result(entry);
}

std::uint16_t query_path_info(std::string_view path, FILESTATUS3& info) {
    const std::string native = native_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(native.c_str(), GetFileExInfoStandard, &data)) {
        return last_code();
    }
    fill_status(data, info);
    return NO_ERROR;
}

// All three dates are converted before anything is changed, so a bad one leaves the file as it
// was. The dates are set before the attribute, and stay set if the attribute step then fails. Of
// attrFile only the read-only bit is used.
std::uint16_t set_path_info(std::string_view path, const FILESTATUS3& info) {
    const std::string native = native_path(path);
    const DWORD attributes = ::GetFileAttributesA(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_code();
    }
    std::optional<FILETIME> created, accessed, written;
    if (!pair_to_file_time(info.fdateCreation, info.ftimeCreation, created) ||
        !pair_to_file_time(info.fdateLastAccess, info.ftimeLastAccess, accessed) ||
        !pair_to_file_time(info.fdateLastWrite, info.ftimeLastWrite, written)) {
        return ERROR_INVALID_PARAMETER;
    }
    {
        // FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be opened. Asking for
        // FILE_WRITE_ATTRIBUTES alone, not for data access, lets a read-only file be opened as
        // well.
        const windows::Handle file(
            ::CreateFileA(native.c_str(), FILE_WRITE_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file.valid()) {
            return last_code();
        }
        if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
            return ERROR_ACCESS_DENIED;  // a device keeps its own dates
        }
        if (!::SetFileTime(file.get(), or_null(created), or_null(accessed), or_null(written))) {
            return last_code();
        }
    }
    // The other attributes stay as found: 0x21 (read-only, archive) becomes 0x20 when attrFile
    // lacks the bit.
    DWORD wanted = (info.attrFile & FILE_READONLY) != 0 ? attributes | FILE_ATTRIBUTE_READONLY
                                                        : attributes & ~FILE_ATTRIBUTE_READONLY;
    if (wanted != attributes) {
        // A file whose only attribute was read-only arrives here as 0; the system's value for "no
        // attributes" is FILE_ATTRIBUTE_NORMAL.
        if (wanted == 0) {
            wanted = FILE_ATTRIBUTE_NORMAL;
        }
        if (!::SetFileAttributesA(native.c_str(), wanted)) {
            return last_code();
        }
    }
    return NO_ERROR;
}

std::uint16_t delete_path(std::string_view path) {
    // The system refuses a read-only file and a directory with access denied.
    return ::DeleteFileA(native_path(path).c_str()) ? NO_ERROR : last_code();
}

// On failure status is left untouched and the reason goes to file_errno.
int file_status(std::string_view path, FileStatus& status) {
    const std::string native = native_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(native.c_str(), GetFileExInfoStandard, &data)) {
        last_file_errno = windows::errno_for(::GetLastError());
        return -1;
    }
    status.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.size = status.is_directory
                      ? 0
                      : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return 0;
}

File open_file(std::string_view path, const char* mode) {
    const std::string native = native_path(path);
    File file(std::fopen(native.c_str(), mode));
    if (!file) {
        const DWORD attributes = ::GetFileAttributesA(native.c_str());
        const bool directory =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The attribute query sets the system's last error, not errno, so the reason fopen gave is
        // still there. For a directory that reason would be EACCES, hence the replacement.
        last_file_errno = directory ? EISDIR : errno;
    }
    return file;
}

int file_errno() {
    return last_file_errno;
}

// An existing target file is replaced. Without MOVEFILE_COPY_ALLOWED, a file cannot be moved to
// another volume.
std::uint16_t rename_path(std::string_view from, std::string_view to) {
    return ::MoveFileExA(native_path(from).c_str(), native_path(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING)
               ? NO_ERROR
               : last_code();
}

}  // namespace platform

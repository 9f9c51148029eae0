// Downloaded files that replace their target only when complete, on Windows.
//
// The temporary file is shared for deletion, so that an interrupt can
// remove it by name while it is still open (it goes when the last handle does).
#include "platform/target_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include "platform/detail/target_file_detail.h"
#include "platform/interrupts.h"
#include "platform/windows/system.h"

namespace platform {
namespace {

std::string prefix_in(const std::string& directory) {
    const char last = directory.back();
    return last == '\\' || last == ':' ? directory : directory + "\\";
}

HANDLE handle_of(int fd) {
    return windows::handle_of_descriptor(fd);
}

// A device (NUL, a console, a port) is written, never replaced.
bool names_a_device(const std::string& native) {
    const windows::Handle entry(
        ::CreateFileA(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return entry.valid() && ::GetFileType(entry.get()) != FILE_TYPE_DISK;
}

// A new file of that name, opened for writing; not valid() when it exists or cannot be made.
Fd create_exclusive(const std::string& name, DWORD& error) {
    const HANDLE handle =
        ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return Fd();
    }
    const int descriptor =
        ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        error = ERROR_TOO_MANY_OPEN_FILES;
        ::CloseHandle(handle);
        ::DeleteFileA(name.c_str());
    }
    return Fd(descriptor);
}

// The file system's identity of an open file, and what it is.
struct OpenFileFacts {
    FileIdentity identity;
    bool regular = false;  // not a directory, not a link or other reparse point
    DWORD links = 0;
};

bool facts_of(HANDLE handle, OpenFileFacts& facts) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    facts.identity = {
        information.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    facts.regular = (information.dwFileAttributes &
                     (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                    ::GetFileType(handle) == FILE_TYPE_DISK;
    facts.links = information.nNumberOfLinks;
    return true;
}

// The entry itself, a link not followed, opened with the access asked for.
HANDLE open_entry(const std::string& native, DWORD access) {
    return ::CreateFileA(
        native.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool names_a_regular_file(const std::string& native) {
    const windows::Handle entry(open_entry(native, 0));
    OpenFileFacts facts;
    return entry.valid() && facts_of(entry.get(), facts) && facts.regular;
}

std::string system_temporary_directory() {
    char directory[MAX_PATH + 1];
    const DWORD length = ::GetTempPathA(sizeof directory, directory);
    return length == 0 || length > MAX_PATH ? std::string(".\\") : std::string(directory, length);
}

}  // namespace

void TargetFile::discard() {
    fd_.reset();
    if (!temporary_.empty()) {
        ::DeleteFileA(temporary_.c_str());
        temporary_.clear();
        set_interrupt_cleanup(nullptr);
    }
}

TargetFile TargetFile::place(std::string_view path) {
    TargetFile file;
    file.target_ = native_path(path);
    file.directory_ = split_native_path(file.target_).first;
    return file;
}

TargetFile TargetFile::place_in(Directory directory, std::string_view name) {
    if (!directory.fd.valid()) {
        TargetFile file;
        file.error_ = directory.error;
        return file;
    }
    const char last = directory.path.empty() ? '\\' : directory.path.back();
    TargetFile file =
        place(last == '\\' || last == ':' ? directory.path + std::string(name)
                                          : directory.path + "\\" + std::string(name));
    file.directory_fd_ = std::move(directory.fd);  // held: it cannot be renamed meanwhile
    return file;
}

TargetKind TargetFile::find() {
    const DWORD attributes = ::GetFileAttributesA(target_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return TargetKind::directory;
    }
    // A device (NUL, a console) may show no attributes at all.
    if (names_a_device(target_)) {
        return TargetKind::stream;
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return TargetKind::missing;
    }
    return names_a_regular_file(target_) ? TargetKind::regular : TargetKind::link;
}

void TargetFile::make_beside() {
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < detail::NAME_ATTEMPTS; ++attempt) {
        const std::string name = detail::temporary_name(prefix_in(directory_));
        // Registered first: an interrupt right after the open must find it.
        set_interrupt_cleanup(name.c_str());
        fd_ = create_exclusive(name, error);
        if (fd_.valid()) {
            temporary_ = name;
            return;
        }
        set_interrupt_cleanup(nullptr);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    error_ = windows::errno_for(error);
}

TargetFile TargetFile::open_through_temporary(std::string_view path) {
    TargetFile file;
    file.target_ = native_path(path);
    file.mode_ = Mode::copy_into;
    {
        const windows::Handle entry(open_entry(file.target_, 0));
        OpenFileFacts facts;
        if (!entry.valid() || !facts_of(entry.get(), facts) || !facts.regular) {
            file.error_ = entry.valid() ? EACCES : windows::errno_for(::GetLastError());
            return file;
        }
        file.target_identity_ = facts.identity;
    }
    file.directory_ = system_temporary_directory();
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < detail::NAME_ATTEMPTS; ++attempt) {
        const std::string name = detail::temporary_name(prefix_in(file.directory_));
        set_interrupt_cleanup(name.c_str());
        // Private to this process, and gone with it whatever happens.
        const HANDLE handle = ::CreateFileA(
            name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file.fd_ =
                Fd(::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY));
            if (!file.fd_.valid()) {
                ::CloseHandle(handle);
                error = ERROR_TOO_MANY_OPEN_FILES;
                break;
            }
            file.temporary_ = name;
            return file;
        }
        error = ::GetLastError();
        set_interrupt_cleanup(nullptr);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    file.error_ = windows::errno_for(error);
    return file;
}

TargetFile TargetFile::open_in_place(std::string_view path, FileIdentity /*found*/) {
    TargetFile file;
    file.target_ = native_path(path);
    file.mode_ = Mode::in_place;
    // Neither created nor emptied, so that a file put in the device's place
    // since the check is left as it was. A device has no identity to compare.
    file.fd_ = Fd(::_open(file.target_.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT));
    if (!file.fd_.valid()) {
        file.error_ = errno;
    } else if (::GetFileType(handle_of(file.fd_.get())) == FILE_TYPE_DISK) {
        // Replaced since the check: the device has gone from that name (the
        // system has no ESTALE; the copy into a target says the same).
        file.error_ = ENOENT;
        file.fd_.reset();
    }
    return file;
}

long detail::write_some(int fd, std::span<const std::uint8_t> bytes) {
    const auto step = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
    return ::_write(fd, bytes.data(), step);
}

bool detail::stamp_descriptor(int fd, std::int64_t seconds) {
    const FILETIME when = windows::file_time(seconds);
    return ::SetFileTime(handle_of(fd), nullptr, &when, &when) != 0;
}

int detail::close_reporting(int fd) {
    return ::_close(fd) == 0 ? 0 : errno;
}

long detail::read_at(int fd, std::span<std::uint8_t> into, std::uint64_t offset) {
    if (::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) {
        return -1;
    }
    const auto step = static_cast<unsigned>(std::min<std::size_t>(into.size(), INT_MAX));
    return ::_read(fd, into.data(), step);
}

namespace {

// A target's read-only attribute cleared for the copy into it, set again
// when the object goes unless the copy is complete (kept()).
class ReadOnlyCleared {
  public:
    explicit ReadOnlyCleared(std::string target) : target_(std::move(target)) {
        attributes_ = ::GetFileAttributesA(target_.c_str());
        cleared_ = attributes_ != INVALID_FILE_ATTRIBUTES &&
                   (attributes_ & FILE_ATTRIBUTE_READONLY) != 0 &&
                   (attributes_ & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                   ::SetFileAttributesA(target_.c_str(), attributes_ & ~FILE_ATTRIBUTE_READONLY);
    }
    ~ReadOnlyCleared() {
        if (cleared_) {
            ::SetFileAttributesA(target_.c_str(), attributes_);
        }
    }
    ReadOnlyCleared(const ReadOnlyCleared&) = delete;
    ReadOnlyCleared& operator=(const ReadOnlyCleared&) = delete;

    void kept() { cleared_ = false; }

  private:
    std::string target_;
    DWORD attributes_ = INVALID_FILE_ATTRIBUTES;
    bool cleared_ = false;
};

}  // namespace

// The target and its cleared attribute: a read-only target takes no write
// until the attribute is cleared, as the replacement of a read-only target
// clears it. The handle closes first, then the attribute is set again
// unless kept.
struct detail::CopyTarget {
    explicit CopyTarget(const std::string& path)
        : read_only(path), handle(open_entry(path, GENERIC_READ | GENERIC_WRITE)) {}
    ReadOnlyCleared read_only;
    windows::Handle handle;
};

void detail::CloseCopyTarget::operator()(CopyTarget* target) const {
    delete target;
}

detail::CopyTargetHandle detail::open_copy_target(const std::string& path,
                                                  const FileIdentity& expected, int& error) {
    CopyTargetHandle target(new CopyTarget(path));
    OpenFileFacts facts;
    if (!target->handle.valid() || !facts_of(target->handle.get(), facts)) {
        error = windows::errno_for(::GetLastError());
    } else if (!facts.regular || facts.identity != expected) {
        error = ENOENT;  // the file the download was for has gone from that name
    } else if (facts.links != 1) {
        error = EMLINK;  // writing it would write the file of another name
    } else {
        return target;
    }
    return nullptr;
}

int detail::reserve(CopyTarget& target, std::uint64_t size) {
    LARGE_INTEGER current{};
    FILE_ALLOCATION_INFO reserved{};
    reserved.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (::GetFileSizeEx(target.handle.get(), &current) &&
        static_cast<std::uint64_t>(current.QuadPart) < size &&
        !::SetFileInformationByHandle(target.handle.get(), FileAllocationInfo, &reserved,
                                      sizeof reserved) &&
        ::GetLastError() == ERROR_DISK_FULL) {
        return ENOSPC;
    }
    return 0;
}

std::size_t detail::write_copy(CopyTarget& target, std::span<const std::uint8_t> bytes,
                               int& error) {
    DWORD put = 0;
    if (!::WriteFile(target.handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                     nullptr) ||
        put < bytes.size()) {
        error = windows::errno_for(::GetLastError());
    }
    return put;
}

int detail::finish_copy(CopyTarget& target, std::uint64_t /*size*/, std::int64_t seconds) {
    // The copy ends at the file's position: the new size.
    const FILETIME when = windows::file_time(seconds);
    if (!::SetEndOfFile(target.handle.get()) ||
        (seconds >= 0 && !::SetFileTime(target.handle.get(), nullptr, &when, &when))) {
        return windows::errno_for(::GetLastError());
    }
    return 0;
}

void detail::keep_writable(CopyTarget& target) {
    target.read_only.kept();
}

int TargetFile::replace_target() {
    fd_.reset();
    // A read-only target cannot be replaced until it is made writable; it
    // stays read-only if it is not replaced after all.
    const DWORD attributes = ::GetFileAttributesA(target_.c_str());
    const bool read_only =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only) {
        ::SetFileAttributesA(target_.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (!::MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const int error = windows::errno_for(::GetLastError());
        if (read_only) {
            ::SetFileAttributesA(target_.c_str(), attributes);
        }
        return error;
    }
    temporary_.clear();
    set_interrupt_cleanup(nullptr);
    return 0;
}

}  // namespace platform

// Directories held open, and paths opened beneath them, on Windows.
//
// A directory is held without sharing deletion, so that it cannot be
// renamed or removed while it is open; what is opened beneath it is checked
// by the final path of its open handle, with every link resolved.
#include "platform/directory.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/windows/system.h"

namespace platform {
namespace {

HANDLE handle_of(const Fd& fd) {
    return windows::handle_of_descriptor(fd.get());
}

std::string join(const std::string& directory, const std::string& relative) {
    if (relative.empty()) {
        return directory;
    }
    // An empty directory adds nothing: "" and "a" give "a". "C:" and "a" give "C:a", still
    // relative to that drive's current directory; a separator would turn it into the drive's root.
    const char last = directory.empty() ? '\\' : directory.back();
    return last == '\\' || last == ':' ? directory + relative : directory + "\\" + relative;
}

// True when the open handle is root's directory or lies beneath it.
bool lies_beneath(const Fd& root, HANDLE opened) {
    std::string root_path = windows::final_path(handle_of(root));
    const std::string path = windows::final_path(opened);
    if (root_path.empty() || path.empty()) {
        return false;
    }
    if (path.size() == root_path.size()) {
        return ::_stricmp(path.c_str(), root_path.c_str()) == 0;
    }
    // The separator keeps out a sibling with the same beginning: "C:\database\x" starts with
    // "C:\data" but not with "C:\data\".
    if (root_path.back() != '\\') {
        root_path += '\\';
    }
    return path.size() > root_path.size() &&
           ::_strnicmp(path.c_str(), root_path.c_str(), root_path.size()) == 0;
}

}  // namespace

Directory open_directory(std::string_view path) {
    Directory directory;
    directory.path = native_path(path);
    // Without backup semantics CreateFile opens no directory; with them it still opens plain
    // files, hence the attribute test below.
    const HANDLE handle = ::CreateFileA(directory.path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        directory.error = windows::errno_for(::GetLastError());
        return directory;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::CloseHandle(handle);
        directory.error = ENOTDIR;
        return directory;
    }
    // Once this succeeds the descriptor owns the handle, and closing both would close it twice;
    // only on failure is the handle closed here.
    directory.fd = Fd(::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY));
    if (!directory.fd.valid()) {
        ::CloseHandle(handle);
        directory.error = EMFILE;
    }
    return directory;
}

Directory open_directory_beneath(const Directory& root, std::string_view relative) {
    Directory directory = open_directory(join(root.path, native_path(relative)));
    // A ".." or a link that leads out opens normally and is caught here. A failed open keeps its
    // own error.
    if (directory.fd.valid() && !lies_beneath(root.fd, handle_of(directory.fd))) {
        directory.fd.reset();
        directory.error = EXDEV;
    }
    return directory;
}

SourceFile open_source_beneath(const Directory& root, std::string_view relative) {
    SourceFile source = open_source(join(root.path, native_path(relative)));
    if (source.fd.valid() && !lies_beneath(root.fd, handle_of(source.fd))) {
        source = SourceFile();
        source.error = EXDEV;
    }
    return source;
}

bool names_other_than_file(const Directory& directory, std::string_view name) {
    const DWORD attributes = ::GetFileAttributesA(join(directory.path, std::string(name)).c_str());
    // A missing name, or one whose attributes cannot be read, gives false; a link counts by its
    // own attributes, not its target's.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
}

}  // namespace platform

// Test-side system services on Windows.
#include "tests/support/system.h"

#include <windows.h>

#include <process.h>
#include <stdlib.h>
#include <time.h>

namespace testing_support {

const bool IS_POSIX = false;
const bool EXIT_STATUS_IS_FULL_CODE = true;
const bool DRIVE_LETTERS_NAME_DRIVES = true;
const bool RESETS_SHOW = false;

int current_umask() {
    return 0;  // no file modes here
}

bool make_fifo(const std::string&) {
    return false;  // no FIFOs in the file system here
}

void set_environment(const char* name, const char* value) {
    ::_putenv_s(name, value);
}

void unset_environment(const char* name) {
    ::_putenv_s(name, "");  // an empty value removes the variable here
}

void use_utc() {
    set_environment("TZ", "UTC");
    ::_tzset();
}

namespace {

// The system's calls themselves, in the long-path form (\\?\C:\...),
// which takes paths past 260 characters; the C++ library's do not.
void remove_long_path_tree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring inside = path + L"\\" + name;
            ::SetFileAttributesW(inside.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                remove_long_path_tree(inside);
            } else {
                ::DeleteFileW(inside.c_str());
            }
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
}

}  // namespace

void remove_tree(const std::filesystem::path& directory) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(directory, ignored);
    absolute.make_preferred();
    remove_long_path_tree(L"\\\\?\\" + absolute.wstring());
}

int process_id() {
    return ::_getpid();
}

// No stream reads memory here: a temporary file holds the copy.
std::FILE* open_memory_stream(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return nullptr;
    }
    std::FILE* file = std::tmpfile();
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    return file;
}

}  // namespace testing_support

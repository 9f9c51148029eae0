// Directories held open. Names are then opened relative to the open
// directory, so that a rename of the path it was reached by cannot redirect
// them; and paths can be opened beneath it without leaving it.
//
// Error convention: a call that fails keeps the system's error number
// (errno) in error; EXDEV when the path would leave the directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/source_file.h"

namespace platform {

struct Directory {
    Fd fd;
    std::string path;  // native path it was reached by, for messages and names
    int error = 0;     // when fd is not open
};

// The directory at path.
Directory open_directory(std::string_view path);

// The directory at relative beneath root (root itself when relative is
// empty). No step of the path, no link and no ".." may lead out of root,
// even while entries under it are renamed: such a path fails with EXDEV.
// A backslash in relative is a directory separator.
Directory open_directory_beneath(const Directory& root, std::string_view relative);

// The file at relative beneath root, opened and judged as open_source does,
// on the same terms as open_directory_beneath.
SourceFile open_source_beneath(const Directory& root, std::string_view relative);

// True when name exists in directory as something else than a regular file
// (a link, a directory, a device...); a link is not followed.
bool names_other_than_file(const Directory& directory, std::string_view name);

}  // namespace platform

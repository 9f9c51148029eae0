// The parts of a source file that are the same on every system, over the
// system's open_source and read_source_at.
#include "platform/source_file.h"

#include <cstdio>

namespace platform {

File open_regular_for_reading(std::string_view path) {
    SourceFile source = open_source(path);
    if (!source.fd.valid()) {
        return nullptr;
    }
    File file(::fdopen(source.fd.get(), "r"));
    if (file) {
        (void)source.fd.release();  // the stream owns it now
    }
    return file;
}

bool has_byte_at(const SourceFile& source, std::uint64_t offset) {
    std::uint8_t byte;
    return read_source_at(source, offset, std::span(&byte, 1)) > 0;
}

}  // namespace platform

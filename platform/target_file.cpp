// The parts of a target file that are the same on every system.
#include "platform/target_file.h"

#include <cerrno>
#include <memory>
#include <random>
#include <utility>

#include "platform/detail/target_file_detail.h"

namespace platform {

namespace detail {

// Appends ".vxtcopy-" and six random characters to the prefix. The generator is seeded once, on
// the first call, and later calls continue its sequence. Nothing here checks whether the name is
// already taken.
std::string temporary_name(const std::string& directory_prefix) {
    static std::mt19937 generator{std::random_device{}()};
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = directory_prefix + ".vxtcopy-";
    // The bounds are inclusive and sizeof counts the terminating zero: 36 characters make sizeof
    // 37, so the indexes run from 0 to 35 and the zero is never picked.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int i = 0; i < 6; ++i) {
        name += letters[pick(generator)];
    }
    return name;
}

// Repeats write_some on the rest after a short write. On failure it returns the count that got
// through and sets error; on success error keeps its earlier value.
std::size_t write_all(int fd, std::span<const std::uint8_t> bytes, int& error) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const long result = write_some(fd, bytes.subspan(written));
        if (result <= 0) {
            // A write that takes nothing sets no errno, so it is reported as a full disk; going on
            // instead could loop forever.
            error = result < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    return written;
}

}  // namespace detail

// Counts what was really written, even when the write fails part way: copy_into_target() later
// reserves and copies exactly size_ bytes.
std::size_t TargetFile::write(std::span<const std::uint8_t> bytes) {
    const std::size_t written = detail::write_all(fd_.get(), bytes, error_);
    size_ += written;
    return written;
}

// open_chosen() asks with 0 first, and again with the errno if making the file beside the target
// failed. For example, EACCES gives copy_into for a regular target but a refusal with EACCES for a
// missing one, and ENOSPC is a refusal for both.
TargetChoice choose_target_way(TargetKind kind, int beside_error) {
    if (beside_error != 0) {
        const bool directory_refuses = beside_error == EACCES || beside_error == EPERM;
        return directory_refuses && kind == TargetKind::regular
                   ? TargetChoice{TargetWay::copy_into}
                   : TargetChoice{TargetWay::refused, beside_error};
    }
    switch (kind) {
        case TargetKind::directory:
            return {TargetWay::refused, EISDIR};
        case TargetKind::descriptor_file:
            return {TargetWay::refused, ELOOP};  // neither written through nor replaced
        case TargetKind::stream:
            return {TargetWay::in_place};  // a device or a FIFO is written, not replaced
        case TargetKind::missing:
        case TargetKind::regular:
        case TargetKind::link:
            break;
    }
    return {TargetWay::beside};
}

TargetFile TargetFile::open_chosen(TargetFile file, std::string_view path, bool only_beside) {
    if (file.error_ != 0) {
        return file;
    }
    const TargetKind kind = file.find();
    TargetChoice choice = choose_target_way(kind, 0);
    if (choice.way == TargetWay::beside) {
        file.make_beside();
        if (file.is_open()) {
            return file;
        }
        choice = choose_target_way(kind, file.error_);
    }
    // Turns in_place and copy_into into EACCES, while a choice already refused keeps its own
    // errno, such as EISDIR.
    if (only_beside && choice.way != TargetWay::refused) {
        choice = {TargetWay::refused, EACCES};
    }
    switch (choice.way) {
        case TargetWay::in_place:
            return open_in_place(path, file.target_identity_);
        case TargetWay::copy_into:
            return open_through_temporary(path);
        case TargetWay::beside:
        case TargetWay::refused:
            break;
    }
    file.error_ = choice.error;
    return file;
}

TargetFile open_target(std::string_view path) {
    return TargetFile::open_chosen(TargetFile::place(path), path, false);
}

TargetFile open_target_in(Directory directory, std::string_view name) {
    // The empty path is never opened, because only_beside rules out the two ways that use it.
    return TargetFile::open_chosen(TargetFile::place_in(std::move(directory), name), {}, true);
}

TargetFile::TargetFile(TargetFile&& other) noexcept {
    *this = std::move(other);
}

TargetFile& TargetFile::operator=(TargetFile&& other) noexcept {
    if (this != &other) {
        // Must come first: it needs this object's own names and descriptors, which the moves below
        // overwrite.
        discard();
        fd_ = std::move(other.fd_);
        target_ = std::move(other.target_);
        name_ = std::move(other.name_);
        directory_ = std::move(other.directory_);
        directory_fd_ = std::move(other.directory_fd_);
        // A moved-from string has unspecified content, so the name is explicitly emptied;
        // otherwise the other object could still hold the name of a file it no longer owns.
        temporary_ = std::exchange(other.temporary_, {});
        mode_ = other.mode_;
        unnamed_ = other.unnamed_;
        target_identity_ = other.target_identity_;
        copy_stamp_ = other.copy_stamp_;
        size_ = other.size_;
        error_ = other.error_;
    }
    return *this;
}

TargetFile::~TargetFile() {
    discard();
}

bool TargetFile::stamp(FDATE date, FTIME time) {
    std::int64_t seconds = 0;
    if (mode_ == Mode::in_place || !packed_to_time(date, time, seconds)) {
        return false;
    }
    if (mode_ == Mode::copy_into) {
        copy_stamp_ = seconds;  // the copy's writes would undo it
        return true;
    }
    return detail::stamp_descriptor(fd_.get(), seconds);
}

CommitResult TargetFile::copy_into_target() {
    CommitResult result;
    // Every failure from here on puts the target's permissions back.
    const detail::CopyTargetHandle target =
        detail::open_copy_target(target_, target_identity_, result.error);
    if (target == nullptr) {
        return result;
    }
    if ((result.error = detail::reserve(*target, size_)) != 0) {
        return result;
    }
    // Set before the first byte is copied, so a failure to open or reserve still reports the
    // target as unwritten.
    result.target_written = true;
    constexpr std::size_t COPY_CHUNK = std::size_t{64} * 1024;
    const auto buffer = std::make_unique<std::uint8_t[]>(COPY_CHUNK);
    // The count written is also the next read offset. With size_ 150000 the rounds copy 65536,
    // 65536 and 18928 bytes. A private file that ends before size_ gives EIO.
    while (result.written < size_) {
        const long got = detail::read_at(fd_.get(), {buffer.get(), COPY_CHUNK}, result.written);
        if (got <= 0) {
            result.error = got < 0 ? errno : EIO;
            return result;
        }
        const auto count = static_cast<std::size_t>(got);
        const std::size_t put = detail::write_copy(*target, {buffer.get(), count}, result.error);
        result.written += put;
        if (put < count || result.error != 0) {
            return result;
        }
    }
    if ((result.error = detail::finish_copy(*target, size_, copy_stamp_)) != 0) {
        return result;
    }
    detail::keep_writable(*target);
    discard();  // the private copy goes
    return {};
}

CommitResult TargetFile::commit() {
    if (mode_ == Mode::in_place) {
        // release() gives up the descriptor first, so the destructor does not close it a second
        // time, and an error reported by the close becomes the result of the commit.
        error_ = detail::close_reporting(fd_.release());
        return {error_};
    }
    if (mode_ == Mode::copy_into) {
        const CommitResult result = copy_into_target();
        error_ = result.error;
        return result;
    }
    if (const int error = replace_target(); error != 0) {
        error_ = error;
        return {error_};  // the temporary file goes with this object
    }
    return {};
}

}  // namespace platform

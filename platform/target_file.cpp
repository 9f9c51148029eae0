// The parts of a target file that are the same on every system.
#include "platform/target_file.h"

#include <cerrno>
#include <random>
#include <utility>

#include "platform/target_file_detail.h"

namespace platform {

namespace detail {

std::string temporary_name(const std::string& directory_prefix) {
    static std::mt19937 generator{std::random_device{}()};
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = directory_prefix + ".vxtcopy-";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int i = 0; i < 6; ++i) {
        name += letters[pick(generator)];
    }
    return name;
}

std::size_t write_all(int fd, std::span<const std::uint8_t> bytes, int& error) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const long result = write_some(fd, bytes.subspan(written));
        if (result <= 0) {
            error = result < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    return written;
}

}  // namespace detail

std::size_t TargetFile::write(std::span<const std::uint8_t> bytes) {
    const std::size_t written = detail::write_all(fd_.get(), bytes, error_);
    size_ += written;
    return written;
}

BesideRefused when_beside_refused(int error, bool target_is_regular_file) {
    const bool directory_refuses = error == EACCES || error == EPERM;
    return directory_refuses && target_is_regular_file ? BesideRefused::copy_into
                                                       : BesideRefused::fail;
}

TargetFile::TargetFile(TargetFile&& other) noexcept {
    *this = std::move(other);
}

TargetFile& TargetFile::operator=(TargetFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::move(other.fd_);
        target_ = std::move(other.target_);
        name_ = std::move(other.name_);
        directory_ = std::move(other.directory_);
        directory_fd_ = std::move(other.directory_fd_);
        temporary_ = std::exchange(other.temporary_, {});
        unnamed_ = other.unnamed_;
        in_place_ = other.in_place_;
        regular_ = other.regular_;
        needs_in_place_ = other.needs_in_place_;
        needs_copy_into_ = other.needs_copy_into_;
        copy_into_ = other.copy_into_;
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

}  // namespace platform

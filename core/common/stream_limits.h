// What the two streaming commands (the vxtcopy upload and vsend) share: the
// step a file goes out in, and the largest size their 32-bit fields announce.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

inline constexpr std::size_t SEND_CHUNK_SIZE = 30000;
inline constexpr std::uint64_t LARGEST_ANNOUNCED_SIZE = 0xFFFFFFFFu;

}  // namespace common

// Bytes in the canonical form of `hexdump -C`: an offset, sixteen bytes in
// hex in two groups of eight, the same bytes as text between bars; a run of
// identical full lines squeezed into one "*" line; a closing line with the
// total as an offset. Nothing at all for no bytes. A payload that arrives in
// chunks is fed chunk by chunk: the offset, the partial line and the
// squeeze state carry over, so its dump is that of the whole payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wire {

class HexDump {
  public:
    // The lines that the next bytes complete.
    std::vector<std::string> add(std::span<const std::uint8_t> bytes);
    // The rest: the partial last line, if any, and the closing offset line
    // (nothing when no byte came at all).
    std::vector<std::string> finish();

  private:
    static constexpr std::size_t LINE = 16;
    void emit_line(std::size_t count, std::vector<std::string>& lines);

    std::array<std::uint8_t, LINE> pending_{};
    std::size_t pending_count_ = 0;
    std::uint64_t offset_ = 0;  // of the pending line's first byte
    std::array<std::uint8_t, LINE> previous_{};
    bool has_previous_ = false;
    bool squeezing_ = false;
};

// The whole dump of bytes at once.
std::vector<std::string> hex_dump(std::span<const std::uint8_t> bytes);

}  // namespace wire

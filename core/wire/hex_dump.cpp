// The canonical hex form; the same on every system.
#include "core/wire/hex_dump.h"

#include <algorithm>

namespace wire {
namespace {

constexpr char DIGITS[] = "0123456789abcdef";

// At least eight hex digits, as "%08llx" gives them.
std::string offset_text(std::uint64_t offset) {
    std::string text;
    // Goes through the sixteen hex digits from the top and drops leading zeros until only eight
    // digits are left. So 0x10 gives "00000010", and 0x123456789 keeps all nine of its digits.
    for (int shift = 60; shift >= 0; shift -= 4) {
        const auto digit = static_cast<std::size_t>((offset >> shift) & 0x0F);
        if (!text.empty() || digit != 0 || shift < 32) {
            text += DIGITS[digit];
        }
    }
    return text;
}

}  // namespace

void HexDump::emit_line(std::size_t count, std::vector<std::string>& lines) {
    const bool full = count == LINE;
    // Only a full line can be squeezed; a short last one is printed whatever it holds.
    // has_previous_ keeps a first line of zeros from matching the zeros previous_ starts with.
    if (full && has_previous_ && pending_ == previous_) {
        // The first repeat writes the star, further ones write nothing until a different line
        // clears the flag.
        if (!squeezing_) {
            lines.emplace_back("*");
            squeezing_ = true;
        }
    } else {
        std::string line = offset_text(offset_) + "  ";
        for (std::size_t i = 0; i < LINE; ++i) {
            if (i < count) {
                line += DIGITS[pending_[i] >> 4];
                line += DIGITS[pending_[i] & 0x0F];
                line += ' ';
            } else {
                // Blanks as wide as a byte's digits keep the text column aligned on a short line.
                line += "   ";
            }
            if (i == 7) {
                line += ' ';
            }
        }
        line += " |";
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t byte = pending_[i];
            line += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
        }
        line += '|';
        lines.push_back(std::move(line));
        squeezing_ = false;
    }
    if (full) {
        previous_ = pending_;
        has_previous_ = true;
    }
    // Squeezed lines count as well: 48 equal bytes give a line at 00000000, a star and the closing
    // 00000030.
    offset_ += count;
    pending_count_ = 0;
}

std::vector<std::string> HexDump::add(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        // Tops up the pending line first: with 10 bytes pending, 20 new ones give 6 to complete it
        // and leave 14 pending.
        const std::size_t take = std::min(LINE - pending_count_, bytes.size());
        std::copy_n(bytes.begin(), take,
                    pending_.begin() + static_cast<std::ptrdiff_t>(pending_count_));
        pending_count_ += take;
        bytes = bytes.subspan(take);
        if (pending_count_ == LINE) {
            emit_line(LINE, lines);
        }
    }
    return lines;
}

std::vector<std::string> HexDump::finish() {
    std::vector<std::string> lines;
    if (pending_count_ > 0) {
        emit_line(pending_count_, lines);
    }
    // emit_line has already added a partial line, so offset_ is now the total. It is not reset, so
    // another payload needs a new HexDump.
    if (offset_ > 0) {
        lines.push_back(offset_text(offset_));
    }
    return lines;
}

std::vector<std::string> hex_dump(std::span<const std::uint8_t> bytes) {
    HexDump dump;
    std::vector<std::string> lines = dump.add(bytes);
    for (std::string& line : dump.finish()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace wire

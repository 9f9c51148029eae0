// Records as a person reads them: one "  name=value" line per field, walked
// from the record's own layout table. Numbers are in decimal, with what the
// caller knows of their meaning; texts are quoted, with every byte that is
// not printable, a quote or a backslash escaped as \xHH; reserved bytes are
// said to be zero or counted. A secret text field shows only that it is
// hidden, and masked() blanks it out of the bytes themselves.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/common/wire.h"

namespace wire {

// What a number means, as " (MEANING)", or nothing.
using Explain = std::string (*)(const Field& field, std::uint32_t value);

// The fields that lie wholly within bytes (a record cut short describes as
// far as it came), one line each.
std::vector<std::string> describe(std::span<const std::uint8_t> bytes,
                                  std::span<const Field> layout, Explain explain = nullptr,
                                  const Field* secret = nullptr);

// The bytes with the secret field, where it holds any non-zero byte, all
// '*' over its whole width, so that not even its length shows. In bytes cut
// short inside the field, the part of it they hold is masked the same way.
std::vector<std::uint8_t> masked(std::span<const std::uint8_t> bytes, const Field& secret);

// A packed date or time as text: "YYYY-MM-DD", "HH:MM:SS".
std::string packed_date_text(std::uint16_t date);
std::string packed_time_text(std::uint16_t time);
// The same as an explanation, " (...)"; nothing for zero, which names none.
std::string packed_date_meaning(std::uint32_t date);
std::string packed_time_meaning(std::uint32_t time);

}  // namespace wire

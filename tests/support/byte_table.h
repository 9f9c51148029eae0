// Expected wire images written field by field from the record layouts:
// every byte that no field names is zero.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

// Builds the byte images that tests expect on the wire. The small helpers each turn a value into
// bytes at an offset, byte_image lays them over a zeroed buffer of the record's size, and
// same_bytes compares such an image with the actual bytes. Fields are laid in list order, so a
// later one wins where two overlap.
struct FieldBytes {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

inline FieldBytes le16(std::size_t offset, std::uint16_t value) {
    return {offset,
            {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)}};
}

// Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
inline FieldBytes le32(std::size_t offset, std::uint32_t value) {
    return {offset,
            {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}

inline FieldBytes raw(std::size_t offset, std::vector<std::uint8_t> bytes) {
    return {offset, std::move(bytes)};
}

// A text and its terminating zero.
inline FieldBytes text(std::size_t offset, const std::string& value) {
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    bytes.push_back(0);
    return {offset, std::move(bytes)};
}

inline std::vector<std::uint8_t> byte_image(std::size_t size,
                                            std::initializer_list<FieldBytes> fields) {
    std::vector<std::uint8_t> image(size, 0);
    for (const FieldBytes& field : fields) {
        for (std::size_t i = 0; i < field.bytes.size(); ++i) {
            // at() throws when a field runs past the record's size, so a wrong offset ends the
            // test instead of writing outside the image.
            image.at(field.offset + i) = field.bytes[i];
        }
    }
    return image;
}

// Compares two images and names the differing offsets, not the whole arrays.
inline ::testing::AssertionResult same_bytes(const std::vector<std::uint8_t>& actual,
                                             const std::vector<std::uint8_t>& expected) {
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure();
    if (actual.size() != expected.size()) {
        failure << "size " << actual.size() << ", expected " << expected.size() << "; ";
    }
    int shown = 0;
    // Only the common length is compared, and at most 12 differences are listed; bytes beyond it
    // show up in the size message.
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()) && shown < 12; ++i) {
        if (actual[i] != expected[i]) {
            failure << "[" << i << "]=" << int(actual[i]) << " expected " << int(expected[i])
                    << "; ";
            ++shown;
        }
    }
    return failure;
}

}  // namespace testing_support

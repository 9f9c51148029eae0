/*
 * Pins in one table which paths lose their last separator when trimmed in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/common/path_text.h"

namespace {

TEST(TrimTrailingSeparator, Table) {
    // Inputs of up to three characters keep their separator, except "./" and "../"; longer ones
    // lose just one, so "ab//" becomes "ab/".
    const std::pair<std::string, std::string> cases[] = {
        {"d:\\tmp\\", "d:\\tmp"}, {"c:\\", "c:\\"},   {"/", "/"},      {"\\", "\\"},
        {"c:/", "c:/"},           {"a/", "a/"},       {"../", ".."},   {"./", "."},
        {"..\\", "..\\"},         {".\\", ".\\"},     {"abc", "abc"},  {"", ""},
        {"ab//", "ab/"},          {"ab\\\\", "ab\\"}, {"abc/", "abc"},
    };
    for (const auto& [input, expected] : cases) {
        std::string path = input;
        common::trim_trailing_separator(path);
        EXPECT_EQ(path, expected) << "input: " << input;
    }
}

}  // namespace

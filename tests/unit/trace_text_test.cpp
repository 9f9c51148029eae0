// What a trace line shows of a text it did not choose: a certificate's name
// or a word of the command line must stay on its one line and must not
// reach a terminal as a control sequence.
#include <gtest/gtest.h>

#include <string>

#include "core/wire_trace/wire_trace.h"

namespace {

TEST(TraceText, ControlsSeparatorsAndStrayBytesAreEscapedAndTheRestKept) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"CN=files.example.com,O=Example", "CN=files.example.com,O=Example"},
        {R"(CN=a\,b\0A)", R"(CN=a\,b\0A)"},  // the name printers' own escapes stay as they are
        {"a\nb\r\tc\x7f", R"(a\0Ab\0D\09c\7F)"},
        {"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x94\x92",
         "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x94\x92"},
        // NEL, CSI and the line and paragraph separators, each one a line
        // break or a terminal command somewhere.
        {"x\xC2\x85* 1 tls: verification ok", R"(x\C2\85* 1 tls: verification ok)"},
        {"\xC2\x9B"
         "31m",
         R"(\C2\9B31m)"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         R"(a\E2\80\A8b\E2\80\A9)"},
        {"\xC2\xA0", "\xC2\xA0"},  // the first code point after C1
        // Not UTF-8: a lone continuation, a lead cut short or at the end,
        // an overlong form, a surrogate, a code point past U+10FFFF.
        {"\x80", R"(\80)"},
        {"\xC3(", R"(\C3()"},
        {"ab\xE2\x80", R"(ab\E2\80)"},
        {"\xC0\xAF", R"(\C0\AF)"},
        {"\xE0\x80\xAF", R"(\E0\80\AF)"},
        {"\xED\xA0\x80", R"(\ED\A0\80)"},
        {"\xF4\x90\x80\x80", R"(\F4\90\80\80)"},
        {std::string("a\0b", 3), R"(a\00b)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(wire_trace::one_line(c.text), c.shown);
    }
}

}  // namespace

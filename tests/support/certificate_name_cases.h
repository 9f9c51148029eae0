// The names a server certificate may carry against the names a client may
// expect, with the verdict both systems give: the portable rules judge
// them on every system, and on POSIX OpenSSL judges them alike, case by case.
// An expected name is a host name as the programs check one: no empty
// label (OpenSSL reads a leading dot as "any name below").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace testing_support {

struct HostNameCase {
    std::string_view pattern;  // a DNS alternative name's bytes
    std::string_view name;     // the name expected
    bool matches;
};

inline constexpr HostNameCase HOST_NAME_CASES[] = {
    {"files.example.com", "files.example.com", true},
    {"FILES.Example.COM", "files.example.com", true},  // case does not count
    {"files.example.com", "FILES.EXAMPLE.COM", true},
    {"files.example.com", "file.example.com", false},
    {"files.example.com", "files.example.com.evil", false},
    {"files.example.com", "example.com", false},
    {"*.example.com", "files.example.com", true},
    {"*.Example.com", "FILES.example.COM", true},
    {"*.example.com", "a-b.example.com", true},
    {"*.example.com", "xn--bcher-kva.example.com", true},  // a whole label stands for IDNA too
    {"*.example.com", "example.com", false},               // one label, never none
    {"*.example.com", "a.b.example.com", false},           // never two
    {"*.example.com", "a_b.example.com", false},           // letters, digits and hyphens only
    {"*.example.com", "*.example.com", true},              // a literal '*'
    {"*.com", "example.com", false},                       // two labels at least after it
    {"*.*.com", "a.b.com", false},
    {"f*.example.com", "files.example.com", false},  // never part of a label
    {"*s.example.com", "files.example.com", false},
    {"fil*es.example.com", "files.example.com", false},
    {"*.-example.com", "a.-example.com", false},  // no label starts or ends with '-'
    {"*.example-.com", "a.example-.com", false},
    {"*.example.com.", "a.example.com", false},
    {"*..example.com", "a..example.com", false},
    {"*.exa_mple.com", "a.exa_mple.com", false},
    {"exa_mple.com", "exa_mple.com", true},  // a plain name compares as it is
    {"files.example.com ", "files.example.com", false},
    {"", "files.example.com", false},
    {std::string_view("files.example.com\0", 18), "files.example.com", false},
    {"fil\xc3\xa9s.example.com", "files.example.com", false},
    {"127.0.0.1", "127.0.0.1", true},  // a DNS name that reads as an address is a name
};

struct HostAddressCase {
    std::vector<std::uint8_t> address;  // an IP alternative name's bytes
    std::uint32_t expected;             // host order
    bool matches;
};

inline const std::vector<HostAddressCase> HOST_ADDRESS_CASES = {
    {{127, 4, 0, 1}, 0x7f040001, true},
    {{127, 4, 0, 1}, 0x7f040002, false},
    {{1, 0, 4, 127}, 0x7f040001, false},  // the order of the bytes counts
    {{127, 4, 0}, 0x7f040001, false},
    {{127, 4, 0, 1, 0}, 0x7f040001, false},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 4, 0, 1}, 0x7f040001, false},  // IPv6
    {{}, 0x7f040001, false},
};

}  // namespace testing_support

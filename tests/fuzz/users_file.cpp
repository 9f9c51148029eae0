// The users file as an administrator or a broken editor may leave it:
// parsed, then written back and read again to the same entries.
#include <cstdint>
#include <string>
#include <string_view>

#include "servers/vxt-server/users_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vxt_server;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Users users = parse_users(text);
    int previous = 0;
    for (const UsersFault& fault : users.faults) {
        FUZZ_CHECK(fault.line > previous && !fault.reason.empty());
        previous = fault.line;
    }
    for (const UserEntry& entry : users.entries) {
        FUZZ_CHECK(valid_user_name(entry.name) && valid_user_directory(entry.directory));
        FUZZ_CHECK(entry.hash.find_first_of(":\n") == std::string::npos);
        FUZZ_CHECK(find_user(users, entry.name) == &entry);
    }
    const Users again = parse_users(format_users(users.entries));
    FUZZ_CHECK(again.faults.empty() && again.entries == users.entries);
    return 0;
}

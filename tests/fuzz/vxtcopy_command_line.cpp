// The vxtcopy command line and its vxt:// URL: two words, as typed.
#include <algorithm>
#include <cstdint>
#include <string>

#include "commands/vxtcopy/url.h"
#include "core/common/path_text.h"
#include "core/vxt/credentials.h"
#include "core/vxt/vxt_req.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The text and its zero fit the field, and nothing lies beyond the zero.
void check_field(const vxt::VXT_REQ& record, std::size_t offset, std::size_t width) {
    // With the last byte known to be zero, the search below always finds one inside the field.
    FUZZ_CHECK(record.bytes[offset + width - 1] == 0);
    const auto* start = record.bytes.data() + offset;
    const auto* zero = std::find(start, start + width, 0);
    FUZZ_CHECK(std::all_of(zero, start + width, [](std::uint8_t b) { return b == 0; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The list holds one or two words, so the first is always there. Anything after a second zero
    // byte is ignored.
    const auto args = fuzz_support::words({data, size}, 2);
    const std::string first = args[0];
    const std::string second = args.size() > 1 ? args[1] : "";
    const vxtcopy::CommandLine line = vxtcopy::parse_command_line(first, second);
    // Without a URL there is no password to hide and nothing to send, so the checks below do not
    // apply.
    if (line.error == vxtcopy::CommandLineError::no_vxt_url) {
        return 0;
    }
    const vxtcopy::VxtUrl& url = line.url;
    const bool download = line.direction == vxtcopy::Direction::download;
    if (line.error == vxtcopy::CommandLineError::none) {
        FUZZ_CHECK(!url.user.empty());
        FUZZ_CHECK(url.password.size() <= vxtcopy::MAX_URL);
        FUZZ_CHECK(url.host.size() <= vxtcopy::MAX_URL);
        FUZZ_CHECK(url.remote_path.size() <= vxtcopy::MAX_URL);
        FUZZ_CHECK(line.local_name.size() <= common::MAX_PATH_LENGTH);
        FUZZ_CHECK(line.local_name.find('/') == std::string::npos);

        // As the request carries them: cut to their fields, never past them.
        vxt::VXT_REQ record;
        // The URL's parts may be longer than the fields they go into, so these calls have to cut
        // them. All four are set before any check, so a write that ran over into a neighbouring
        // field could show up there.
        wire::set(record, vxt::field::remote_path, url.remote_path);
        wire::set(record, vxt::field::user, url.user);
        wire::set(record, vxt::field::local_path, line.local_name);
        vxt::encode_credentials(url.user, url.password, record);
        check_field(record, vxt::field::remote_path.field.offset, vxt::PATH_WIDTH);
        check_field(record, vxt::field::user.field.offset, vxt::USER_WIDTH);
        check_field(record, vxt::field::local_path.field.offset, vxt::PATH_WIDTH);
        check_field(record, vxt::field::credentials.field.offset, vxt::CREDENTIALS_WIDTH);
    }

    // Hiding the password changes its characters, in place, and nothing else.
    std::string hidden = download ? first : second;
    // The URL is the first word for a download and the second for an upload. A copy is kept
    // because hide_password writes over the characters it is given.
    const std::string original = hidden;
    vxtcopy::hide_password(hidden.data());
    FUZZ_CHECK(hidden.size() == original.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < hidden.size(); ++i) {
        if (hidden[i] != original[i]) {
            // This holds for command lines with an error too: whatever is changed may only become
            // a star.
            FUZZ_CHECK(hidden[i] == '*');
            ++changed;
        }
    }
    // A star already in the password does not show as a change, so it is left out of the count:
    // "a*b" has three characters but only two changes.
    const std::size_t starred =
        url.password.size() - std::count(url.password.begin(), url.password.end(), '*');
    // The exact count is required only of a command line without errors, as otherwise the parsed
    // password need not match the one hidden in the text.
    FUZZ_CHECK(line.error != vxtcopy::CommandLineError::none || changed == starred);
    return 0;
}

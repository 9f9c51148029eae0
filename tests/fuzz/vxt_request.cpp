// The VXT request record as the server reads it, and its path as the server
// takes it: the whole record or none, never a byte behind it, and a path
// kept only when it stays beneath the root.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/server/request_path.h"
#include "core/server/vxt_service.h"
#include "core/vxt/vxt_req.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> sent(data, std::min(size, fuzz_support::ANSWER_LIMIT));
    fuzz_support::Requested requested = fuzz_support::requested_socket(sent);

    const std::optional<vxt::VXT_REQ> request = server::read_vxt_request(requested.connection);
    if (sent.size() < vxt::VXT_REQ_SIZE) {
        FUZZ_CHECK(!request);
        return 0;
    }
    FUZZ_CHECK(request.has_value());
    FUZZ_CHECK(std::equal(request->bytes.begin(), request->bytes.end(), sent.begin()));
    FUZZ_CHECK(fuzz_support::unread_bytes(requested.connection) == sent.size() - vxt::VXT_REQ_SIZE);

    const std::string text(wire::get(*request, vxt::field::remote_path));
    const server::RequestPath path = server::check_request_path(text);
    if (path.refused) {
        return 0;
    }
    const std::string& relative = path.relative;
    FUZZ_CHECK(relative.size() == text.size());
    FUZZ_CHECK(relative.find('\\') == std::string::npos);
    FUZZ_CHECK(relative.front() != '/' && (relative.size() < 2 || relative[1] != ':'));
    FUZZ_CHECK(("/" + relative + "/").find("/../") == std::string::npos);
    FUZZ_CHECK(!path.name.empty() && path.name != "." && path.name.find('/') == std::string::npos);
    FUZZ_CHECK((path.directory.empty() ? path.name : path.directory + "/" + path.name) == relative);
    FUZZ_CHECK(path.name_too_long == (path.name.size() > 255));
    return 0;
}

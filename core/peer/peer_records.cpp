#include "core/peer/peer_records.h"

#include <string>

#include "core/peer/identity.h"
#include "core/wire/wire.h"

namespace peer {

void clear(PeerRequest& request) {
    request.bytes.fill(0);
}

void set_user_name_field(PeerRequest& request, std::string_view value) {
    // The cut comes before the trim, so leading blanks count toward the 20: two blanks and 20
    // letters leave 18 letters.
    std::string name(value.substr(0, USER_NAME_LENGTH));
    trim_text(name);
    wire::set(request, request::user_name, name);
}

std::span<const wire::Field> request_layout(std::span<const std::uint8_t> bytes) {
    // The type takes two bytes, so a shorter span has to be turned away before wire::get reads it.
    if (bytes.size() < request::type.field.width) {
        return UNKNOWN_REQUEST_LAYOUT;
    }
    switch (wire::get(bytes, request::type)) {
        case PEER_FILE:
            return file_offer::LAYOUT;
        case PEER_STATUS_QUERY:
            return status_query::LAYOUT;
        case PEER_MESSAGE:
            return message::LAYOUT;
        default:
            return UNKNOWN_REQUEST_LAYOUT;
    }
}

}  // namespace peer

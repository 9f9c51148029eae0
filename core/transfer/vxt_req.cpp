/*
 * Empties a request record and prepares its bytes for the trace, as described fields or as a
 * masked copy. Both trace functions take a span, not a record, so a partly moved record can be
 * shown, and both name the credentials field to the wire helpers.
 */
#include "core/transfer/vxt_req.h"

#include "core/common/record_text.h"

namespace vxt {

void clear(VXT_REQ& record) {
    record.bytes.fill(0);
}

namespace {

// Returns a remark to follow a field's value, with its own leading space for commands and
// statuses, or an empty text. Fields are told apart by offset, which works because no two of them
// start at the same byte.
std::string explain(const wire::Field& field, std::uint32_t value) {
    if (field.offset == field::command.field.offset) {
        switch (value) {
            case DOWNLOAD_REQUEST:
                return " (DOWNLOAD_REQUEST)";
            case UPLOAD_REQUEST:
                return " (UPLOAD_REQUEST)";
            case SERVER_REQUEST:
                return " (SERVER_REQUEST)";
            case SESSION_QUERY_REQUEST:
                return " (SESSION_QUERY_REQUEST)";
            default:
                return "";
        }
    }
    if (field.offset == field::status.field.offset) {
        switch (value) {
            case STATUS_ACCEPTED:
                return " (accepted)";
            case STATUS_NOT_SUPPORTED:
                return " (not supported)";
            case ERROR_UNAUTHORIZED_ACCESS:
                return " (ERROR_UNAUTHORIZED_ACCESS)";
            default:
                return "";
        }
    }
    if (field.offset == field::file_date.field.offset) {
        return wire::packed_date_meaning(value);
    }
    if (field.offset == field::file_time.field.offset) {
        return wire::packed_time_meaning(value);
    }
    return "";
}

}  // namespace

std::vector<std::string> describe_record(std::span<const std::uint8_t> bytes) {
    return wire::describe(bytes, VXT_REQ_LAYOUT, explain, &field::credentials.field);
}

std::vector<std::uint8_t> masked_record(std::span<const std::uint8_t> bytes) {
    return wire::masked(bytes, field::credentials.field);
}

}  // namespace vxt

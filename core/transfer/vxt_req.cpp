#include "core/transfer/vxt_req.h"

#include "core/common/wire.h"

namespace vxt {

void clear(VXT_REQ& record) {
    record.bytes.fill(0);
}

void set_command(VXT_REQ& record, std::uint16_t value) {
    wire::put_u16(record.bytes, COMMAND_OFFSET, value);
}
void set_remote_path(VXT_REQ& record, std::string_view path) {
    wire::put_text(record.bytes, REMOTE_PATH_OFFSET, PATH_WIDTH, path);
}
void set_local_path(VXT_REQ& record, std::string_view path) {
    wire::put_text(record.bytes, LOCAL_PATH_OFFSET, PATH_WIDTH, path);
}
void set_data_size(VXT_REQ& record, std::uint32_t size) {
    wire::put_u32(record.bytes, DATA_SIZE_OFFSET, size);
}
void set_file_date(VXT_REQ& record, std::uint16_t date) {
    wire::put_u16(record.bytes, FILE_DATE_OFFSET, date);
}
void set_file_time(VXT_REQ& record, std::uint16_t time) {
    wire::put_u16(record.bytes, FILE_TIME_OFFSET, time);
}
void set_program(VXT_REQ& record, std::string_view name) {
    wire::put_text(record.bytes, PROGRAM_OFFSET, PROGRAM_WIDTH, name);
}
void set_client_host(VXT_REQ& record, std::string_view host) {
    wire::put_text(record.bytes, CLIENT_HOST_OFFSET, CLIENT_HOST_WIDTH, host);
}
void set_client_ip(VXT_REQ& record, std::string_view address) {
    wire::put_text(record.bytes, CLIENT_IP_OFFSET, CLIENT_IP_WIDTH, address);
}
void set_user(VXT_REQ& record, std::string_view name) {
    wire::put_text(record.bytes, USER_OFFSET, USER_WIDTH, name);
}
void set_credentials(VXT_REQ& record, std::string_view encoded) {
    wire::put_text(record.bytes, CREDENTIALS_OFFSET, CREDENTIALS_WIDTH, encoded);
}
void set_status(VXT_REQ& record, std::uint16_t value) {
    wire::put_u16(record.bytes, STATUS_OFFSET, value);
}
void set_request_flag(VXT_REQ& record, std::uint8_t flag) {
    wire::put_u8(record.bytes, REQUEST_FLAG_OFFSET, flag);
}

std::uint16_t command(const VXT_REQ& record) {
    return wire::get_u16(record.bytes, COMMAND_OFFSET);
}
std::string_view remote_path(const VXT_REQ& record) {
    return wire::get_text(record.bytes, REMOTE_PATH_OFFSET, PATH_WIDTH);
}
std::string_view local_path(const VXT_REQ& record) {
    return wire::get_text(record.bytes, LOCAL_PATH_OFFSET, PATH_WIDTH);
}
std::uint32_t data_size(const VXT_REQ& record) {
    return wire::get_u32(record.bytes, DATA_SIZE_OFFSET);
}
std::uint16_t file_date(const VXT_REQ& record) {
    return wire::get_u16(record.bytes, FILE_DATE_OFFSET);
}
std::uint16_t file_time(const VXT_REQ& record) {
    return wire::get_u16(record.bytes, FILE_TIME_OFFSET);
}
std::string_view program(const VXT_REQ& record) {
    return wire::get_text(record.bytes, PROGRAM_OFFSET, PROGRAM_WIDTH);
}
std::string_view client_host(const VXT_REQ& record) {
    return wire::get_text(record.bytes, CLIENT_HOST_OFFSET, CLIENT_HOST_WIDTH);
}
std::string_view client_ip(const VXT_REQ& record) {
    return wire::get_text(record.bytes, CLIENT_IP_OFFSET, CLIENT_IP_WIDTH);
}
std::string_view user(const VXT_REQ& record) {
    return wire::get_text(record.bytes, USER_OFFSET, USER_WIDTH);
}
std::string_view credentials(const VXT_REQ& record) {
    return wire::get_text(record.bytes, CREDENTIALS_OFFSET, CREDENTIALS_WIDTH);
}
std::uint16_t status(const VXT_REQ& record) {
    return wire::get_u16(record.bytes, STATUS_OFFSET);
}

}  // namespace vxt

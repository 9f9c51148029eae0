#include "commands/vxtcopy/transfer_request.h"

#include "core/transfer/credentials.h"

namespace vxtcopy {

void fill_transfer_request(vxt::VXT_REQ& record, std::uint16_t command,
                           std::string_view remote_path, std::string_view user,
                           std::string_view password, const vxt::Session& session) {
    vxt::set_command(record, command);
    vxt::encode_credentials(user, password, record);
    vxt::set_program(record, "vxtcopy");
    vxt::set_user(record, user);
    vxt::set_client_host(record, session.local_host_name);
    vxt::set_client_ip(record, session.local_address_text);
    vxt::set_remote_path(record, remote_path);
}

}  // namespace vxtcopy

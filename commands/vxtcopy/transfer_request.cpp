#include "commands/vxtcopy/transfer_request.h"

#include "core/vxt/credentials.h"

namespace vxtcopy {

void fill_transfer_request(vxt::VXT_REQ& record, std::uint16_t command, const VxtUrl& url,
                           const vxt::Session& session) {
    wire::set(record, vxt::field::command, command);
    vxt::encode_credentials(url.user, url.password, record);
    wire::set(record, vxt::field::program, "vxtcopy");
    wire::set(record, vxt::field::user, url.user);
    wire::set(record, vxt::field::client_host, session.local_host_name);
    wire::set(record, vxt::field::client_ip, session.local_address_text);
    wire::set(record, vxt::field::remote_path, url.remote_path);
}

}  // namespace vxtcopy

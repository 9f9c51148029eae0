#include "servers/vxt-server/check_command.h"

#include "platform/tls_server.h"
#include "servers/vxt-server/server_files.h"

namespace vxt_server {

CheckOutcome check_server_files(std::string_view config_path) {
    ServerFiles files = load_server_files(config_path);
    std::vector<std::string> errors = std::move(files.errors);
    // The certificate and key loaded as a start loads them: a key that is
    // not the certificate's, or a chain too weak for the settings, shows here.
    if (errors.empty() && !files.tls.cert_pem.empty()) {
        const platform::TlsServerSetup setup =
            platform::load_tls_server({files.tls.cert_pem, files.tls.key_pem, {}});
        if (!setup.context.valid()) {
            errors.push_back(files.settings.tls_cert + ": " + setup.error);
        }
    }
    CheckOutcome outcome;
    outcome.status = errors.empty() ? 0 : 1;
    for (std::string& error : errors) {
        outcome.lines.push_back("vxt-server: " + std::move(error));
    }
    return outcome;
}

}  // namespace vxt_server

#include "core/transfer/session.h"

#include <cstdio>
#include <span>

#include "core/common/dotted.h"
#include "core/transfer/console.h"
#include "platform/full_io.h"

namespace vxt {
platform::Ipv4Address local_host_identity(std::string& name) {
    name = "???";
    const platform::Ipv4Address id = platform::local_host_id();
    if (id == platform::UNKNOWN_ADDRESS) {
        return id;
    }
    if (auto official = platform::official_host_name(id)) {
        name = official->substr(0, CLIENT_HOST_WIDTH - 1);
    }
    return id;
}

std::string address_text(platform::Ipv4Address address) {
    return dotted_text(address);
}

std::uint16_t vxt_connect(std::string_view server, int port, HangHint hint, Session& session) {
    const platform::Ipv4Address id = local_host_identity(session.local_host_name);
    session.local_address_text = address_text(id);

    platform::Socket socket = platform::create_stream_socket();
    if (!socket.valid()) {
        print_line("Cannot get socket!");
        return RC_NO_SOCKET;
    }

    const std::string server_name(server);
    platform::Ipv4Address address;
    if (scans_as_dotted_address(server_name)) {
        address = platform::dotted_to_address(server_name.c_str());
    } else {
        print_resolving(server_name);
        const auto found = platform::resolve_host_name(server_name);
        if (!found) {
            print_formatted("Unknown host %s", server_name.c_str());
            return RC_UNKNOWN_HOST;
        }
        address = *found;
    }

    print_formatted(hint == HangHint::ctrl_c ? "Connecting to %s...(^C if hang)"
                                             : "Connecting to %s...(^Break then Esc if hang)",
                    server_name.c_str());
    if (platform::connect_socket(socket, address, static_cast<std::uint16_t>(port)) < 0) {
        print_formatted("Cannot connect to server: %s", socket_error_text(platform::sock_errno()));
        return RC_CONNECT_FAILED;
    }
    session.socket = std::move(socket);
    return RC_OK;
}

std::uint16_t vxt_send_request(const platform::Socket& socket, VXT_REQ& record,
                               ExchangeStyle style) {
    const bool numbers_and_kept = style == ExchangeStyle::error_numbers_request_kept;
    set_request_flag(record, 1);

    const platform::IoResult sent = platform::send_all(socket, record.bytes);
    if (sent.end == platform::IoEnd::closed) {
        print_line("vxt: send error, connection closed by peer.");
        return RC_SEND_FAILED;
    }
    if (sent.end == platform::IoEnd::failed) {
        if (numbers_and_kept) {
            std::printf("vxt: send error rc=%d\n", platform::socket_system_errno());
        } else {
            print_formatted("vxt: send error (%s)", socket_error_text(platform::sock_errno()));
        }
        return RC_SEND_FAILED;
    }

    if (!numbers_and_kept) {
        clear(record);
    }
    // Exactly one record: the payload behind it stays for the payload step.
    const platform::IoResult received = platform::receive_exact(socket, record.bytes);
    if (received.end != platform::IoEnd::complete) {
        if (numbers_and_kept) {
            std::printf("vxt: receive error rc=%d, nbrcv=%ld\n", platform::socket_system_errno(),
                        received.last);
        } else {
            print_formatted("vxt: receive error (%d), nbrcv=%ld totalrcv=%zu sizeof(VXT_REQ)=%zu",
                            platform::sock_errno(), received.last, received.count, VXT_REQ_SIZE);
        }
        return RC_RECEIVE_FAILED;
    }
    return status(record);
}

std::uint16_t report_payload_receive_error(long received, std::uint32_t received_total,
                                           std::uint32_t expected) {
    if (received == 0) {
        print_formatted("vxt: receive error, connection closed by peer.");
    }
    print_formatted("vxt: receive error (%s) data received/expected: %u/%u bytes",
                    socket_error_text(platform::sock_errno()), received_total, expected);
    return RC_RECEIVE_FAILED;
}

}  // namespace vxt

// The rules of a server certificate's checks that depend on no system: its
// DER read where the verifier leaves it to the caller (the public key info,
// a name's RFC 4514 text), the name and address match with its wildcard
// rule, the signatures too weak to trust, and a key pin's text. The Windows
// client judges by them; on POSIX, OpenSSL judges the names and the unit
// tests and a fuzz target hold these rules to its verdicts.
// Pure functions: nothing here fails but by its return value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "platform/tls_client.h"

namespace platform {

// One DER element: its tag, and where its content starts and how long it is.
struct DerElement {
    std::uint8_t tag = 0;
    std::size_t header = 0;
    std::size_t length = 0;
    std::size_t size() const { return header + length; }
};

// The element bytes start with; none when it does not fit in them or its
// length takes more than four bytes.
std::optional<DerElement> read_der(std::span<const std::uint8_t> bytes);

// A certificate's encoded public key info, exactly as it was signed, inside
// its DER encoding; none when the encoding is not a certificate's.
std::optional<std::span<const std::uint8_t>> public_key_info(
    std::span<const std::uint8_t> certificate);

// A dotted object identifier from its DER content; empty when malformed.
std::string object_id_text(std::span<const std::uint8_t> content);

// The short name an attribute type is written with in RFC 4514 text, or the
// dotted object identifier itself when it has none.
std::string attribute_name(std::string_view object_id);

// A value escaped as RFC 4514 asks: the special characters, a leading '#'
// or space, a trailing space, and control characters in hex.
std::string escaped_value(std::string_view value);

// A DER distinguished name in RFC 4514 form: every attribute from the last
// to the first, ',' between RDNs, '+' inside one; a character string in
// UTF-8, anything else as '#' and its encoding in hex. Empty when malformed.
std::string name_text(std::span<const std::uint8_t> name);

// Whether a certificate's DNS name is a wildcard that may stand for one
// whole first label: "*." then at least two labels of letters, digits and
// inner hyphens.
bool valid_wildcard(std::string_view pattern);

// A certificate's DNS name (its bytes) against the name expected: the same
// name ignoring ASCII case, or a valid wildcard whose first label stands
// for one label of letters, digits and hyphens (or a literal '*'). A name
// with a byte outside printable ASCII never matches.
bool host_name_matches(std::string_view pattern, std::string_view name);

// A certificate's IP address (its bytes: 4, or 16 for IPv6) against the
// IPv4 address expected.
bool host_address_matches(std::span<const std::uint8_t> address, Ipv4Address expected);

// Whether a signature algorithm's digest is too weak to trust a
// certificate by: MD2, MD4, MD5 and SHA-1, in every spelling.
bool weak_signature(std::string_view object_id);

// A pin as the trace and the configuration write it: "sha256//" and the
// padded Base64 of its 32 bytes.
std::string pin_text(const KeyPin& pin);

// A pin's text in that one spelling; none for any other.
std::optional<KeyPin> read_pin_text(std::string_view text);

}  // namespace platform

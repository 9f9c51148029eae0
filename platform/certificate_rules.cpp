/*
 * Takes apart the DER of a certificate far enough to judge it, and compares names, addresses,
 * signature algorithms and key pins with what is expected. read_der is the base: it describes the
 * element at the front of a span, and public_key_info and name_text go down into it by its header
 * and length, or step over it by size(). name_text builds its text through object_id_text,
 * attribute_name, attribute_value and escaped_value. The matching and pin functions work on values
 * already taken out, and no state is shared.
 */
#include "platform/certificate_rules.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/base64.h"

namespace platform {
namespace {

// The lead byte carries the marker of the sequence's length and each following byte six bits of
// the code: 0xe9 gives 0xc0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::string& text, std::uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xc0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xe0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | (code >> 18 & 0x07));
        text += static_cast<char>(0x80 | (code >> 12 & 0x3f));
        text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    }
}

void append_hex(std::string& text, std::uint8_t byte) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0x0f];
}

// The bytes 04 01 FF become "#0401FF".
std::string hex_dump(std::span<const std::uint8_t> bytes) {
    std::string text = "#";
    for (const std::uint8_t byte : bytes) {
        append_hex(text, byte);
    }
    return text;
}

// A value as text: a character string in UTF-8, escaped; anything else, or
// any value of a type without a name, as '#' and its encoding in hex.
std::string attribute_value(std::span<const std::uint8_t> encoded, const DerElement& value,
                            bool named) {
    // value must have been read from the start of encoded: read_der has then checked that header
    // and length fit, so this subspan cannot run past the end.
    const std::span<const std::uint8_t> content = encoded.subspan(value.header, value.length);
    std::string text;
    constexpr std::uint8_t UTF8_STRING = 0x0c, NUMERIC_STRING = 0x12, PRINTABLE_STRING = 0x13,
                           TELETEX_STRING = 0x14, IA5_STRING = 0x16, VISIBLE_STRING = 0x1a,
                           UNIVERSAL_STRING = 0x1c, BMP_STRING = 0x1e;
    // A type without a name switches on 0, which no case takes, so its value goes to the hex form
    // whatever its tag.
    switch (named ? value.tag : 0) {
        case UTF8_STRING:
            text.assign(content.begin(), content.end());
            break;
        case NUMERIC_STRING:
        case PRINTABLE_STRING:
        case TELETEX_STRING:
        case IA5_STRING:
        case VISIBLE_STRING:
            // One byte a character, read as Latin-1.
            for (const std::uint8_t byte : content) {
                append_utf8(text, byte);
            }
            break;
        case BMP_STRING:
            for (std::size_t at = 0; at + 1 < content.size(); at += 2) {
                // Two bytes a character, the high one first: 20 AC is code 0x20ac, written as E2
                // 82 AC.
                append_utf8(text, static_cast<std::uint32_t>(content[at] << 8 | content[at + 1]));
            }
            break;
        case UNIVERSAL_STRING:
            for (std::size_t at = 0; at + 3 < content.size(); at += 4) {
                // Widened before the shift, since a byte promotes to int and one of 0x80 or more
                // shifted by 24 would land in the sign bit.
                append_utf8(text, static_cast<std::uint32_t>(content[at]) << 24 |
                                      static_cast<std::uint32_t>(content[at + 1]) << 16 |
                                      static_cast<std::uint32_t>(content[at + 2]) << 8 |
                                      content[at + 3]);
            }
            break;
        default:
            // The dump takes the tag and length bytes along with the content. It returns past
            // escaped_value, which would put a backslash before the leading '#'.
            return hex_dump(encoded.first(value.size()));
    }
    return escaped_value(text);
}

// Folds only A to Z, so the result does not depend on the locale. The sizes are compared first
// because std::equal is given no end for right.
bool same_text_ignoring_case(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(a) == lower(b);
           });
}

// The dot is left out on purpose of this set: that is what keeps a wildcard from covering more
// than one label.
bool host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::optional<DerElement> read_der(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    // Starts as the short form, where the second byte is the length itself and the header is two
    // bytes.
    DerElement element{bytes[0], 2, bytes[1]};
    // With the high bit set, the low seven bits count the length bytes that follow: 30 82 01 0A
    // has two, so the length is 0x010a, 266, and the header 4 bytes.
    if ((bytes[1] & 0x80) != 0) {
        const std::size_t count = bytes[1] & 0x7f;
        // A count of 0 is BER's indefinite length, which DER does not allow.
        if (count == 0 || count > 4 || bytes.size() < 2 + count) {
            return std::nullopt;
        }
        element.length = 0;
        for (std::size_t index = 0; index < count; ++index) {
            element.length = element.length << 8 | bytes[2 + index];
        }
        element.header += count;
    }
    // The header is known to fit by now, so the subtraction cannot wrap; adding header and length
    // instead could overflow where size_t has 32 bits.
    if (element.length > bytes.size() - element.header) {
        return std::nullopt;
    }
    return element;
}

// The seventh field of the to-be-signed part, or the sixth when the
// version is left out.
std::optional<std::span<const std::uint8_t>> public_key_info(
    std::span<const std::uint8_t> certificate) {
    std::span<const std::uint8_t> bytes = certificate;
    const std::optional<DerElement> whole = read_der(bytes);
    if (!whole || whole->tag != 0x30) {
        return std::nullopt;
    }
    bytes = bytes.subspan(whole->header, whole->length);
    const std::optional<DerElement> signed_part = read_der(bytes);
    if (!signed_part || signed_part->tag != 0x30) {
        return std::nullopt;
    }
    bytes = bytes.subspan(signed_part->header, signed_part->length);
    constexpr std::uint8_t VERSION_TAG = 0xa0;
    // serial number, signature algorithm, issuer, validity, subject
    int before_key = 5;
    while (!bytes.empty()) {
        const std::optional<DerElement> field = read_der(bytes);
        if (!field) {
            return std::nullopt;
        }
        // The version is passed over without lowering before_key, so the same count finds the key
        // with or without it.
        if (field->tag == VERSION_TAG) {
            bytes = bytes.subspan(field->size());
            continue;
        }
        if (before_key == 0) {
            // Keeps the element's own header, and is a view into the caller's certificate, which
            // must outlive it.
            return field->tag == 0x30 ? std::optional(bytes.first(field->size())) : std::nullopt;
        }
        --before_key;
        bytes = bytes.subspan(field->size());
    }
    return std::nullopt;
}

// Each number is in base 128, with the high bit set on all its bytes but the last. 2A 86 48 reads
// as 42, giving "1.2", then 6 * 128 + 72, giving "1.2.840".
std::string object_id_text(std::span<const std::uint8_t> content) {
    std::string text;
    std::uint64_t value = 0;
    bool first = true;
    for (std::size_t at = 0; at < content.size(); ++at) {
        // Tested before the shift, which would otherwise drop the top bits and print a different
        // identifier.
        if (value > (UINT64_MAX >> 7)) {
            return {};
        }
        value = value << 7 | (content[at] & 0x7f);
        if ((content[at] & 0x80) != 0) {
            continue;
        }
        if (first) {
            // The first number packs two arcs as 40 * first + second. Under first arcs 0 and 1 the
            // second stays below 40, so anything from 80 up belongs to 2: 0x55 is 85, giving
            // "2.5".
            const std::uint64_t head = value < 80 ? value / 40 : 2;
            text += std::to_string(head);
            value -= head * 40;
            first = false;
        }
        text += '.';
        text += std::to_string(value);
        value = 0;
    }
    // A last byte with its high bit set leaves a number unfinished, so the text gathered so far is
    // dropped.
    return (content.empty() || (content.back() & 0x80) != 0) ? std::string() : text;
}

std::string attribute_name(std::string_view object_id) {
    struct Known {
        std::string_view object_id;
        std::string_view name;
    };
    static constexpr Known KNOWN[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.4", "SN"},
        {"2.5.4.5", "serialNumber"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "ST"},
        {"2.5.4.9", "street"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"2.5.4.12", "title"},
        {"2.5.4.17", "postalCode"},
        {"2.5.4.42", "GN"},
        {"2.5.4.43", "initials"},
        {"2.5.4.46", "dnQualifier"},
        {"2.5.4.65", "pseudonym"},
        {"2.5.4.97", "organizationIdentifier"},
        {"0.9.2342.19200300.100.1.1", "UID"},
        {"0.9.2342.19200300.100.1.25", "DC"},
        {"1.2.840.113549.1.9.1", "emailAddress"},
    };
    for (const Known& known : KNOWN) {
        if (known.object_id == object_id) {
            return std::string(known.name);
        }
    }
    // Giving the identifier back unchanged is a signal too: name_text compares the two to choose
    // between text and hex for the value.
    return std::string(object_id);
}

std::string escaped_value(std::string_view value) {
    std::string text;
    for (std::size_t at = 0; at < value.size(); ++at) {
        // Unsigned, or the bytes of a UTF-8 sequence could be negative and pass for control
        // characters below.
        const auto c = static_cast<unsigned char>(value[at]);
        const bool special =
            std::string_view(",+\"\\<>;").find(static_cast<char>(c)) != std::string_view::npos;
        // A value that is a single space is both first and last, and still gets one backslash.
        const bool at_edge =
            (at == 0 && (c == '#' || c == ' ')) || (at + 1 == value.size() && c == ' ');
        if (c < 0x20 || c == 0x7f) {
            text += '\\';
            // A newline becomes \0A; the raw byte itself is not added.
            append_hex(text, c);
            continue;
        }
        if (special || at_edge) {
            text += '\\';
        }
        text += static_cast<char>(c);
    }
    return text;
}

std::string name_text(std::span<const std::uint8_t> name) {
    struct Attribute {
        // The index of the set the attribute came from, kept so that the join at the end can tell
        // '+' from ','.
        std::size_t rdn;
        std::string text;
    };
    std::vector<Attribute> attributes;
    const std::span<const std::uint8_t> bytes = name;
    const std::optional<DerElement> whole = read_der(bytes);
    if (!whole || whole->tag != 0x30) {
        return {};
    }
    std::span<const std::uint8_t> rdns = bytes.subspan(whole->header, whole->length);
    for (std::size_t rdn = 0; !rdns.empty(); ++rdn) {
        const std::optional<DerElement> set = read_der(rdns);
        if (!set || set->tag != 0x31) {
            return {};
        }
        std::span<const std::uint8_t> members = rdns.subspan(set->header, set->length);
        rdns = rdns.subspan(set->size());
        while (!members.empty()) {
            const std::optional<DerElement> pair = read_der(members);
            if (!pair || pair->tag != 0x30) {
                return {};
            }
            std::span<const std::uint8_t> inside = members.subspan(pair->header, pair->length);
            members = members.subspan(pair->size());
            const std::optional<DerElement> type = read_der(inside);
            if (!type || type->tag != 0x06) {
                return {};
            }
            const std::string object_id =
                object_id_text(inside.subspan(type->header, type->length));
            // From here inside starts at the value, as attribute_value needs.
            inside = inside.subspan(type->size());
            const std::optional<DerElement> value = read_der(inside);
            if (object_id.empty() || !value) {
                return {};
            }
            const std::string type_name = attribute_name(object_id);
            attributes.push_back(
                {rdn, type_name + "=" + attribute_value(inside, *value, type_name != object_id)});
        }
    }
    // A well-formed name with no attributes ends as empty text too, the same result as a malformed
    // one.
    std::string text;
    for (auto at = attributes.rbegin(); at != attributes.rend(); ++at) {
        if (at != attributes.rbegin()) {
            // at runs backwards, so at - 1 is the attribute just written. The sets {C=US} and
            // {O=A, CN=b} give "CN=b+O=A,C=US".
            text += (at - 1)->rdn == at->rdn ? '+' : ',';
        }
        text += at->text;
    }
    return text;
}

// "*.example.com" leaves two labels and passes; "*.com" leaves one and does not.
bool valid_wildcard(std::string_view pattern) {
    if (!pattern.starts_with("*.")) {
        return false;
    }
    std::size_t labels = 0;
    std::string_view rest = pattern.substr(2);
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        // The empty test must come first, since front() and back() need a character. It also
        // refuses a trailing dot, which leaves an empty last label.
        if (label.empty() || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), host_character)) {
            return false;
        }
        ++labels;
        if (dot == std::string_view::npos) {
            break;
        }
        rest = rest.substr(dot + 1);
    }
    return labels >= 2;
}

bool host_name_matches(std::string_view pattern, std::string_view name) {
    // Never a name this check can compare.
    if (std::any_of(pattern.begin(), pattern.end(), [](char c) {
            return static_cast<unsigned char>(c) > 0x7e || static_cast<unsigned char>(c) < 0x21;
        })) {
        return false;
    }
    // A pattern that is no valid wildcard is compared letter for letter, so "*.com" matches only
    // that same text.
    if (!valid_wildcard(pattern)) {
        return same_text_ignoring_case(pattern, name);
    }
    const std::string_view parent = pattern.substr(1);  // from the dot
    // A name no longer than the parent is refused, so the label below has at least one character;
    // all_of would accept an empty one.
    if (name.size() <= parent.size() ||
        !same_text_ignoring_case(name.substr(name.size() - parent.size()), parent)) {
        return false;
    }
    // For "*.example.com", the name "a.b.example.com" leaves "a.b", refused for its dot.
    const std::string_view label = name.substr(0, name.size() - parent.size());
    return label == "*" || std::all_of(label.begin(), label.end(), host_character);
}

bool host_address_matches(std::span<const std::uint8_t> address, Ipv4Address expected) {
    // Highest byte first, as a certificate stores it: 0x7f000001 becomes 7F 00 00 01.
    const std::uint8_t wanted[] = {
        static_cast<std::uint8_t>(expected >> 24), static_cast<std::uint8_t>(expected >> 16),
        static_cast<std::uint8_t>(expected >> 8), static_cast<std::uint8_t>(expected)};
    // With both ends given, std::equal compares the lengths as well, so a 16-byte address does not
    // match.
    return std::equal(address.begin(), address.end(), std::begin(wanted), std::end(wanted));
}

bool weak_signature(std::string_view object_id) {
    static constexpr std::string_view WEAK[] = {
        "1.2.840.113549.1.1.2",  // md2WithRSAEncryption
        "1.2.840.113549.1.1.3",  // md4WithRSAEncryption
        "1.2.840.113549.1.1.4",  // md5WithRSAEncryption
        "1.2.840.113549.1.1.5",  // sha1WithRSAEncryption
        "1.3.14.3.2.29",         // sha1WithRSASignature (OIW)
        "1.3.14.3.2.3",          // md5WithRSA (OIW)
        "1.2.840.10040.4.3",     // dsa-with-sha1
        "1.3.14.3.2.27",         // dsaWithSHA1 (OIW)
        "1.2.840.10045.4.1",     // ecdsa-with-SHA1
    };
    // An exact comparison: object_id must be in the dotted form that object_id_text writes.
    return std::find(std::begin(WEAK), std::end(WEAK), object_id) != std::end(WEAK);
}

std::string pin_text(const KeyPin& pin) {
    return "sha256//" + base64_encode(pin);
}

std::optional<KeyPin> read_pin_text(std::string_view text) {
    constexpr std::string_view PREFIX = "sha256//";
    if (!text.starts_with(PREFIX)) {
        return std::nullopt;
    }
    const std::optional<std::vector<std::uint8_t>> bytes =
        base64_decode(text.substr(PREFIX.size()));
    KeyPin pin{};
    // Valid Base64 may hold any number of bytes; the size must be checked before the copy into the
    // fixed array.
    if (!bytes || bytes->size() != pin.size()) {
        return std::nullopt;
    }
    std::copy(bytes->begin(), bytes->end(), pin.begin());
    return pin;
}

}  // namespace platform

#include "commands/vxtcopy/url.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "core/common/path_text.h"
#include "core/common/port_text.h"

namespace vxtcopy {

bool has_vxt_scheme(std::string_view text) {
    constexpr std::string_view scheme = "vxt://";
    if (text.size() < scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) {
            return false;
        }
    }
    return true;
}

std::optional<TextRange> password_range(std::string_view url) {
    const std::size_t scheme_length = std::min<std::size_t>(6, url.size());
    const std::string_view remainder = url.substr(scheme_length);
    const auto at = remainder.find('@');
    const auto colon = remainder.substr(0, at).find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos) {
        return std::nullopt;
    }
    return TextRange{scheme_length + colon + 1, at - colon - 1};
}

VxtUrl parse_vxt_url(std::string_view url) {
    VxtUrl parsed;
    const std::size_t scheme_length = std::min<std::size_t>(6, url.size());
    const std::string_view remainder = url.substr(scheme_length);

    if (const auto at = remainder.find('@'); at != std::string_view::npos) {
        parsed.user = remainder.substr(0, std::min(at, remainder.substr(0, at).find(':')));
        if (const auto password = password_range(url)) {
            parsed.password = url.substr(password->offset, password->length);
        }
    }

    const auto last_slash = remainder.rfind('/');
    parsed.default_local_name =
        last_slash == std::string_view::npos || last_slash + 1 == remainder.size()
            ? "index.htm"
            : std::string(remainder.substr(last_slash + 1));

    const auto first_slash = remainder.find('/');
    std::string_view authority = remainder.substr(0, first_slash);
    if (first_slash != std::string_view::npos) {
        parsed.remote_path = remainder.substr(first_slash + 1);
    }
    if (const auto at = authority.find('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    const auto colon = authority.find(':');
    parsed.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        parsed.port = common::port_number(authority.substr(colon + 1));
    }
    return parsed;
}

CommandLine parse_command_line(std::string_view first, std::string_view second) {
    CommandLine line;
    std::string_view url = first;
    std::string_view local = second;
    if (!has_vxt_scheme(url)) {
        url = second;
        local = first;
        line.direction = Direction::upload;
        if (!has_vxt_scheme(url)) {
            line.error = CommandLineError::no_vxt_url;
            return line;
        }
    }
    if (url.size() > MAX_URL) {
        line.error = CommandLineError::url_too_long;
        return line;
    }
    if (local.size() > common::MAX_PATH_LENGTH) {
        line.error = CommandLineError::local_path_too_long;
        return line;
    }
    if (url.find('\\') != std::string_view::npos) {
        line.error = CommandLineError::backslash_in_url;
        return line;
    }
    line.local_name = local;
    common::slashes_to_backslashes(line.local_name);
    line.url = parse_vxt_url(url);
    if (line.direction == Direction::download && line.local_name.empty()) {
        line.local_name = line.url.default_local_name;
    }
    if (line.url.user.empty()) {
        line.url.user = "anonymous";
    }
    return line;
}

void hide_password(char* url_argument) {
    if (const auto password = password_range(url_argument)) {
        std::fill_n(url_argument + password->offset, password->length, '*');
    }
}

void hide_passwords(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (has_vxt_scheme(argv[i])) {
            hide_password(argv[i]);
        }
    }
}

std::vector<std::string> words_for_trace(int argc, char** argv) {
    std::vector<std::string> words;
    words.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::string word(argv[i]);
        if (const auto password = has_vxt_scheme(word) ? password_range(word) : std::nullopt) {
            word.replace(password->offset, password->length, "***");
        }
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace vxtcopy

#include "commands/vxtcopy/command.h"

#include <cstdio>
#include "commands/vxtcopy/download.h"
#include "commands/vxtcopy/upload.h"
#include "commands/vxtcopy/url.h"
#include "core/common/banner.h"
#include "core/vxt/console.h"
#include "core/vxt/credentials.h"
#include "core/vxt/vxt_req.h"

namespace vxtcopy {
void print_usage() {
    common::print_banner("vxtcopy");
    std::printf("Download/Upload a file with VXT protocol.\n");
    std::printf("Usage:\n");
    std::printf("   vxtcopy <url>        <targetfile>\n");
    std::printf("or vxtcopy <sourcefile> <url>\n");
    std::printf(
        "  <url>: vxt://[<username>:[<password>]@]<hostname>[:<port>]/<directory>/<file>\n");
    std::printf("  <targetfile>: file to be downloaded\n");
    std::printf("  <sourcefile>: file to be uploaded\n");
    std::printf("Download examples:\n");
    std::printf("  vxtcopy vxt://fileserver.example.com/d:/pub/readme.txt c:\\tmp\\readme.txt\n");
    std::printf(
        "  vxtcopy vxt://fileserver.example.com/d:/pub/tools/os2/unzip.exe "
        "c:\\tools\\os2\\unzip.exe\n");
    std::printf(
        "  vxtcopy "
        "vxt://john:secret@fileserver.example.com//.../example.com/fs/projects/release/build/"
        "dist.zip c:\\tmp\\dist.zip\n");
    std::printf("Upload examples:\n");
    std::printf(
        "  vxtcopy c:\\tmp\\report.txt "
        "vxt://john:secret@fileserver.example.com/d:/incoming/report.txt\n");
    std::printf(
        "  vxtcopy c:\\tmp\\report.txt vxt://tarnserver.example.com/d:/incoming/report.txt\n");
}

bool report_command_line_error(vxtcopy::CommandLineError error) {
    switch (error) {
        case vxtcopy::CommandLineError::none:
            return false;
        case vxtcopy::CommandLineError::no_vxt_url:
            vxt::print_line("URL requires \"vxt://\" string");
            return true;
        case vxtcopy::CommandLineError::url_too_long:
            // The URL itself is never echoed: it may hold a password.
            vxt::print_line("vxtcopy: URL longer than 255 characters");
            return true;
        case vxtcopy::CommandLineError::local_path_too_long:
            vxt::print_line("vxtcopy: local path longer than 259 characters");
            return true;
        case vxtcopy::CommandLineError::backslash_in_url:
            vxt::print_line("vxtcopy: URL cannot contains backslash. Use slash (/) instead.");
            return true;
    }
    return true;
}

bool fits_request(const vxtcopy::VxtUrl& url) {
    if (url.user.size() >= vxt::USER_WIDTH) {
        vxt::print_line("vxtcopy: user name longer than 63 characters");
        return false;
    }
    if (!vxt::credentials_fit(url.user, url.password)) {
        vxt::print_line("vxtcopy: user name and password longer than 93 characters together");
        return false;
    }
    return true;
}

std::uint16_t transfer(const vxtcopy::CommandLine& line) {
    if (line.direction == vxtcopy::Direction::download) {
        return vxtcopy::vxt_download(line);
    }
    return vxtcopy::vxt_upload(line);
}

void print_result(std::uint16_t result) {
    if (result == vxt::ERROR_UNAUTHORIZED_ACCESS) {
        std::printf("vxtcopy rc=%d (ERROR_UNAUTHORIZED_ACCESS)\n", result);
    } else if (result != 0) {
        std::printf("vxtcopy rc=%d\n", result);
    }
}

}  // namespace vxtcopy

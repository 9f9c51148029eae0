// The server library's pure pieces: its statuses, a request's path, and the
// caller's decision, which refuses before anything beneath the root is opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/server/client_connection.h"
#include "core/server/journal.h"
#include "core/server/request_path.h"
#include "core/server/statuses.h"
#include "core/server/vxt_service.h"
#include "core/vxt/vxt_req.h"
#include "platform/directory.h"
#include "platform/full_io.h"
#include "platform/server_socket.h"
#include "tests/support/byte_table.h"
#include "tests/support/temp_dir.h"

namespace testing_support {
namespace {

// Each pair is looked up both ways, from reply to status and from status to row. As the sizes are
// equal and the eight statuses differ, finding them all means that STATUSES holds no further row;
// a new reply needs a row here too.
TEST(ServerStatuses, OneRowPerStatusInTheOrderOfItsReply) {
    const struct {
        server::Reply reply;
        std::uint16_t status;
    } expected[] = {
        {server::Reply::accepted, 0},       {server::Reply::not_supported, 1},
        {server::Reply::file_not_found, 2}, {server::Reply::path_not_found, 3},
        {server::Reply::access_denied, 5},  {server::Reply::name_too_long, 206},
        {server::Reply::unauthorized, 665}, {server::Reply::disk_full, 112},
    };
    ASSERT_EQ(std::size(server::STATUSES), std::size(expected));
    std::set<std::string_view> names;
    for (const auto& row : expected) {
        EXPECT_EQ(server::status_of(row.reply), row.status);
        const server::StatusRow* found = server::find_status(row.status);
        ASSERT_NE(found, nullptr) << row.status;
        EXPECT_EQ(found->reply, row.reply);
        EXPECT_FALSE(found->when.empty()) << row.status;
        // insert gives false in second for a name already in the set, so two rows that share a
        // name fail here.
        EXPECT_TRUE(names.insert(found->name).second) << found->name;
    }
    // 4 lies between two listed statuses, 3 and 5, and must give null rather than a neighbour's
    // row.
    EXPECT_EQ(server::find_status(4), nullptr);
}

// Backslashes count as separators and come back as "/", and the last separator splits directory
// from name. Only a whole ".." component is refused: "..x/y.." passes, "docs/.." does not.
TEST(ServerRequestPath, Table) {
    const struct {
        std::string path;
        std::string directory;
        std::string name;
        bool refused;
        // Kept apart from refused: a name of 256 bytes is still split and returned with only this
        // flag set, while 255 bytes set neither.
        bool too_long;
    } cases[] = {
        {"docs/a.txt", "docs", "a.txt", false, false},
        {"a.txt", "", "a.txt", false, false},
        {"docs\\sub\\b.txt", "docs/sub", "b.txt", false, false},
        {"..x/y..", "..x", "y..", false, false},
        {"./a", ".", "a", false, false},
        {std::string(255, 'n'), "", std::string(255, 'n'), false, false},
        {"d/" + std::string(256, 'n'), "d", std::string(256, 'n'), false, true},
        {"", "", "", true, false},
        {"/etc/passwd", "", "", true, false},
        {"\\etc\\passwd", "", "", true, false},
        {"c:autoexec.bat", "", "", true, false},
        {"../secret", "", "", true, false},
        {"docs/../../secret", "", "", true, false},
        {"docs/..", "", "", true, false},
        {"docs/", "docs", "", true, false},
        {".", "", ".", true, false},
    };
    for (const auto& c : cases) {
        const server::RequestPath path = server::check_request_path(c.path);
        EXPECT_EQ(path.refused, c.refused) << c.path;
        // An accepted path is compared in full. A refused one is compared only when a name came
        // back with it, and that name must then be the one listed, as "." is for the path ".".
        if (!c.refused || !path.name.empty()) {
            EXPECT_EQ(path.directory, c.directory) << c.path;
            EXPECT_EQ(path.name, c.name) << c.path;
        }
        EXPECT_EQ(path.name_too_long, c.too_long) << c.path;
    }
}

// A client's connection over a socket pair: the test reads the far end.
struct AnsweredOnPair {
    server::ClientConnection connection;
    platform::Socket client;
};

// Default limits and a default TLS context are enough here. Both ends are moved into the result,
// so the connection and its client live as long as the caller keeps the pair.
AnsweredOnPair pair_connection() {
    platform::ConnectedPair pair = platform::connected_pair();
    server::Opened opened = server::open_connection(server::Limits{}, platform::TlsServerContext{},
                                                    std::move(pair.near_end));
    return {std::move(*opened.connection), std::move(pair.far_end)};
}

// A service whose journal and log lines the test reads.
struct LoggedService {
    server::Journal journal;
    // Lines are kept in the order logged, and the tests compare the whole vector, so a second,
    // unexpected line fails as well.
    std::vector<std::string> lines;
    // The log function holds this, so the LoggedService must outlive the service made from it and
    // must not be moved meanwhile. Both tests declare it first, which destroys it last.
    server::VxtService service() {
        return {.limits = {},
                .journal = journal,
                .log = [this](const std::string& line) { lines.push_back(line); },
                .sessions_title = "sessions",
                .status_title = "status"};
    }
};

// Each case allows the other direction, so a decision that looked at the wrong flag would let the
// transfer through.
TEST(ServerDecision, ATransferNotAllowedIsRefusedWith665BeforeItsPathIsOpened) {
    const struct {
        std::uint16_t command;
        bool may_download;
        bool may_upload;
        std::string line;
    } cases[] = {
        {vxt::DOWNLOAD_REQUEST, false, true, "download of a.txt refused: not allowed"},
        {vxt::UPLOAD_REQUEST, true, false, "upload of a.txt refused: not allowed"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The file exists beforehand, so a download would have something to send and an upload
        // something to overwrite.
        dir.write("a.txt", "kept");
        const platform::Directory root = platform::open_directory(dir.path().string());
        ASSERT_TRUE(root.fd.valid());
        LoggedService logged;
        const server::VxtService service = logged.service();
        const server::Journal& journal = logged.journal;
        const std::vector<std::string>& lines = logged.lines;
        const server::Decision decision{.root = root,
                                        .may_download = c.may_download,
                                        .may_upload = c.may_upload,
                                        .report = std::nullopt,
                                        .max_upload = UINT64_MAX,
                                        .free_space_floor = 0,
                                        .free_space = {}};
        vxt::VXT_REQ request;
        wire::set(request, vxt::field::command, c.command);
        wire::set(request, vxt::field::remote_path, "a.txt");
        // No data follows the 4 bytes announced here, so the refusal has to come from the request
        // alone.
        wire::set(request, vxt::field::data_size, std::uint32_t{4});
        AnsweredOnPair pair = pair_connection();
        server::answer_vxt(service, decision, pair.connection, request);

        std::vector<std::uint8_t> reply(1336);
        // answer_vxt has already returned on this same thread, so the whole reply is waiting in
        // the socket by now.
        ASSERT_EQ(platform::receive_exact(pair.client, reply).end, platform::IoEnd::complete);
        // All 1336 bytes are compared, not just the status: 665 is 0x0299, low byte first, so 0x99
        // stands at 1318 and 0x02 at 1319.
        EXPECT_TRUE(same_bytes(reply, byte_image(1336, {le16(1318, 665)})));
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        EXPECT_EQ(dir.read("a.txt"), "kept");
        // One entry means a.txt alone: a refused upload leaves no second file beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
        // The text given to report becomes its first line, and a refused transfer does not count
        // as a session served.
        EXPECT_EQ(journal.report("t"), "t\n0 session(s) served\n");
    }
}

// An upload larger than the caller takes, or one that would leave less free
// space than its floor (or where the free space cannot be told), is refused
// with 112 before its data; one that fits is taken, and the answer says
// what it came to.
TEST(ServerDecision, UploadsBeyondTheCallersRoomAreRefusedWith112BeforeTheirData) {
    const struct {
        // The limit itself is still allowed: 4 bytes pass a limit of 4 and are refused at 3.
        std::uint64_t max_upload;
        // What must remain after the upload: 100 free less 4 leaves 96, which meets a floor of 96
        // but not one of 97. With 3 free, an unsigned 3 - 4 would wrap to a huge number, so that
        // row must be refused even at a floor of 0.
        std::uint64_t floor;
        std::optional<std::uint64_t> free;  // none: the free space is not asked
        // Tells apart two ways of having no figure: without a function the floor is not applied
        // and the upload is taken, while a function that returns nothing gets it refused.
        bool asked;
        std::uint16_t status;
        std::string line;
    } cases[] = {
        {3, 0, std::nullopt, false, 112, "upload of a.bin refused: larger than the largest upload"},
        {4, 97, 100, true, 112,
         "upload of a.bin refused: it would leave less free space than the "
         "floor"},
        {4, 0, 3, true, 112,
         "upload of a.bin refused: it would leave less free space than the "
         "floor"},
        {4, 0, std::nullopt, true, 112, "upload of a.bin refused: the free space cannot be told"},
        {4, 96, 100, true, 0, "upload a.bin: 4 bytes"},
        {UINT64_MAX, 0, std::nullopt, false, 0, "upload a.bin: 4 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        const platform::Directory root = platform::open_directory(dir.path().string());
        ASSERT_TRUE(root.fd.valid());
        LoggedService logged;
        const server::VxtService service = logged.service();
        const std::vector<std::string>& lines = logged.lines;
        using FreeSpace = std::function<std::optional<std::uint64_t>(const platform::Directory&)>;
        const server::Decision decision{
            .root = root,
            .may_download = false,
            .may_upload = true,
            .report = std::nullopt,
            .max_upload = c.max_upload,
            .free_space_floor = c.floor,
            .free_space = c.asked ? FreeSpace([&c](const platform::Directory&) { return c.free; })
                                  : FreeSpace()};
        vxt::VXT_REQ request;
        wire::set(request, vxt::field::command, vxt::UPLOAD_REQUEST);
        wire::set(request, vxt::field::remote_path, "a.bin");
        wire::set(request, vxt::field::data_size, std::uint32_t{4});
        AnsweredOnPair pair = pair_connection();
        const std::uint8_t data[] = {'d', 'a', 't', 'a'};
        // The data goes out before answer_vxt runs, since one thread plays both sides; four bytes
        // wait in the socket until an accepted upload reads them.
        ASSERT_EQ(platform::send_all(pair.client, data).end, platform::IoEnd::complete);
        const server::Answer answer =
            server::answer_vxt(service, decision, pair.connection, request);

        std::vector<std::uint8_t> reply(1336);
        ASSERT_EQ(platform::receive_exact(pair.client, reply).end, platform::IoEnd::complete);
        EXPECT_TRUE(same_bytes(reply, byte_image(1336, {le16(1318, c.status)})));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        if (c.status == 0) {
            EXPECT_EQ(answer.bytes, 4u);
            // The request sets only its command, path and size, so the places after "from" and
            // between the brackets stay empty.
            EXPECT_EQ(answer.journal_line, "IN  a.bin 4 bytes from  ()");
            EXPECT_EQ(dir.read("a.bin"), "data");
        } else {
            EXPECT_EQ(answer.bytes, 0u);
            EXPECT_EQ(answer.journal_line, "");
            // The refusal comes before any file is made, so not even an empty a.bin may be left
            // behind.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
        }
    }
}

}  // namespace
}  // namespace testing_support

// The V commands' steps that have logic of their own: vmsg's message line
// and vsend's choice of the first port.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/vmsg/message.h"
#include "commands/vsend/offer.h"
#include "core/peer/exit_statuses.h"

namespace {

// Every word gets one blank after it, and the whole is cut to what the
// message buffer holds, however the words fall.
TEST(VmsgMessage, WordsAreJoinedAndCutToTheBuffer) {
    const std::string long_word(300, 'w');
    const struct {
        std::vector<std::string> words;
        std::string joined;
    } cases[] = {
        {{"hi"}, "hi "},
        {{"lunch", "at", "noon?"}, "lunch at noon? "},
        {{long_word}, std::string(255, 'w')},
        {{std::string(254, 'a'), "b"}, std::string(254, 'a') + " "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv_words = {"vmsg", "host"};
        argv_words.insert(argv_words.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        for (std::string& word : argv_words) {
            argv.push_back(word.data());
        }
        EXPECT_EQ(vmsg::join_words(static_cast<int>(argv.size()), argv.data()), c.joined);
    }
    EXPECT_EQ(vmsg::message_line("hi ", "box", 0x7F000001u), "hi  | [box] [127.0.0.1]");
}

// -p takes 1234 or 1236 as the port text reads; anything else is refused
// with its number and status 3.
TEST(VsendPort, OnlyTheTwoPortsAreTaken) {
    const struct {
        const char* text;
        std::optional<int> port;
    } cases[] = {
        {"", 1234},
        {"1234", 1234},
        {"1236", 1236},
        {" +1236", 1236},
        {"1235", std::nullopt},
        {"abc", std::nullopt},
        {"67770", std::nullopt},
    };
    for (const auto& c : cases) {
        int status = peer::V_EXIT_OK;
        EXPECT_EQ(vsend::choose_port(c.text, status), c.port) << c.text;
        EXPECT_EQ(status, c.port ? peer::V_EXIT_OK : peer::V_EXIT_UNSUPPORTED_PORT) << c.text;
    }
}

}  // namespace

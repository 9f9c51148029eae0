// The penalty table: its window, its refusals per pair and per address, and
// its bound.
#include "servers/vxt-server/penalties.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::chrono::seconds;
using vxt_server::Penalties;
using vxt_server::PenaltyClock;
using vxt_server::PenaltyRefusal;
using vxt_server::PenaltyRules;

constexpr platform::Ipv4Address HOME = 0x0A000001;   // 10.0.0.1
constexpr platform::Ipv4Address OTHER = 0x0A000002;  // 10.0.0.2
const PenaltyClock::time_point START{seconds(100000)};

PenaltyRules small_rules() {
    PenaltyRules rules;
    rules.per_pair = 3;
    rules.per_address = 7;
    rules.window = seconds(60);
    rules.duration = seconds(120);
    return rules;
}

// failures of user from address, one at each of the given seconds after START.
void fail(Penalties& table, const std::string& user, platform::Ipv4Address address,
          std::initializer_list<int> at) {
    for (const int second : at) {
        table.record_failure(user, address, START + seconds(second));
    }
}

struct WindowCase {
    const char* what;
    std::initializer_list<int> failures;  // seconds after START
    int asked_at;
    PenaltyRefusal expected;
};

TEST(Penalties, PairWindowAndDuration) {
    const WindowCase cases[] = {
        {"two failures are not enough", {0, 1}, 2, PenaltyRefusal::none},
        {"the third within the window refuses", {0, 1, 2}, 2, PenaltyRefusal::pair},
        {"the third at the window's last second still counts",
         {0, 1, 59},
         59,
         PenaltyRefusal::pair},
        {"a failure a whole window old no longer counts", {0, 1, 60}, 60, PenaltyRefusal::none},
        {"the refusal holds until its duration is up", {0, 1, 2}, 121, PenaltyRefusal::pair},
        {"and ends then", {0, 1, 2}, 122, PenaltyRefusal::none},
        {"tries while refused do not lengthen it",
         {0, 1, 2, 50, 100, 121},
         122,
         PenaltyRefusal::none},
        {"after the refusal the count starts again",
         {0, 1, 2, 122, 123},
         123,
         PenaltyRefusal::none},
        {"and refuses again at its limit", {0, 1, 2, 122, 123, 124}, 124, PenaltyRefusal::pair},
    };
    for (const WindowCase& c : cases) {
        Penalties table(small_rules());
        fail(table, "alice", HOME, c.failures);
        EXPECT_EQ(table.refused("alice", HOME, START + seconds(c.asked_at)), c.expected) << c.what;
    }
}

TEST(Penalties, APairsRefusalLeavesOtherUsersAndAddresses) {
    Penalties table(small_rules());
    fail(table, "alice", HOME, {0, 1, 2});
    const PenaltyClock::time_point now = START + seconds(3);
    EXPECT_EQ(table.refused("alice", HOME, now), PenaltyRefusal::pair);
    // A NAT's other users, and the same user from elsewhere, keep working.
    EXPECT_EQ(table.refused("bob", HOME, now), PenaltyRefusal::none);
    EXPECT_EQ(table.refused("alice", OTHER, now), PenaltyRefusal::none);
    // Names are case-sensitive: another name is another pair.
    EXPECT_EQ(table.refused("Alice", HOME, now), PenaltyRefusal::none);
}

TEST(Penalties, AnAddressIsRefusedAfterItsLimitOverManyUsers) {
    Penalties table(small_rules());
    // Six failures under six names: no pair reaches three, the address is one short.
    for (int i = 0; i < 6; ++i) {
        fail(table, "user" + std::to_string(i), HOME, {i});
    }
    EXPECT_EQ(table.refused("someone", HOME, START + seconds(6)), PenaltyRefusal::none);
    fail(table, "user6", HOME, {6});
    EXPECT_EQ(table.refused("someone", HOME, START + seconds(6)), PenaltyRefusal::address);
    EXPECT_EQ(table.refused("user0", HOME, START + seconds(125)), PenaltyRefusal::address);
    EXPECT_EQ(table.refused("user0", HOME, START + seconds(126)), PenaltyRefusal::none);
    // Another address is unaffected throughout.
    EXPECT_EQ(table.refused("someone", OTHER, START + seconds(6)), PenaltyRefusal::none);
}

TEST(Penalties, TheAddressIsNamedBeforeThePair) {
    Penalties table(small_rules());
    fail(table, "alice", HOME, {0, 1, 2});  // the pair refused, three for the address
    fail(table, "bob", HOME, {3, 4, 5});    // bob too: six
    fail(table, "carol", HOME, {6});        // seven: the address
    EXPECT_EQ(table.refused("alice", HOME, START + seconds(7)), PenaltyRefusal::address);
}

TEST(Penalties, ALimitOfZeroIsOff) {
    PenaltyRules rules = small_rules();
    rules.per_pair = 0;
    Penalties table(rules);
    fail(table, "alice", HOME, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(table.refused("alice", HOME, START + seconds(5)), PenaltyRefusal::none);
    fail(table, "alice", HOME, {6});
    EXPECT_EQ(table.refused("alice", HOME, START + seconds(6)), PenaltyRefusal::address);
}

TEST(Penalties, TheTableIsBoundedAndForgetsTheOldestFirst) {
    PenaltyRules rules = small_rules();
    rules.max_entries = 6;
    Penalties table(rules);
    fail(table, "alice", HOME, {0, 1, 2});  // two entries: HOME, and alice at HOME
    ASSERT_EQ(table.refused("alice", HOME, START + seconds(3)), PenaltyRefusal::pair);
    // Failures from ten other addresses, two entries each.
    for (platform::Ipv4Address address = 1; address <= 10; ++address) {
        fail(table, "mallory", address, {3});
        EXPECT_LE(table.size(), 6u);
    }
    EXPECT_EQ(table.size(), 6u);
    // The oldest entries went, refusal and all: what eviction costs.
    EXPECT_EQ(table.refused("alice", HOME, START + seconds(4)), PenaltyRefusal::none);
    // The newest are all still there.
    EXPECT_EQ(table.refused("mallory", 10, START + seconds(4)), PenaltyRefusal::none);
    fail(table, "mallory", 10, {4, 5});
    EXPECT_EQ(table.refused("mallory", 10, START + seconds(5)), PenaltyRefusal::pair);
}

TEST(Penalties, ARecentFailureKeepsAnEntryFromEviction) {
    PenaltyRules rules = small_rules();
    rules.max_entries = 4;
    Penalties table(rules);
    fail(table, "alice", HOME, {0, 1});     // HOME and alice@HOME
    fail(table, "bob", OTHER, {2});         // OTHER and bob@OTHER: full
    fail(table, "alice", HOME, {3});        // alice's entries the newest again: refused
    fail(table, "carol", 0x0A000003, {4});  // evicts OTHER's two, not alice's
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(table.refused("alice", HOME, START + seconds(5)), PenaltyRefusal::pair);
}

TEST(Penalties, NewRulesJudgeWhatWasCounted) {
    PenaltyRules lenient = small_rules();
    lenient.per_pair = 5;
    Penalties table(lenient);
    fail(table, "alice", HOME, {0, 1});
    table.set_rules(small_rules());  // three for a pair
    EXPECT_EQ(table.refused("alice", HOME, START + seconds(1)), PenaltyRefusal::none);
    fail(table, "alice", HOME, {2});
    EXPECT_EQ(table.refused("alice", HOME, START + seconds(2)), PenaltyRefusal::pair);
}

TEST(Penalties, ABoundTooSmallKeepsRoomForOneFailure) {
    Penalties table(small_rules());
    fail(table, "alice", HOME, {0});
    fail(table, "bob", OTHER, {1});
    PenaltyRules tiny = small_rules();
    tiny.max_entries = 1;
    table.set_rules(tiny);
    EXPECT_EQ(table.rules().max_entries, 2u);
    EXPECT_EQ(table.size(), 2u);
    // alice's failure at 0 went with the oldest entries; from now on her pair
    // and her address are held together, and the third failure refuses.
    fail(table, "alice", HOME, {2, 3});
    EXPECT_EQ(table.refused("alice", HOME, START + seconds(3)), PenaltyRefusal::none);
    fail(table, "alice", HOME, {4});
    EXPECT_EQ(table.refused("alice", HOME, START + seconds(4)), PenaltyRefusal::pair);
}

}  // namespace

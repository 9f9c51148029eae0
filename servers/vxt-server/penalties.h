// The penalty table: failed logins counted per user and address and per
// address, and the refusals they earn. Pure: the time is passed in, and
// nothing here looks at a clock.
//
// Error convention: nothing here fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/socket.h"

namespace vxt_server {

using PenaltyClock = std::chrono::steady_clock;

// The numbers, from the settings: after per_pair failures of one user from
// one address within window, that pair is refused for duration; after
// per_address failures from one address (whatever the users), the address
// is. max_entries bounds the table (pairs and addresses together).
struct PenaltyRules {
    int per_pair = 5;
    int per_address = 50;
    std::chrono::seconds window{600};
    std::chrono::seconds duration{600};
    std::size_t max_entries = 10000;
};

// Why a login is refused before its password is looked at.
enum class PenaltyRefusal { none, pair, address };

// The table. It keeps, for each pair and each address, the times of its
// last failures (as many as its limit needs) and when its refusal ends.
//
// Bounded: when a failure needs a new entry and the table holds
// max_entries, the entry whose last failure is the oldest goes, refused or
// not. So an attacker who makes failures under max_entries other keys
// within one window makes the table forget the oldest ones, and a refused
// pair or address may try again early. Each of those failures is a checked
// password (a refused login is not counted again) and one address makes at
// most per_address of them before it is refused itself: forgetting one
// entry takes max_entries / per_address addresses of the attacker's.
class Penalties {
  public:
    explicit Penalties(PenaltyRules rules = {});

    // New numbers (a reread configuration): what was counted stays, judged
    // by them from now on.
    void set_rules(PenaltyRules rules);
    const PenaltyRules& rules() const { return rules_; }

    // A login of user from address whose password was checked and wrong (or
    // whose user is unknown or locked). A failure for a pair or an address
    // already refused is not counted again, so a refusal ends when its time
    // is up however often it is tried meanwhile.
    void record_failure(std::string_view user, platform::Ipv4Address address,
                        PenaltyClock::time_point now);

    // Whether a login of user from address is refused at now, and why (the
    // address's refusal is named first: it covers every user).
    PenaltyRefusal refused(std::string_view user, platform::Ipv4Address address,
                           PenaltyClock::time_point now) const;

    // How many pairs and addresses the table holds.
    std::size_t size() const { return entries_.size(); }

  private:
    // A pair's key has its user; an address's own has none (has_user false).
    struct Key {
        platform::Ipv4Address address = 0;
        bool has_user = false;
        std::string user;
        auto operator<=>(const Key&) const = default;
    };
    struct Entry {
        std::vector<PenaltyClock::time_point> failures;  // oldest first, at most the limit
        PenaltyClock::time_point refused_until{};
        std::list<Key>::iterator age;  // its place in order_
    };

    void count(const Key& key, int limit, PenaltyClock::time_point now);
    bool refusing(const Key& key, PenaltyClock::time_point now) const;
    void evict_oldest();

    PenaltyRules rules_;
    std::map<Key, Entry> entries_;
    std::list<Key> order_;  // least recent failure first
};

}  // namespace vxt_server

// The penalty table.
#include "servers/vxt-server/penalties.h"

#include <algorithm>

namespace vxt_server {

Penalties::Penalties(PenaltyRules rules) {
    // Going through set_rules applies the lower bound on max_entries from the start.
    set_rules(rules);
}

void Penalties::set_rules(PenaltyRules rules) {
    // Room for the pair and the address one failure touches.
    rules.max_entries = std::max<std::size_t>(rules.max_entries, 2);
    rules_ = rules;
    // A smaller max_entries takes effect at once. The loop ends because entries_ and order_ hold
    // the same keys, so each eviction shrinks both.
    while (entries_.size() > rules_.max_entries) {
        evict_oldest();
    }
}

void Penalties::record_failure(std::string_view user, platform::Ipv4Address address,
                               PenaltyClock::time_point now) {
    if (refused(user, address, now) != PenaltyRefusal::none) {
        return;
    }
    // The address is counted first, which puts it at the back of order_. With room for at least
    // two entries, the eviction that the pair may need then takes another key.
    count(Key{address, false, {}}, rules_.per_address, now);
    count(Key{address, true, std::string(user)}, rules_.per_pair, now);
}

PenaltyRefusal Penalties::refused(std::string_view user, platform::Ipv4Address address,
                                  PenaltyClock::time_point now) const {
    if (refusing(Key{address, false, {}}, now)) {
        return PenaltyRefusal::address;
    }
    if (refusing(Key{address, true, std::string(user)}, now)) {
        return PenaltyRefusal::pair;
    }
    return PenaltyRefusal::none;
}

bool Penalties::refusing(const Key& key, PenaltyClock::time_point now) const {
    const auto found = entries_.find(key);
    return found != entries_.end() && now < found->second.refused_until;
}

void Penalties::count(const Key& key, int limit, PenaltyClock::time_point now) {
    if (limit <= 0) {
        return;  // that limit is off
    }
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        if (entries_.size() >= rules_.max_entries) {
            evict_oldest();
        }
        // The key joins order_ first so that the entry can keep an iterator to it. List iterators
        // survive splicing and the removal of other keys, so a repeated failure moves to the back
        // without a search.
        order_.push_back(key);
        found = entries_.emplace(key, Entry{{}, {}, std::prev(order_.end())}).first;
    } else {
        order_.splice(order_.end(), order_, found->second.age);
    }
    std::vector<PenaltyClock::time_point>& failures = found->second.failures;
    // Only the failures within the window count.
    std::erase_if(failures,
                  [&](PenaltyClock::time_point failure) { return now - failure >= rules_.window; });
    failures.push_back(now);
    // With a limit of 5, the fifth failure starts the refusal, and the cleared list means five new
    // ones are needed for the next. The test is >= because set_rules may have lowered the limit
    // below the number already stored.
    if (failures.size() >= static_cast<std::size_t>(limit)) {
        found->second.refused_until = now + rules_.duration;
        failures.clear();
    }
}

void Penalties::evict_oldest() {
    if (order_.empty()) {
        return;
    }
    // The map entry goes first, since its key is read from the list node that pop_front destroys.
    entries_.erase(order_.front());
    order_.pop_front();
}

}  // namespace vxt_server

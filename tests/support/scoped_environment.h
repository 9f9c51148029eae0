// Environment variables set or unset for one test, and put back as they
// were when it ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/system.h"

namespace testing_support {

// Each change first records the variable's present value, and the destructor undoes the records.
// The environment belongs to the whole process, so objects whose lifetimes overlap must end in the
// reverse order of their making.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() {
        // Newest first: after set("A", "1") and set("A", "2") the records hold the original and
        // then "1", so the original is put back last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->value) {
                set_environment(it->name.c_str(), it->value->c_str());
            } else {
                unset_environment(it->name.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value) {
        save(name);
        set_environment(name.c_str(), value.c_str());
    }
    void unset(const std::string& name) {
        save(name);
        unset_environment(name.c_str());
    }

  private:
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    void save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        // Copied at once, because a later change may invalidate getenv's pointer. An unset
        // variable is kept apart from an empty one.
        saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    std::vector<Saved> saved_;
};

}  // namespace testing_support

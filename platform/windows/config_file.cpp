// Configuration files on Windows: the profile's and the machine's
// application data folders, and the machine's file owned by its
// administrators.
#include "platform/config_file.h"

#include <io.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/detail/config_file_detail.h"
#include "platform/environment.h"
#include "platform/windows/owner_detail.h"
#include "platform/windows/system.h"
// After the Windows headers.
#include <aclapi.h>
#include <sddl.h>

namespace platform {
namespace {

constexpr std::string_view SYSTEM = "S-1-5-18";
constexpr std::string_view ADMINISTRATORS = "S-1-5-32-544";
constexpr std::string_view INSTALLER =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// What lets an account change a file's text, or take it away.
constexpr std::uint32_t WRITING_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                         WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Memory the system allocated with LocalAlloc, freed once.
struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalFreer>;

std::string sid_text(PSID sid) {
    char* text = nullptr;
    if (sid == nullptr || !::ConvertSidToStringSidA(sid, &text)) {
        return {};
    }
    const LocalMemory<char> owned(text);
    return text;
}

// The owner and the entries that allow access, read from the open file.
std::optional<detail::Security> security_of(HANDLE file) {
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                          &list, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const LocalMemory<void> owned(descriptor);
    detail::Security security;
    security.owner = sid_text(owner);
    if (list == nullptr) {
        return security;
    }
    security.access_list.emplace();
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(list, index, &entry)) {
            return std::nullopt;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        const bool allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                            header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                            header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
                            header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
        if (!allows || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue;
        }
        // Every kind that allows has its rights first; only the plain kind
        // has its account there too.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        std::string account;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            account = sid_text(&allowed->SidStart);
        }
        security.access_list->push_back({std::move(account), allowed->Mask});
    }
    return security;
}

}  // namespace

bool is_absolute_path(std::string_view path) {
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) {
        return true;
    }
    // A drive letter: "C:\x" is absolute, and "C:x" hangs on that drive's
    // own current directory, never on the configuration file's.
    const bool letter = path.size() >= 2 &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':';
}

std::optional<std::string> home_directory() {
    auto profile = environment_value("USERPROFILE");
    if (!profile || profile->empty()) {
        return std::nullopt;
    }
    return profile;
}

namespace detail {

std::vector<ConfigLocation> default_tls_config_locations() {
    std::vector<ConfigLocation> locations;
    const struct {
        const char* variable;
        ConfigRole role;
    } places[] = {{"APPDATA", ConfigRole::user}, {"ProgramData", ConfigRole::site}};
    for (const auto& place : places) {
        const auto folder = environment_value(place.variable);
        if (folder && !folder->empty()) {
            // Never hidden here (see path_hidden).
            locations.push_back({*folder + "\\vxt\\tls.conf", false, false, place.role});
        }
    }
    return locations;
}

// Access to a file here is its own access list's business, not its path's.
bool path_hidden(std::string_view) {
    return false;
}

ConfigProblem judge_system_security(const Security& security) {
    const auto privileged = [](std::string_view account) {
        return account == SYSTEM || account == ADMINISTRATORS || account == INSTALLER;
    };
    if (security.owner != SYSTEM && security.owner != ADMINISTRATORS) {
        return ConfigProblem::not_administrators;
    }
    if (!security.access_list) {
        return ConfigProblem::writable_by_users;
    }
    const bool others_write = std::any_of(
        security.access_list->begin(), security.access_list->end(), [&](const Allowed& entry) {
            return (entry.rights & WRITING_RIGHTS) != 0 && !privileged(entry.account);
        });
    return others_write ? ConfigProblem::writable_by_users : ConfigProblem::none;
}

// Judged on the handle that is then read, so that the file checked is the
// file read. The user's files are left to their access lists, which the
// owner and mode bits of POSIX do not map onto; the system's file must be
// the administrators', since any user may create one in %ProgramData%.
ConfigProblem judge_access(const SourceFile& file, ConfigAccess, ConfigOwner owner) {
    if (owner != ConfigOwner::system) {
        return ConfigProblem::none;
    }
    const auto handle = windows::handle_of_descriptor(file.fd.get());
    const std::optional<Security> security = security_of(handle);
    return security ? judge_system_security(*security) : ConfigProblem::unreadable;
}

ConfigFile judge_directories(std::string_view, const SourceFile&) {
    return {};
}

}  // namespace detail

ConfigFile judge_absence(std::string_view, ConfigProblem problem) {
    return {problem, {}, {}};
}

}  // namespace platform

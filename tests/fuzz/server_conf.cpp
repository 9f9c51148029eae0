// server.conf's text as a site may write it: parsed, every fault in the
// text's order, and clean settings that hold together.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "servers/vxt-server/server_conf.h"
#include "tests/fuzz/fuzz_support.h"

// Runs parse_server_conf on the fuzzer's bytes and checks its result in two stages. The faults
// come first, and a single fault ends the run, so the settings are judged only for a text parsed
// without any. Those later checks compare settings with each other and pass some to in_networks
// and user_root.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vxt_server;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedConf parsed = parse_server_conf(text);
    // A last line without a newline counts too: "a\nb" gives 2, and an empty text gives 1.
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    int previous = 0;
    for (const ConfFault& fault : parsed.faults) {
        FUZZ_CHECK(fault.line >= previous && fault.line <= lines);
        previous = fault.line;
        FUZZ_CHECK(!fault.reason.empty());
        FUZZ_CHECK(conf_fault_line("server.conf", fault).starts_with("server.conf"));
    }
    if (!parsed.faults.empty()) {
        return 0;
    }
    const Settings& s = parsed.settings;
    FUZZ_CHECK(s.tls_cert.empty() == s.tls_key.empty());
    FUZZ_CHECK(!s.tls_only || !s.tls_cert.empty());
    FUZZ_CHECK(s.max_per_address >= 1 && s.max_per_address <= s.max_connections);
    FUZZ_CHECK(s.preauth_user != s.data_user);
    FUZZ_CHECK(!s.listen.empty());
    for (auto at = s.listen.begin(); at != s.listen.end(); ++at) {
        // Looking only behind the current entry is enough, as a duplicate pair shows at its first
        // member.
        FUZZ_CHECK(at->port != 0 && std::find(at + 1, s.listen.end(), *at) == s.listen.end());
    }
    for (const std::string* path : {&s.users_file, &s.root_pattern, &s.preauth_root}) {
        FUZZ_CHECK(path->starts_with('/'));
    }
    FUZZ_CHECK(!s.anonymous_root || s.anonymous_root->starts_with('/'));
    for (const Network& network : s.clear_logins) {
        FUZZ_CHECK(network.prefix >= 0 && network.prefix <= 32);
        // The network's own address must match it at every prefix, 0 and 32 included.
        FUZZ_CHECK(in_networks({&network, 1}, network.address));
    }
    FUZZ_CHECK(s.umask <= 0777 && s.max_upload <= 0xFFFFFFFFu);
    FUZZ_CHECK(s.refusal_delay_ms >= 0 && s.limits.idle_limit_ms >= 1);
    FUZZ_CHECK(s.penalty_window.count() >= 1 && s.penalty_duration.count() >= 1);
    // A name never brings a % into the root: the pattern's are all expanded.
    const std::string root = user_root(s, "ann");
    FUZZ_CHECK(root.starts_with('/'));
    return 0;
}

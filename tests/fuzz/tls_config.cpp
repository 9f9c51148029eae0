// tls.conf's text as any user or site may write it: parsed, then every
// pattern it keeps searched for.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/tls_config/tls_config.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tls_config::Parsed parsed = tls_config::parse(text, "/etc/vxt");
    if (parsed.error) {
        FUZZ_CHECK(parsed.blocks.empty());
        FUZZ_CHECK(parsed.error->line >= 1);
        FUZZ_CHECK(parsed.error->line <=
                   static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
        FUZZ_CHECK(!parsed.error->reason.empty());
        return 0;
    }
    std::size_t previous_line = 0;
    for (const tls_config::Block& block : parsed.blocks) {
        FUZZ_CHECK(block.line > previous_line);
        previous_line = block.line;
        FUZZ_CHECK(!block.patterns.empty());
        FUZZ_CHECK(block.cert.has_value() == block.key.has_value());
        for (const auto& file : {block.ca, block.cert, block.key}) {
            FUZZ_CHECK(!file || (!file->raw.empty() && file->resolved.ends_with(file->raw) &&
                                 file->line > block.line));
        }
        for (const tls_config::PortMapping& mapping : block.ports) {
            FUZZ_CHECK(mapping.from != 0 && mapping.to != 0);
            FUZZ_CHECK(tls_config::map_port(block.ports, mapping.from) == mapping.to);
        }
        // '*' and '?' match themselves too: a pattern is its own host, and
        // this block or an earlier one takes it.
        for (const std::string& pattern : block.patterns) {
            FUZZ_CHECK(tls_config::host_matches(pattern, pattern));
            const tls_config::Block* found = tls_config::find_block(parsed.blocks, pattern);
            FUZZ_CHECK(found != nullptr && found->line <= block.line);
        }
    }
    return 0;
}

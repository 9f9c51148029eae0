// Micro-benchmarks of the pure pieces that run on every request.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/peer/identity.h"
#include "core/peer/options.h"
#include "core/peer/peer_records.h"
#include "core/vxt/credentials.h"
#include "core/vxt/vxt_req.h"
#include "platform/base64.h"

namespace {

// The record is constructed inside the timed loop, so an iteration pays for a fresh record, the
// credential encoding and the field writes, not only for the last of these. Moving the record out
// would change what is measured.
void BM_BuildDownloadRequest(benchmark::State& state) {
    for (auto _ : state) {
        vxt::VXT_REQ record;
        wire::set(record, vxt::field::command, vxt::DOWNLOAD_REQUEST);
        vxt::encode_credentials("someuser", "a rather long password", record);
        wire::set(record, vxt::field::program, "vxtcopy");
        wire::set(record, vxt::field::user, "someuser");
        wire::set(record, vxt::field::client_host, "workstation.example.com");
        wire::set(record, vxt::field::client_ip, "12.34.56.78");
        wire::set(record, vxt::field::remote_path, "d:/pub/tools/os2/unzip.exe");
        benchmark::DoNotOptimize(record.bytes.data());
    }
}
BENCHMARK(BM_BuildDownloadRequest);

void BM_Base64(benchmark::State& state) {
    const std::vector<std::uint8_t> input(static_cast<std::size_t>(state.range(0)), 0xA5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::base64_encode(input));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64)->Arg(93)->Arg(4096);

void BM_NextOption(benchmark::State& state) {
    const char* words[] = {"vsend", "file.dat", "-hserver.example.com", "-p", "1236", "-x"};
    for (auto _ : state) {
        peer::OptionState options;
        peer::init_option_state(options);
        int result;
        // NO_OPTION with a non-null arg is a plain word such as file.dat, so the scan goes on.
        // Only NO_OPTION with a null arg ends it. The state is renewed for each pass because an
        // exhausted one would leave nothing to scan.
        do {
            result = peer::next_option(6, words, "h:p:", options);
        } while (result != peer::NO_OPTION || options.arg != nullptr);
    }
}
BENCHMARK(BM_NextOption);

void BM_FilterText(benchmark::State& state) {
    const std::string text = "   Some   User  Name   with blanks   ";
    std::string out;
    for (auto _ : state) {
        peer::filter_text(out, text, 1 | 8 | 16 | 32 | 64);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FilterText);

}  // namespace

BENCHMARK_MAIN();

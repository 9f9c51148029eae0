// The load and timing client of the server benchmark (bench/server.sh).
//
//   server_load sessions COUNT PARALLEL PATH SIZE ADDRESS...
//       COUNT anonymous downloads of PATH (SIZE bytes each), PARALLEL at
//       once, the connections going to the ADDRESSes in turn (port 1235);
//       prints the count, the failures, the seconds, the sessions per
//       second and the sessions' times.
//   server_load logins ROUNDS CASE...
//       CASE is LABEL=ADDRESS,USER,PASSWORD[,STATUS]: a download request
//       of small.bin with those credentials (none when PASSWORD is empty), expected to be answered
//       STATUS (665 when not given). Each round makes every case once, in an order that turns round
//       by round; prints each case's reply times (from the request's send to the reply's arrival)
//       and whether the cases differ beyond their noise.
//   server_load hash COUNT
//       times a check of a password against a yescrypt hash of the
//       default cost, and the dummy check for users who have none.
//
// Exits 0 when every exchange went as expected, 1 otherwise.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/vxt/vxt_req.h"
#include "platform/base64.h"
#include "platform/full_io.h"
#include "platform/password_hash.h"
#include "platform/socket.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t VXT_PORT = 1235;
constexpr std::uint16_t REFUSED = 665;
constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

// The decimal number the whole text is, or fallback.
std::uint64_t number(std::string_view text, std::uint64_t fallback = 0) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}
int count_of(std::string_view text) {
    return static_cast<int>(std::min<std::uint64_t>(number(text), 1'000'000'000));
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The value at fraction q (0 to 1) of the sorted times.
double quantile(std::vector<double> times, double q) {
    if (times.empty()) {
        return 0;
    }
    std::ranges::sort(times);
    const auto at =
        static_cast<std::size_t>(std::lround(q * static_cast<double>(times.size() - 1)));
    return times[at];
}

platform::Socket connect_to(platform::Ipv4Address address) {
    platform::Socket socket = platform::create_stream_socket();
    if (socket.valid() && platform::connect_socket(socket, address, VXT_PORT) != 0) {
        socket.close();
    }
    return socket;
}

// A download request for path as user, with credentials when the password
// is given (what vxtcopy sends for vxt://USER:PASSWORD@HOST/PATH), without
// them for anonymous.
vxt::VXT_REQ download_request(std::string_view path, std::string_view user,
                              const std::string* password) {
    vxt::VXT_REQ record;
    wire::set(record, vxt::field::command, vxt::DOWNLOAD_REQUEST);
    wire::set(record, vxt::field::remote_path, path);
    wire::set(record, vxt::field::user, user);
    wire::set(record, vxt::field::request_flag, 1);
    if (password != nullptr) {
        const std::string pair = std::string(user) + ":" + *password;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(pair.data());
        wire::set(record, vxt::field::credentials,
                  platform::base64_encode(std::span(bytes, pair.size())));
    }
    return record;
}

// The exchange's step that failed, or none.
enum class Step { none, connect, send, reply, status, data, close };
constexpr const char* STEP_NAMES[] = {"none",   "connect",  "send request", "reply",
                                      "status", "the data", "close"};

// One anonymous download of size bytes, the data received and dropped.
Step one_session(platform::Ipv4Address address, const vxt::VXT_REQ& request, std::uint64_t size,
                 std::span<std::uint8_t> buffer) {
    platform::Socket socket = connect_to(address);
    if (!socket.valid()) {
        return Step::connect;
    }
    if (platform::send_all(socket, request.bytes).end != platform::IoEnd::complete) {
        return Step::send;
    }
    vxt::VXT_REQ reply;
    if (platform::receive_exact(socket, reply.bytes).end != platform::IoEnd::complete) {
        return Step::reply;
    }
    if (wire::get(reply, vxt::field::status) != 0 ||
        wire::get(reply, vxt::field::data_size) != size) {
        return Step::status;
    }
    while (size > 0) {
        const long got = platform::receive_some(
            socket, buffer.first(std::min<std::uint64_t>(buffer.size(), size)));
        if (got <= 0) {
            return Step::data;
        }
        size -= static_cast<std::uint64_t>(got);
    }
    return platform::close_orderly(socket).end == platform::CloseEnd::failed ? Step::close
                                                                             : Step::none;
}

int run_sessions(int count, int parallel, std::string_view path, std::uint64_t size,
                 const std::vector<platform::Ipv4Address>& addresses) {
    const vxt::VXT_REQ request = download_request(path, "anonymous", nullptr);
    std::vector<double> times(static_cast<std::size_t>(count));
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    std::mutex report_mutex;
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(parallel));
    for (int w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            auto buffer = std::make_unique<std::uint8_t[]>(BUFFER_SIZE);
            for (int i = next++; i < count; i = next++) {
                const Clock::time_point began = Clock::now();
                const Step failed =
                    one_session(addresses[static_cast<std::size_t>(i) % addresses.size()], request,
                                size, std::span(buffer.get(), BUFFER_SIZE));
                times[static_cast<std::size_t>(i)] = milliseconds_since(began);
                if (failed != Step::none && failures++ < 10) {
                    const std::lock_guard lock(report_mutex);
                    std::fprintf(stderr, "server_load: session %d failed at %s\n", i,
                                 STEP_NAMES[static_cast<int>(failed)]);
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double seconds = milliseconds_since(start) / 1000;
    std::printf(
        "sessions %d failures %d seconds %.3f per_second %.1f ms median %.2f p90 %.2f "
        "p99 %.2f max %.2f\n",
        count, failures.load(), seconds, count / seconds, quantile(times, 0.5),
        quantile(times, 0.9), quantile(times, 0.99), quantile(times, 1.0));
    return failures == 0 ? 0 : 1;
}

struct LoginCase {
    std::string label;
    platform::Ipv4Address address = 0;
    std::string user;
    std::string password;
    std::uint16_t status = REFUSED;
    std::vector<double> times;
};

// LABEL=ADDRESS,USER,PASSWORD[,STATUS]; false when it is not of that form.
bool parse_case(std::string_view text, LoginCase& out) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    out.label = std::string(text.substr(0, equals));
    std::vector<std::string> parts;
    std::string_view rest = text.substr(equals + 1);
    for (;;) {
        const auto comma = rest.find(',');
        parts.emplace_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    if (parts.size() != 3 && parts.size() != 4) {
        return false;
    }
    out.address = platform::dotted_to_address(parts[0].c_str());
    out.user = parts[1];
    out.password = parts[2];
    if (parts.size() == 4) {
        const std::uint64_t status = number(parts[3], 0x10000);
        if (status > 0xFFFF) {
            return false;
        }
        out.status = static_cast<std::uint16_t>(status);
    }
    return true;
}

// The reply's time in ms from the request's send, or a negative number when
// the exchange failed or was answered otherwise than expected.
double one_login(const LoginCase& login) {
    platform::Socket socket = connect_to(login.address);
    // An empty password: no credentials, as vxtcopy sends for anonymous.
    const vxt::VXT_REQ request = download_request(
        "small.bin", login.user, login.password.empty() ? nullptr : &login.password);
    vxt::VXT_REQ reply;
    const Clock::time_point sent = Clock::now();
    if (!socket.valid() ||
        platform::send_all(socket, request.bytes).end != platform::IoEnd::complete ||
        platform::receive_exact(socket, reply.bytes).end != platform::IoEnd::complete) {
        return -1;
    }
    const double taken = milliseconds_since(sent);
    if (wire::get(reply, vxt::field::status) != login.status) {
        return -2;
    }
    std::vector<std::uint8_t> rest(wire::get(reply, vxt::field::data_size));
    if (!rest.empty() && platform::receive_exact(socket, rest).end != platform::IoEnd::complete) {
        return -1;
    }
    (void)platform::close_orderly(socket);
    return taken;
}

// The Mann-Whitney U statistic of a against b as a z score (normal
// approximation, ties given half): how far apart the two samples lie.
double rank_z(const std::vector<double>& a, const std::vector<double>& b) {
    double u = 0;
    for (const double x : a) {
        for (const double y : b) {
            u += x > y ? 1 : (x == y ? 0.5 : 0);
        }
    }
    const double n = static_cast<double>(a.size());
    const double m = static_cast<double>(b.size());
    return (u - n * m / 2) / std::sqrt(n * m * (n + m + 1) / 12);
}

int run_logins(int rounds, std::vector<LoginCase>& cases) {
    const std::size_t n = cases.size();
    int failures = 0;
    // A fresh order each round: a case that always followed the same one
    // would carry that one's after-effects (a process still ending) in its times.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::mt19937 shuffler(45);
    for (int round = 0; round < rounds; ++round) {
        std::ranges::shuffle(order, shuffler);
        for (const std::size_t j : order) {
            LoginCase& login = cases[j];
            const double taken = one_login(login);
            if (taken < 0) {
                ++failures;
                std::fprintf(stderr, "server_load: %s: %s\n", login.label.c_str(),
                             taken == -1 ? "the exchange failed" : "another status");
            } else {
                login.times.push_back(taken);
            }
        }
    }
    for (const LoginCase& login : cases) {
        const double q1 = quantile(login.times, 0.25);
        const double q3 = quantile(login.times, 0.75);
        std::printf(
            "%-22s n %zu  median %8.2f ms  quartiles %.2f to %.2f (spread %.2f)  range "
            "%.2f to %.2f\n",
            login.label.c_str(), login.times.size(), quantile(login.times, 0.5), q1, q3, q3 - q1,
            quantile(login.times, 0), quantile(login.times, 1));
    }
    // Each pair of refusals: a rank z beyond 3 would tell them apart.
    double widest = 0;
    std::string widest_pair;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (cases[i].status != REFUSED || cases[j].status != REFUSED) {
                continue;
            }
            const double z = std::abs(rank_z(cases[i].times, cases[j].times));
            if (z >= widest) {
                widest = z;
                widest_pair = cases[i].label + " / " + cases[j].label;
            }
        }
    }
    if (!widest_pair.empty()) {
        std::printf("refusals: the widest pair %s, rank z %.2f: %s\n", widest_pair.c_str(), widest,
                    widest < 3 ? "no difference beyond noise" : "they differ beyond noise");
    }
    return failures == 0 ? 0 : 1;
}

int run_hash(int count) {
    const std::string password = "a benchmark password";
    const std::optional<std::string> hash = platform::make_password_hash(password);
    if (!hash) {
        std::fprintf(stderr, "server_load: no hash could be made\n");
        return 1;
    }
    (void)platform::check_against_dummy(password);  // makes the dummy hash
    std::vector<double> checks;
    std::vector<double> dummies;
    bool matched = true;
    for (int i = 0; i < count; ++i) {
        Clock::time_point start = Clock::now();
        matched = platform::password_matches(password, *hash) && matched;
        checks.push_back(milliseconds_since(start));
        start = Clock::now();
        (void)platform::check_against_dummy(password);
        dummies.push_back(milliseconds_since(start));
    }
    std::printf(
        "hash %.*s  check median %.2f ms (%.2f to %.2f)  dummy check median %.2f ms "
        "(%.2f to %.2f)\n",
        static_cast<int>(std::min<std::size_t>(hash->size(), 6)), hash->c_str(),
        quantile(checks, 0.5), quantile(checks, 0), quantile(checks, 1), quantile(dummies, 0.5),
        quantile(dummies, 0), quantile(dummies, 1));
    return matched ? 0 : 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: server_load sessions COUNT PARALLEL PATH SIZE ADDRESS...\n"
                 "       server_load logins ROUNDS LABEL=ADDRESS,USER,PASSWORD[,STATUS]...\n"
                 "       server_load hash COUNT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    platform::sock_init();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() >= 6 && args[0] == "sessions") {
        std::vector<platform::Ipv4Address> addresses;
        for (std::size_t i = 5; i < args.size(); ++i) {
            addresses.push_back(platform::dotted_to_address(argv[i + 1]));
        }
        return run_sessions(count_of(args[1]), std::max(1, count_of(args[2])), args[3],
                            number(args[4]), addresses);
    }
    if (args.size() >= 3 && args[0] == "logins") {
        std::vector<LoginCase> cases(args.size() - 2);
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (!parse_case(args[i], cases[i - 2])) {
                return usage();
            }
        }
        return run_logins(count_of(args[1]), cases);
    }
    if (args.size() == 2 && args[0] == "hash") {
        return run_hash(std::max(1, count_of(args[1])));
    }
    return usage();
}

// server.conf: the settings each keyword gives, every fault of a text with
// its line and keyword, the networks of clear logins and a user's root.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "servers/vxt-server/server_conf.h"

namespace vxt_server {
namespace {

// Packs the four parts into one number, the first part highest: address(127, 45, 0, 1) is
// 0x7F2D0001. The parts are not checked, so each must be from 0 to 255 or its bits run into its
// neighbour's.
constexpr platform::Ipv4Address address(int a, int b, int c, int d) {
    return static_cast<platform::Ipv4Address>((a << 24) | (b << 16) | (c << 8) | d);
}

// The text holds a comment and a blank line, so neither counts as a fault. Several defaults here
// carry over into later tests: the port 1235, the 64 connections and the user vxt-preauth.
TEST(ServerConf, AnEmptyTextGivesTheDefaults) {
    const ParsedConf parsed = parse_server_conf("# nothing set\n\n");
    ASSERT_TRUE(parsed.faults.empty());
    const Settings& s = parsed.settings;
    // Address 0 is 0.0.0.0.
    EXPECT_EQ(s.listen, (std::vector<Listen>{{0, 1235}}));
    EXPECT_EQ(s.users_file, "/etc/vxt/users");
    EXPECT_EQ(s.root_pattern, "/var/lib/vxt-server/%u");
    // Unset is distinct from an empty path here: the setting converts to false until a root is
    // given.
    EXPECT_FALSE(s.anonymous_root);
    EXPECT_TRUE(s.clear_logins.empty());
    EXPECT_TRUE(s.tls_cert.empty());
    EXPECT_FALSE(s.tls_only);
    EXPECT_EQ(s.reports, Reports::counts);
    EXPECT_EQ(s.max_connections, 64);
    EXPECT_EQ(s.max_per_address, 8);
    // These two are compared with a fresh server::Limits, not with numbers, so a new default there
    // needs no change here.
    EXPECT_EQ(s.limits.idle_limit_ms, server::Limits{}.idle_limit_ms);
    EXPECT_EQ(s.limits.request_limit_ms, server::Limits{}.request_limit_ms);
    EXPECT_EQ(s.penalty_per_pair, 5);
    EXPECT_EQ(s.penalty_per_address, 50);
    // The penalty times count seconds, while the limits above and the refusal delay count
    // milliseconds.
    EXPECT_EQ(s.penalty_window.count(), 600);
    EXPECT_EQ(s.penalty_duration.count(), 600);
    EXPECT_EQ(s.refusal_delay_ms, 2000);
    EXPECT_EQ(s.umask, 022u);
    EXPECT_EQ(s.preauth_user, "vxt-preauth");
    EXPECT_EQ(s.data_user, "vxt-data");
}

// Each text is parsed from scratch, so what a case doesn't set stays at its default. A predicate
// does the comparing because the settings differ in type and some cases look at several at once.
TEST(ServerConf, EachKeywordSetsItsSetting) {
    struct Case {
        std::string text;
        std::function<bool(const Settings&)> holds;
    };
    // The cases also pin the syntax: keywords and yes match in either case, quotes keep a blank
    // inside a value, a # after a value starts a comment, and a carriage return before the newline
    // is dropped.
    const Case cases[] = {
        {"listen 127.45.0.1",
         [](auto& s) {
             // The first listen line replaces the default address instead of adding to it, and a
             // missing port becomes 1235.
             return s.listen == std::vector<Listen>{{address(127, 45, 0, 1), 1235}};
         }},
        {"listen 127.45.0.1:2000\nlisten 0.0.0.0:1235",
         [](auto& s) {
             // A repeated listen adds an address, in the order of the text. Most keywords may not
             // be repeated: a second users line is a fault in a later test.
             return s.listen == std::vector<Listen>{{address(127, 45, 0, 1), 2000}, {0, 1235}};
         }},
        {"users /srv/vxt/users", [](auto& s) { return s.users_file == "/srv/vxt/users"; }},
        {"ROOT /srv/%u/files", [](auto& s) { return s.root_pattern == "/srv/%u/files"; }},
        {"anonymous /srv/pub", [](auto& s) { return s.anonymous_root == "/srv/pub"; }},
        {"clear-logins 10.0.0.0/8 192.168.1.7\nclear-logins 0.0.0.0/0",
         [](auto& s) {
             return s.clear_logins == std::vector<Network>{{address(10, 0, 0, 0), 8},
                                                           {address(192, 168, 1, 7), 32},
                                                           {0, 0}};
         }},
        {"tls-cert /c.pem\ntls-key /k.pem\ntls-only YES",
         [](auto& s) { return s.tls_cert == "/c.pem" && s.tls_key == "/k.pem" && s.tls_only; }},
        {"reports full", [](auto& s) { return s.reports == Reports::full; }},
        {"max-connections 100\nmax-per-address 100",
         [](auto& s) { return s.max_connections == 100 && s.max_per_address == 100; }},
        {"idle-limit 250ms\nrequest-limit 2\nstream-window 1min",
         [](auto& s) {
             // The three ways to write a time: 250ms stays 250, a bare 2 is seconds and gives
             // 2000, and 1min gives 60000.
             return s.limits.idle_limit_ms == 250 && s.limits.request_limit_ms == 2000 &&
                    s.limits.stream_window_ms == 60000;
         }},
        {"stream-minimum 64K", [](auto& s) { return s.limits.stream_minimum == 65536u; }},
        {"max-upload 4294967295", [](auto& s) { return s.max_upload == 4294967295u; }},
        {"free-space-floor 1G", [](auto& s) { return s.free_space_floor == (1ull << 30); }},
        {"free-space-floor 0", [](auto& s) { return s.free_space_floor == 0u; }},
        {"penalty-per-pair 3\npenalty-per-address 9\npenalty-window 2min\npenalty-duration 5000ms",
         [](auto& s) {
             // Converted to whole seconds: 2min is 120 and 5000ms is 5.
             return s.penalty_per_pair == 3 && s.penalty_per_address == 9 &&
                    s.penalty_window.count() == 120 && s.penalty_duration.count() == 5;
         }},
        {"refusal-delay 0", [](auto& s) { return s.refusal_delay_ms == 0; }},
        {"umask 077", [](auto& s) { return s.umask == 077u; }},
        {"preauth-user nobody\npreauth-root /run/empty\ndata-user www-data",
         [](auto& s) {
             return s.preauth_user == "nobody" && s.preauth_root == "/run/empty" &&
                    s.data_user == "www-data";
         }},
        {"users \"/srv/my users\" # quoted",
         [](auto& s) { return s.users_file == "/srv/my users"; }},
        {"users /u\r\nroot /r/%u\r\n",
         [](auto& s) { return s.users_file == "/u" && s.root_pattern == "/r/%u"; }},
    };
    for (const Case& c : cases) {
        const ParsedConf parsed = parse_server_conf(c.text);
        // The reason is printed only when there is a fault, since faults[0] of an empty vector is
        // undefined.
        EXPECT_TRUE(parsed.faults.empty())
            << c.text << "\n"
            << (parsed.faults.empty() ? "" : parsed.faults[0].reason);
        EXPECT_TRUE(c.holds(parsed.settings)) << c.text;
    }
}

// Each line is wrong in one way and must give exactly one fault, so a bad value can't also set off
// a second complaint.
TEST(ServerConf, EveryFaultIsReportedWithItsLineAndKeyword) {
    struct Case {
        std::string line;
        // Empty when the line gives no known keyword to name: an unknown word, or a line that
        // can't be split into words.
        std::string keyword;
        std::string reason;
    };
    const Case cases[] = {
        {"bogus 1", "", "unknown keyword bogus"},
        {"listen", "listen", "missing value"},
        {"users /a /b", "users", "too many values"},
        {"users \"\"", "users", "empty value"},
        {"users etc/users", "users", "must be an absolute path"},
        {"root /srv/%d", "root", "a % must be followed by u or %"},
        {"listen 127.1", "listen", "must be an IPv4 address, with :PORT of 1 to 65535 or none"},
        {"listen 127.0.0.1:0", "listen",
         "must be an IPv4 address, with :PORT of 1 to 65535 or none"},
        {"listen 127.0.0.1:65536", "listen",
         "must be an IPv4 address, with :PORT of 1 to 65535 or none"},
        {"clear-logins 10.1.2.3/8", "clear-logins",
         "must be IPv4 networks as ADDRESS/BITS (0 to 32, no bits set past them)"},
        {"clear-logins 10.0.0.0/33", "clear-logins",
         "must be IPv4 networks as ADDRESS/BITS (0 to 32, no bits set past them)"},
        {"tls-only maybe", "tls-only", "must be yes or no"},
        {"reports all", "reports", "must be counts or full"},
        {"max-connections 0", "max-connections", "must be a whole number from 1 to 1000000"},
        {"max-connections -1", "max-connections", "must be a whole number from 1 to 1000000"},
        {"idle-limit 0", "idle-limit",
         "must be a whole number with ms, s or min (s when none), at most 24 hours"},
        {"idle-limit 5h", "idle-limit",
         "must be a whole number with ms, s or min (s when none), at most 24 hours"},
        {"request-limit 1441min", "request-limit",
         "must be a whole number with ms, s or min (s when none), at most 24 hours"},
        {"penalty-window 1500ms", "penalty-window",
         "must be a whole number of seconds, at least 1"},
        {"stream-minimum 1P", "stream-minimum", "must be a whole number with K, M, G or T or none"},
        {"free-space-floor 99999999999999999T", "free-space-floor",
         "must be a whole number with K, M, G or T or none"},
        {"max-upload 4G", "max-upload", "must be at most 4294967295 bytes, the request's limit"},
        {"umask 0800", "umask", "must be an octal number from 0 to 777"},
        {"umask 1000", "umask", "must be an octal number from 0 to 777"},
        {"data-user a:b", "data-user", "must be a user name without blanks, ':' or '/'"},
        {"users \"/a", "", "malformed line"},
        {"data-user \"vxt data\"x", "", "malformed line"},
        {"users /a\x01", "", "malformed line"},
        {"listen\xe2\x80\x90x 1", "", "unknown keyword listen\\E2\\80\\90x"},
    };
    for (const Case& c : cases) {
        const ParsedConf parsed = parse_server_conf("# first\n" + c.line + "\n");
        // Must stop the test on a mismatch, because the next line reads faults[0].
        ASSERT_EQ(parsed.faults.size(), 1u) << c.line;
        EXPECT_EQ(parsed.faults[0], (ConfFault{2, c.keyword, c.reason})) << c.line;
    }
}

TEST(ServerConf, TheWholeTextIsCheckedAndFaultsComeInItsOrder) {
    const ParsedConf parsed = parse_server_conf(
        "tls-only yes\n"           // 1: without a certificate, shown once all is read
        "users /etc/vxt/users\n"   // 2
        "users /other\n"           // 3: twice
        "frobnicate\n"             // 4
        "tls-key /k.pem\n"         // 5: without tls-cert
        "max-per-address 65\n"     // 6: more than the connections' 64
        "data-user vxt-preauth\n"  // 7: the pre-login identity
        "umask 9\n");              // 8
    const std::vector<ConfFault> expected = {
        {1, "tls-only", "tls-only yes without tls-cert"},
        {3, "users", "given twice"},
        {4, "", "unknown keyword frobnicate"},
        {5, "tls-key", "tls-key without tls-cert"},
        {6, "max-per-address", "more than max-connections"},
        {7, "data-user", "the same user as preauth-user"},
        {8, "umask", "must be an octal number from 0 to 777"},
    };
    EXPECT_EQ(parsed.faults, expected);
}

TEST(ServerConf, ACertificateNeedsItsKey) {
    const ParsedConf parsed = parse_server_conf("listen 127.45.0.1\ntls-cert /c.pem\n");
    EXPECT_EQ(parsed.faults, (std::vector<ConfFault>{{2, "tls-cert", "tls-cert without tls-key"}}));
}

TEST(ServerConf, AFaultLineNamesFileLineAndKeyword) {
    EXPECT_EQ(conf_fault_line("/etc/vxt/server.conf", {7, "umask", "must be octal"}),
              "/etc/vxt/server.conf:7: umask: must be octal");
    // An empty keyword is left out together with its colon.
    EXPECT_EQ(conf_fault_line("s.conf", {3, "", "unknown keyword x"}),
              "s.conf:3: unknown keyword x");
    EXPECT_EQ(conf_fault_line("s.conf", {0, "", "no such file"}), "s.conf: no such file");
}

TEST(ServerConf, ClearLoginNetworks) {
    const std::vector<Network> networks = {{address(10, 0, 0, 0), 8},
                                           {address(192, 168, 1, 7), 32}};
    struct Case {
        platform::Ipv4Address address;
        bool inside;
    };
    const Case cases[] = {
        {address(10, 0, 0, 0), true},    {address(10, 255, 255, 255), true},
        {address(11, 0, 0, 0), false},   {address(9, 255, 255, 255), false},
        {address(192, 168, 1, 7), true}, {address(192, 168, 1, 8), false},
        {address(127, 0, 0, 1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in_networks(networks, c.address), c.inside) << c.address;
    }
    // An empty list, which is the default of clear_logins, holds no address.
    EXPECT_FALSE(in_networks({}, address(10, 0, 0, 1)));
    // With a prefix of 0 no bit is compared, so an unrelated address is inside.
    const std::vector<Network> everywhere = {{0, 0}};
    EXPECT_TRUE(in_networks(everywhere, address(203, 0, 113, 9)));
}

// The user's name replaces %u at each place it stands, with its case kept, and %% gives a single
// %: /srv/100%%/%u for ann becomes /srv/100%/ann. A pattern without %u gives the users one shared
// directory.
TEST(ServerConf, AUsersRoot) {
    Settings settings;
    struct Case {
        std::string pattern;
        std::string user;
        // The user's own root. When not empty it is the result as it stands, and the pattern is
        // not used.
        std::string own;
        std::string root;
    };
    const Case cases[] = {
        {"/var/lib/vxt-server/%u", "ann", "", "/var/lib/vxt-server/ann"},
        {"/srv/%u/%u-files", "Bob", "", "/srv/Bob/Bob-files"},
        {"/srv/100%%/%u", "ann", "", "/srv/100%/ann"},
        {"/srv/shared", "ann", "", "/srv/shared"},
        {"/srv/%u", "ann", "/home/ann/vxt", "/home/ann/vxt"},
    };
    for (const Case& c : cases) {
        settings.root_pattern = c.pattern;
        EXPECT_EQ(user_root(settings, c.user, c.own), c.root) << c.pattern;
    }
}

}  // namespace
}  // namespace vxt_server

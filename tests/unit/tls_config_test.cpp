// tls.conf's text: its syntax, the blocks it gives, which block decides for
// a host, and where a port is mapped.
#include "core/tls_config/tls_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::KeyPin;
using platform::TlsMinVersion;
using tls_config::Block;

// The SHA-256 pins of the tests: bytes 0 to 31, and 32 bytes of 0xFF.
constexpr const char* PIN_COUNTING = "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
// 32 bytes are 256 bits: 42 characters carry 252 of them, and the last four ones with two zero
// bits after them make 60, which Base64 writes as "8". One "=" then fills the group of four.
constexpr const char* PIN_ONES = "sha256////////////////////////////////////////////8=";

// Builds the bytes without any Base64, so that comparing them with the parsed PIN_COUNTING tests
// the parser's decoder against something independent of it.
KeyPin counting_pin() {
    KeyPin pin{};
    for (std::size_t i = 0; i < pin.size(); ++i) {
        pin[i] = static_cast<std::uint8_t>(i);
    }
    return pin;
}

// The first block sets few keywords and the second nearly all, so the test sees both the defaults
// and the values. A blank line or a comment does not end a block; only the next host line does,
// which is why the port line after the blank one still belongs to the first block.
TEST(TlsConfigParse, BlocksKeepEveryKeywordInTheirOrder) {
    const std::string text = std::string() +
                             "# the site's servers\n"
                             "host files.example.com 10.1.2.*\n"
                             "    tls on\n"
                             "    ca /etc/vxt/site-ca.pem\n"
                             "    port 1235 11235\n"
                             "\n"
                             "    port 1234 11234   # and the peer port\n"
                             "host self.example.com\n"
                             "\ttls on\n"
                             "\tca self.pem\n"
                             "\tverify-name real.example.com\n"
                             "\tpin " +
                             PIN_COUNTING +
                             "\n"
                             "\tpin " +
                             PIN_ONES +
                             "\n"
                             "\tcert client/cert.pem\n"
                             "\tkey client/key.pem\n"
                             "\tmin-version 1.3\n"
                             "host *\n"
                             "    tls off\n";
    const tls_config::Parsed parsed = tls_config::parse(text, "/etc/vxt");
    // The message reads parsed.error only when the check fails, which is just when there is an
    // error to read.
    ASSERT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->reason;
    ASSERT_EQ(parsed.blocks.size(), 3u);

    const Block& site = parsed.blocks[0];
    EXPECT_EQ(site.line, 2u);
    EXPECT_EQ(site.patterns, (std::vector<std::string>{"files.example.com", "10.1.2.*"}));
    EXPECT_TRUE(site.tls);
    ASSERT_TRUE(site.ca);
    // raw keeps the name as written and resolved is the one to open. An absolute name is the same
    // in both; "self.pem" in the next block resolves to "/etc/vxt/self.pem".
    EXPECT_EQ(site.ca->raw, "/etc/vxt/site-ca.pem");
    EXPECT_EQ(site.ca->resolved, "/etc/vxt/site-ca.pem");
    EXPECT_EQ(site.ca->line, 4u);
    // A keyword that is not given leaves its field empty, so whoever reads a block has to test ca,
    // cert and key before using them.
    EXPECT_FALSE(site.cert);
    EXPECT_FALSE(site.key);
    EXPECT_TRUE(site.verify_name.empty());
    EXPECT_TRUE(site.pins.empty());
    ASSERT_EQ(site.ports.size(), 2u);
    // The pairs stay in the order written and are not sorted: 1235 comes before 1234.
    EXPECT_EQ(site.ports[0].from, 1235);
    EXPECT_EQ(site.ports[0].to, 11235);
    EXPECT_EQ(site.ports[1].from, 1234);
    EXPECT_EQ(site.ports[1].to, 11234);
    // The block has no min-version line, so this is the default.
    EXPECT_EQ(site.min_version, TlsMinVersion::tls_1_2);

    const Block& self = parsed.blocks[1];
    EXPECT_EQ(self.line, 8u);
    EXPECT_EQ(self.verify_name, "real.example.com");
    ASSERT_TRUE(self.ca);
    EXPECT_EQ(self.ca->raw, "self.pem");
    EXPECT_EQ(self.ca->resolved, "/etc/vxt/self.pem");
    ASSERT_TRUE(self.cert && self.key);
    EXPECT_EQ(self.cert->resolved, "/etc/vxt/client/cert.pem");
    EXPECT_EQ(self.key->resolved, "/etc/vxt/client/key.pem");
    EXPECT_EQ(self.key->line, 15u);
    KeyPin ones{};
    ones.fill(0xFF);
    // Unlike ca or tls, pin may be given more than once in a block, and the pins are kept in their
    // order.
    EXPECT_EQ(self.pins, (std::vector<KeyPin>{counting_pin(), ones}));
    EXPECT_EQ(self.min_version, TlsMinVersion::tls_1_3);

    EXPECT_EQ(parsed.blocks[2].patterns, std::vector<std::string>{"*"});
    EXPECT_FALSE(parsed.blocks[2].tls);
}

// Keywords and on/off in any case, Windows line ends, a last line without
// one, quoted names with blanks, and comments at the start of any word.
TEST(TlsConfigParse, SpellingsThatMeanTheSame) {
    const std::string text =
        "HOST a\r\n"
        "  TLS On\r\n"
        "  Ca \"My Files/site ca.pem\"  # quoted\r\n"
        "  Min-Version 1.2\r\n"
        "#host b\r\n"
        "host \"c d\" e\n"
        "  tls OFF\n"
        "host f\n"
        "  tls Required\n";
    // The directory is a Windows one, though the parser is the same on any platform; the file name
    // in the text uses "/".
    const tls_config::Parsed parsed = tls_config::parse(text, "C:\\Users\\me\\vxt");
    ASSERT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->reason;
    ASSERT_EQ(parsed.blocks.size(), 3u);
    EXPECT_TRUE(parsed.blocks[0].tls);
    // "on" sets tls alone, while "required" in the last block sets both tls and required.
    EXPECT_FALSE(parsed.blocks[0].required);
    ASSERT_TRUE(parsed.blocks[0].ca);
    EXPECT_EQ(parsed.blocks[0].ca->raw, "My Files/site ca.pem");
    // The joining separator is "/" even after a directory written with backslashes. Keywords may
    // come in any case, but the value keeps its own capitals and its blanks, and loses only its
    // quotes.
    EXPECT_EQ(parsed.blocks[0].ca->resolved, "C:\\Users\\me\\vxt/My Files/site ca.pem");
    EXPECT_EQ(parsed.blocks[1].line, 6u);
    EXPECT_EQ(parsed.blocks[1].patterns, (std::vector<std::string>{"c d", "e"}));
    EXPECT_FALSE(parsed.blocks[1].tls);
    EXPECT_TRUE(parsed.blocks[2].tls);
    EXPECT_TRUE(parsed.blocks[2].required);
}

// A text with nothing to say is valid and gives an empty list, which is not a fault. The last text
// shows that blanks and a Windows line end alone count as an empty line.
TEST(TlsConfigParse, TextsWithoutBlocks) {
    for (const char* text : {"", "\n\n", "# nothing yet\n   # indented\n", "  \t \r\n"}) {
        const tls_config::Parsed parsed = tls_config::parse(text, "/etc/vxt");
        EXPECT_FALSE(parsed.error) << text;
        EXPECT_TRUE(parsed.blocks.empty()) << text;
    }
}

// The first fault of the whole text stops it, whatever host is asked for
// later: its line, counted from 1, and its reason.
TEST(TlsConfigParse, FaultsNameTheirLine) {
    struct Case {
        std::string text;
        std::size_t line;
        std::string reason;
    };
    const std::string block = "host a\n tls on\n";  // lines 1 and 2
    const std::vector<Case> cases = {
        {"tls on\n", 1, "keyword outside a host block"},
        {"# first\n\n ca x.pem\nhost a\n tls on\n", 3, "keyword outside a host block"},
        {block + " bogus x\n", 3, "unknown keyword bogus"},
        {block + " host-name x\n", 3, "unknown keyword host-name"},
        {block + " tls=on\n", 3, "unknown keyword tls=on"},
        {block + " verfy-name files.example.com\n", 3, "unknown keyword verfy-name"},
        // A look-alike shows what it is: here a hyphen pasted as U+2010.
        {block + " verify\xE2\x80\x90name a\n", 3, "unknown keyword verify\\E2\\80\\90name"},
        {block + " \"ca \" a.pem\n", 3, "unknown keyword \"ca \""},
        {block + " \"\" a.pem\n", 3, "unknown keyword \"\""},
        {block + " \"min-version\t\" 1.2\n", 3, "unknown keyword min-version\\09"},
        {"host\n tls on\n", 1, "host needs a pattern"},
        {"host # all\n tls on\n", 1, "host needs a pattern"},
        {"host a\n tls yes\n", 2, "tls must be on, off or required"},
        {"host a\n tls\n", 2, "missing value"},
        {block + " ca\n", 3, "missing value"},
        {block + " port 1235\n", 3, "port takes two ports: FROM TO"},
        {block + " port 1235:11235\n", 3, "port takes two ports: FROM TO"},
        {block + " port\n", 3, "port takes two ports: FROM TO"},
        {block + " ca a.pem b.pem\n", 3, "too many values"},
        {block + " tls on off\n", 3, "too many values"},
        {block + " port 1235 11235 1236\n", 3, "port takes two ports: FROM TO"},
        {block + " ca \"\"\n", 3, "empty value"},
        {block + " tls off\n", 3, "keyword given twice in one block"},
        {block + " ca a.pem\n ca b.pem\n", 4, "keyword given twice in one block"},
        {block + " min-version 1.2\n min-version 1.3\n", 4, "keyword given twice in one block"},
        {block + " verify-name a\n verify-name b\n", 4, "keyword given twice in one block"},
        // A block of its own may say again what the one before it said.
        {block + "host b\n tls on\n tls on\n", 5, "keyword given twice in one block"},
        // A name that would match a whole domain, or no host at all.
        {block + " verify-name .example.com\n", 3,
         "verify-name must be one host name or address, without wildcards"},
        {block + " verify-name *.example.com\n", 3,
         "verify-name must be one host name or address, without wildcards"},
        {block + " verify-name a..example.com\n", 3,
         "verify-name must be one host name or address, without wildcards"},
        {block + " verify-name example.com.\n", 3,
         "verify-name must be one host name or address, without wildcards"},
        {block + " verify-name \"a b\"\n", 3,
         "verify-name must be one host name or address, without wildcards"},
        {block + " min-version 1.1\n", 3, "min-version must be 1.2 or 1.3"},
        {block + " min-version 1.3.0\n", 3, "min-version must be 1.2 or 1.3"},
        {block + " port 0 1235\n", 3, "port must be two numbers from 1 to 65535"},
        {block + " port 1235 65536\n", 3, "port must be two numbers from 1 to 65535"},
        {block + " port 1235 99999999999999999999\n", 3,
         "port must be two numbers from 1 to 65535"},
        {block + " port -1 1235\n", 3, "port must be two numbers from 1 to 65535"},
        {block + " port +1235 1\n", 3, "port must be two numbers from 1 to 65535"},
        {block + " port 0x10 1\n", 3, "port must be two numbers from 1 to 65535"},
        {block + " port 1235 1\n port 1235 2\n", 4, "port mapped twice"},
        // No tls line: the block's host line, when the next block starts or at the end.
        {"host a\n ca x.pem\nhost b\n tls on\n", 1, "host block without a tls line"},
        {block + "\nhost b\n# nothing\n", 4, "host block without a tls line"},
        {block + " cert c.pem\n", 3, "cert without key"},
        {block + " key k.pem\nhost b\n tls off\n", 3, "key without cert"},
        {block + " ca \"open.pem\n", 3, "malformed line"},
        {block + " ca a\"b.pem\n", 3, "malformed line"},
        {block + " ca \"a\"b.pem\n", 3, "malformed line"},
        {block + " ca a.pem\x01\n", 3, "malformed line"},
        {block + std::string(" ca a\0b.pem\n", 12), 3, "malformed line"},
        {block + " ca a.pem\x7F\n", 3, "malformed line"},
        {block + " ca a.pem\r\r\n", 3, "malformed line"},
        // The earlier of two faults.
        {"host a\n bogus\n tls maybe\n", 2, "unknown keyword bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const tls_config::Parsed parsed = tls_config::parse(c.text, "/etc/vxt");
        // The lines below read through parsed.error, so a text that parses after all must end the
        // test here.
        ASSERT_TRUE(parsed.error);
        EXPECT_EQ(parsed.error->line, c.line);
        EXPECT_EQ(parsed.error->reason, c.reason);
        // A fault anywhere drops the blocks read before it too, so a caller cannot go on with half
        // a configuration.
        EXPECT_TRUE(parsed.blocks.empty());
    }
}

// A pin is "sha256//" and the padded Base64 of exactly 32 bytes, spelled
// the one way an encoder spells them.
TEST(TlsConfigParse, PinsThatAreRefused) {
    // 44 characters, the last of them the "="; substr(0, 43) in the list below therefore cuts off
    // just the padding.
    const std::string counting = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    // The row with unused bits would decode to 32 bytes in a lenient decoder. The last character
    // before the "=" carries four bits of data and two spare ones that must be zero: "8" is 60, or
    // 111100, while "9" is 61 and sets a spare bit. Refusing it leaves one spelling for each pin.
    const std::vector<std::string> refused = {
        counting,                                                // no prefix
        "sha1//" + counting,                                     // another hash
        "SHA256//" + counting,                                   // the prefix as curl spells it
        "sha256/" + counting,                                    // one slash
        "sha256//" + counting.substr(0, 43),                     // no padding
        "sha256//" + counting + "=",                             // padding too long
        "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=",  // unused bits set
        "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g",  // 33 bytes
        "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==",  // 31 bytes
        "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd-h8=",  // URL alphabet
        "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd=h8=",  // padding inside
        "sha256//",                                              // nothing
    };
    for (const std::string& pin : refused) {
        SCOPED_TRACE(pin);
        // The pin ends the text without a line end, so the fault must be found on an unfinished
        // last line as well. The directory is empty because no file name is resolved here.
        const tls_config::Parsed parsed = tls_config::parse("host a\n tls on\n pin " + pin, "");
        ASSERT_TRUE(parsed.error);
        EXPECT_EQ(parsed.error->line, 3u);
        EXPECT_EQ(parsed.error->reason, "pin must be sha256// and the base64 of 32 bytes");
    }
}

TEST(TlsConfigParse, RelativeNamesJoinTheConfigurationsDirectory) {
    struct Case {
        std::string directory;
        std::string name;
        std::string resolved;
    };
    // A name that starts with "/" or a backslash is taken as it is. Any other is put after the
    // directory, with a "/" between them only where the directory does not already end in a
    // separator, as "/" and "home\me\" do. The "../" stays in the result: names are joined as text
    // and not tidied.
    const std::vector<Case> cases = {
        {"/etc/vxt", "site-ca.pem", "/etc/vxt/site-ca.pem"},
        {"/etc/vxt", "certs/site-ca.pem", "/etc/vxt/certs/site-ca.pem"},
        {"/etc/vxt", "../ssl/site-ca.pem", "/etc/vxt/../ssl/site-ca.pem"},
        {"/etc/vxt", "/srv/ca.pem", "/srv/ca.pem"},
        {"/etc/vxt", "\\\\server\\share\\ca.pem", "\\\\server\\share\\ca.pem"},
        {"/", "ca.pem", "/ca.pem"},
        {"home\\me\\", "ca.pem", "home\\me\\ca.pem"},
        {".", "ca.pem", "./ca.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + " + " + c.name);
        // The same name serves for both cert and key, since either one without the other is a
        // fault and would leave no block to look at.
        const tls_config::Parsed parsed =
            tls_config::parse("host a\n tls on\n cert " + c.name + "\n key " + c.name, c.directory);
        ASSERT_FALSE(parsed.error) << parsed.error->reason;
        EXPECT_EQ(parsed.blocks[0].cert->raw, c.name);
        EXPECT_EQ(parsed.blocks[0].cert->resolved, c.resolved);
        EXPECT_EQ(parsed.blocks[0].key->resolved, c.resolved);
    }
}

// "~" leads to the home of the user whose file it is, as in ssh_config; the
// system's file is no user's, and a user with no home has none to lead to.
// Any other name that starts with "~" is a relative name like the rest.
TEST(TlsConfigParse, NamesInTildeAreInTheUsersHome) {
    // The first value says that the file belongs to a user, the second is that user's home. Both
    // are needed: without the first, "~" is refused whatever the home.
    const tls_config::Tilde users{true, "/home/ann"};
    // A user's file with an empty home: "~/ca.pem" must fail here with its own reason, not resolve
    // to "/ca.pem".
    const tls_config::Tilde homeless{true, ""};
    // The default stands for the system's file, so a caller that gives no tilde to parse gets "~"
    // refused.
    const tls_config::Tilde systems{};
    struct Case {
        std::string name;
        tls_config::Tilde tilde;
        std::string resolved;  // empty: a fault at the line
        // Has a default so that the rows that resolve can leave it out.
        std::string_view reason = {};
    };
    // Only a "~" that is the whole name or has a separator right after it leads to the home. That
    // separator becomes "/" and the rest is left alone, so "~\certs\ca.pem" gives
    // "/home/ann/certs\ca.pem", and "~/" gives the home without a slash at its end. "~ann/ca.pem"
    // is joined to the directory and does not look up a user ann.
    const std::vector<Case> cases = {
        {"~/certs/ca.pem", users, "/home/ann/certs/ca.pem"},
        {"~\\certs\\ca.pem", users, "/home/ann/certs\\ca.pem"},
        {"~", users, "/home/ann"},
        {"~/", users, "/home/ann"},
        {"~ann/ca.pem", users, "/etc/vxt/~ann/ca.pem"},
        {"~ca.pem", systems, "/etc/vxt/~ca.pem"},
        {"certs/~/ca.pem", systems, "/etc/vxt/certs/~/ca.pem"},
        {"~/ca.pem", systems, "", "no ~ in the system's file"},
        {"~", systems, "", "no ~ in the system's file"},
        {"~/ca.pem", homeless, "", "~ without a home directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.tilde.users_file ? " in a user's file" : " in the system's"));
        const tls_config::Parsed parsed =
            tls_config::parse("host a\n tls on\n ca " + c.name + "\n", "/etc/vxt", c.tilde);
        if (c.resolved.empty()) {
            ASSERT_TRUE(parsed.error);
            EXPECT_EQ(parsed.error->line, 3u);
            EXPECT_EQ(parsed.error->reason, c.reason);
            // After a fault there are no blocks, so the checks on blocks[0] below must not be
            // reached.
            continue;
        }
        ASSERT_FALSE(parsed.error) << parsed.error->reason;
        // raw still shows the "~" as the user wrote it, even where resolved has replaced it.
        EXPECT_EQ(parsed.blocks[0].ca->raw, c.name);
        EXPECT_EQ(parsed.blocks[0].ca->resolved, c.resolved);
    }
}

// The name is cut at its last separator, of either kind. Two results are not a plain cut:
// "/tls.conf" gives "/" and not an empty text, and a bare "tls.conf" gives ".". Both are
// directories that parse can join a name to, as "/ca.pem" and "./ca.pem" in the test of relative
// names.
TEST(TlsConfigParse, DirectoryOfTheConfigurationFile) {
    EXPECT_EQ(tls_config::directory_of("/home/me/.config/vxt/tls.conf"), "/home/me/.config/vxt");
    EXPECT_EQ(tls_config::directory_of("/tls.conf"), "/");
    EXPECT_EQ(tls_config::directory_of("tls.conf"), ".");
    EXPECT_EQ(tls_config::directory_of("conf/tls.conf"), "conf");
    EXPECT_EQ(tls_config::directory_of("C:\\Users\\me\\AppData\\Roaming\\vxt\\tls.conf"),
              "C:\\Users\\me\\AppData\\Roaming\\vxt");
}

TEST(TlsConfigMatch, PatternsAgainstTheNameAsTyped) {
    struct Case {
        const char* pattern;
        const char* host;
        bool matches;
    };
    // "*" stands for any run of characters, dots and the empty run included, and "?" for exactly
    // one; the whole host must be used up. So "*.example.com" takes "a.b.example.com" but not
    // "example.com", which lacks the dot. "a*b*c" against "abcbc" needs the second star to take
    // "cb": a matcher that stopped at the first "c" would have text left over and wrongly fail.
    const Case cases[] = {
        {"files.example.com", "files.example.com", true},
        {"files.example.com", "FILES.Example.COM", true},
        {"FILES.EXAMPLE.COM", "files.example.com", true},
        {"files.example.com", "files.example.com.", false},
        {"files.example.com", "files", false},
        {"*", "anything.at.all", true},
        {"*", "10.1.2.3", true},
        {"*.example.com", "files.example.com", true},
        {"*.example.com", "a.b.example.com", true},
        {"*.example.com", "example.com", false},
        {"10.1.2.*", "10.1.2.3", true},
        {"10.1.2.*", "10.1.20.3", false},
        {"10.1.2.*", "10.1.2.", true},
        {"host?", "host1", true},
        {"host?", "HOST1", true},
        {"host?", "host", false},
        {"host?", "host12", false},
        {"?", "", false},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "acb", false},
        {"a*b*c", "abcbc", true},
        {"a*b", "abab", true},
        {"*a", "bab", false},
        {"**", "x", true},
        {"*?", "", false},
        {"127.1", "127.0.0.1", false},  // the text, never what it resolves to
        {"[ab]", "a", false},           // no character classes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tls_config::host_matches(c.pattern, c.host), c.matches)
            << c.pattern << " against " << c.host;
    }
    // What would take a naive matcher exponential time.
    const std::string many(200, 'a');
    // The text has no "b", so each way of sharing 200 letters among the stars fails, and a matcher
    // that tries them all would hardly finish. Nothing here measures the time: a slow matcher
    // shows as a test that hangs.
    EXPECT_FALSE(tls_config::host_matches("*a*a*a*a*a*a*a*a*a*a*b", many));
}

TEST(TlsConfigMatch, TheFirstBlockThatMatchesDecides) {
    const tls_config::Parsed parsed = tls_config::parse(
        "host files.example.com 10.1.2.*\n tls on\n ca site.pem\n"
        "host *.example.com\n tls on\n"
        "host legacy.example.com\n tls off\n"
        "host *\n tls off\n"
        "host never.example.com\n tls on\n",
        "/etc/vxt");
    ASSERT_FALSE(parsed.error);
    // Names a block by its host line. Lines count from 1, so 0 is free to mean that no block
    // matched.
    const auto line_for = [&](const char* host) {
        const Block* block = tls_config::find_block(parsed.blocks, host);
        return block == nullptr ? 0u : block->line;
    };
    EXPECT_EQ(line_for("files.example.com"), 1u);
    EXPECT_EQ(line_for("10.1.2.77"), 1u);  // the second pattern of the first block
    // The search ignores case just as host_matches does.
    EXPECT_EQ(line_for("Files.Example.Com"), 1u);
    EXPECT_EQ(line_for("legacy.example.com"), 4u);  // the earlier, wider block wins
    EXPECT_EQ(line_for("10.1.3.1"), 8u);            // host * with tls off exempts
    EXPECT_EQ(line_for("never.example.com"), 4u);
    EXPECT_FALSE(tls_config::find_block(parsed.blocks, "10.1.3.1")->tls);

    const tls_config::Parsed without_default =
        tls_config::parse("host files.example.com\n tls on\n", "/etc/vxt");
    // Without a "host *" block a host may match nothing, and the result is null, so callers have
    // to test it. That differs from a match with tls off, which gives a block.
    EXPECT_EQ(tls_config::find_block(without_default.blocks, "other.example.com"), nullptr);
    EXPECT_EQ(tls_config::find_block({}, "files.example.com"), nullptr);
}

TEST(TlsConfigPorts, MappedPortsAndTheRest) {
    // The second pair leads to 1236, which is itself the start of the third, so a lookup that
    // followed its own result would end at 443.
    const tls_config::Parsed parsed = tls_config::parse(
        "host a\n tls on\n port 1235 11235\n port 1234 1236\n port 1236 443\n", "");
    ASSERT_FALSE(parsed.error);
    const auto& ports = parsed.blocks[0].ports;
    EXPECT_EQ(tls_config::map_port(ports, 1235), 11235);
    // One step only: 1234 goes to 1236, not on to 443.
    EXPECT_EQ(tls_config::map_port(ports, 1234), 1236);
    EXPECT_EQ(tls_config::map_port(ports, 1236), 443);
    // A port with no pair comes back unchanged, so callers can pass any port through without
    // asking first; an empty list changes nothing at all.
    EXPECT_EQ(tls_config::map_port(ports, 21), 21);
    EXPECT_EQ(tls_config::map_port(ports, 65535), 65535);
    EXPECT_EQ(tls_config::map_port({}, 1235), 1235);
}

}  // namespace

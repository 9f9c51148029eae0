// Password hashes: yescrypt made and checked, and what never matches.
#include <gtest/gtest.h>

#include <string>

#include "platform/password_hash.h"

namespace platform {
namespace {

// Made by another caller of the system's crypt library, with this salt.
constexpr std::string_view KNOWN_HASH =
    "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$zwtVrjrUCmXcyLTs6oxLTQlzifSUkF8RHJ./tK5KU79";

// The wrong passwords are near misses: one letter short, a trailing space, another case, nothing
// at all, and a line end left on.
TEST(PasswordHash, AKnownHashMatchesItsPasswordAlone) {
    EXPECT_TRUE(password_matches("correct horse", KNOWN_HASH));
    for (const std::string_view wrong :
         {"correct hors", "correct horse ", "Correct horse", "", "correct horse\n"}) {
        EXPECT_FALSE(password_matches(wrong, KNOWN_HASH)) << wrong;
    }
}

TEST(PasswordHash, ANewHashIsYescryptWithAFreshSalt) {
    const auto first = make_password_hash("s3cret");
    const auto second = make_password_hash("s3cret");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->starts_with("$y$")) << *first;
    // The same password gives two different hashes because each has its own salt. Both still
    // match, since the salt is stored in the hash.
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(password_matches("s3cret", *first));
    EXPECT_TRUE(password_matches("s3cret", *second));
    EXPECT_FALSE(password_matches("s3cret!", *first));
}

TEST(PasswordHash, WhatCannotBeComputedMatchesNothing) {
    // The length is 13 + 1 + 4 = 18. Passed on as a C string, this would end at the NUL and match
    // the known hash, so it has to be refused.
    const std::string with_nul("correct horse\0tail", 18);
    EXPECT_FALSE(password_matches(with_nul, KNOWN_HASH));
    // Among these are marks used for locked accounts, settings without a hash, an unknown prefix
    // and the known hash cut short. Each is also tried with an empty password, which must not
    // match an empty or broken hash.
    for (const std::string_view hash : {"", "!", "*", "*0", "$y$", "$y$j9T$", "$zz$abc",
                                        "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$zwtVrjrUCmXcyLTs6oxLTQ"}) {
        EXPECT_FALSE(password_matches("correct horse", hash)) << hash;
        EXPECT_FALSE(password_matches("", hash)) << hash;
    }
}

// The result is false whatever the password, so this check can never let a login in.
TEST(PasswordHash, TheDummyCheckFailsForEveryPassword) {
    EXPECT_FALSE(check_against_dummy(""));
    EXPECT_FALSE(check_against_dummy("vxt-server dummy"));
    EXPECT_FALSE(check_against_dummy("correct horse"));
}

TEST(PasswordHash, ASecretIsWiped) {
    std::string secret = "correct horse";
    wipe_secret(secret);
    EXPECT_TRUE(secret.empty());
}

}  // namespace
}  // namespace platform

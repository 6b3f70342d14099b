/*
 * Fixes the order, the raw strings and the default of the three repeat modes, checks that only the
 * exact raw strings are read back, and that modes work as elements of a hash set.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "core/RepeatMode.hpp"

namespace quorvel {
namespace {

TEST(RepeatModeTest, ListsItsCasesInOrderWithTheirRawStrings) {
    ASSERT_EQ(RepeatMode::allCases.size(), 3u);
    EXPECT_EQ(RepeatMode::allCases[0], RepeatMode::off);
    EXPECT_EQ(RepeatMode::allCases[1], RepeatMode::all);
    EXPECT_EQ(RepeatMode::allCases[2], RepeatMode::one);
    EXPECT_EQ(RepeatMode(RepeatMode::off).rawValue(), "off");
    EXPECT_EQ(RepeatMode(RepeatMode::all).rawValue(), "all");
    EXPECT_EQ(RepeatMode(RepeatMode::one).rawValue(), "one");
    EXPECT_EQ(RepeatMode(), RepeatMode::off);
}

TEST(RepeatModeTest, RawStringsRoundTripAndNothingElseIsAccepted) {
    for (RepeatMode mode : RepeatMode::allCases) {
        const auto read = RepeatMode::fromRaw(std::string(mode.rawValue()));
        ASSERT_TRUE(read.has_value()) << mode.rawValue();
        EXPECT_EQ(*read, mode);
    }
    // Near misses: wrong case, a space on either side, other words, and "o", which begins both
    // "off" and "one".
    for (const char* text : {"", "Off", "ALL", "One", " one", "one ", "none", "repeat", "o"}) {
        EXPECT_FALSE(RepeatMode::fromRaw(text).has_value()) << '"' << text << '"';
    }
    // A raw string with an embedded terminator is not the same text.
    EXPECT_FALSE(RepeatMode::fromRaw(std::string_view("all\0", 4)).has_value());
}

TEST(RepeatModeTest, IsHashableAndDistinct) {
    // A set drops equal elements, so a size of 3 shows that the modes are pairwise unequal.
    std::unordered_set<RepeatMode> modes(RepeatMode::allCases.begin(), RepeatMode::allCases.end());
    EXPECT_EQ(modes.size(), 3u);
    EXPECT_TRUE(modes.contains(RepeatMode::one));
    EXPECT_NE(RepeatMode(RepeatMode::all), RepeatMode(RepeatMode::one));
}

}  // namespace
}  // namespace quorvel

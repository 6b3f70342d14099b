/*
 * Pins down which song follows the current one and where items land when a list is reordered. The
 * tests of next go from a table in which the chooser must stay unused, through an empty list, to
 * choosers that record what they are offered and finally the default random one. The insertion and
 * move tests compare whole lists of letters, so a lost, doubled or misplaced item shows up. The
 * last test repeats the main calls with an id type that has little more than equality and a
 * separate hash.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/PlaybackOrder.hpp"

namespace quorvel {
namespace {

using Id = std::string;
using List = std::vector<Id>;
using Ids = std::unordered_set<Id>;

const List abc{"A", "B", "C"};

// One call of next: the fields from list to shuffle stand in the order of its arguments. An
// expected value of nullopt means that playback ends.
struct NextCase {
    const char* name;
    List list;
    std::optional<Id> current;
    bool naturalEnd;
    bool autoStop;
    RepeatMode mode;
    bool shuffle;
    std::optional<Id> expected;
};

TEST(PlaybackOrderNextTest, FollowsTheRulesInOrder) {
    // The rows fix the precedence of the rules. Auto-stop at a natural end comes first, then a
    // missing or unknown current song gives the first one, then `one` repeats at a natural end,
    // and only then does shuffle count. Without shuffle the next song in the list follows; after
    // the last, only `all` wraps, so a user's next on "C" gives "A" under `all` but nothing under
    // `one`.
    const NextCase cases[] = {
        {"natural end with auto-stop", abc, "A", true, true, RepeatMode::all, false, std::nullopt},
        {"auto-stop wins over one", abc, "B", true, true, RepeatMode::one, false, std::nullopt},
        {"auto-stop wins over shuffle", abc, "B", true, true, RepeatMode::all, true, std::nullopt},
        {"auto-stop without natural end moves on", abc, "A", false, true, RepeatMode::off, false, "B"},
        {"no current gives the first", abc, std::nullopt, true, false, RepeatMode::one, true, "A"},
        {"unknown current gives the first", abc, "X", false, false, RepeatMode::off, false, "A"},
        {"unknown current under one at natural end", abc, "X", true, false, RepeatMode::one, false, "A"},
        {"one repeats at natural end", abc, "B", true, false, RepeatMode::one, false, "B"},
        {"one repeats before shuffle is asked", abc, "B", true, false, RepeatMode::one, true, "B"},
        {"user next under one moves on", abc, "A", false, false, RepeatMode::one, false, "B"},
        {"user next under one after the last", abc, "C", false, false, RepeatMode::one, false, std::nullopt},
        {"natural end under off moves on", abc, "A", true, false, RepeatMode::off, false, "B"},
        {"all wraps after the last", abc, "C", false, false, RepeatMode::all, false, "A"},
        {"off stops after the last", abc, "C", true, false, RepeatMode::off, false, std::nullopt},
        {"lone song under shuffle and all repeats", {"B"}, "B", true, false, RepeatMode::all, true, "B"},
        {"lone song under shuffle and off stops",
         {"B"},
         "B",
         true,
         false,
         RepeatMode::off,
         true,
         std::nullopt},
        {"lone song under shuffle and one, user next",
         {"B"},
         "B",
         false,
         false,
         RepeatMode::one,
         true,
         std::nullopt},
        {"lone song without shuffle under all wraps to itself",
         {"B"},
         "B",
         false,
         false,
         RepeatMode::all,
         false,
         "B"},
    };
    for (const NextCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool asked = false;
        // The rows with shuffle on are settled before a choice is needed: by an earlier rule, or
        // because a lone song leaves no others to choose from. "chosen" is in no list and no
        // expected value, so using the chooser's answer fails the first check, and calling it
        // while dropping the answer fails the second.
        const PlaybackOrder::Chooser<Id> mustNotChoose = [&asked](const List&) -> std::optional<Id> {
            asked = true;
            return "chosen";
        };
        EXPECT_EQ(PlaybackOrder::next(c.list, c.current, c.naturalEnd, c.autoStop, c.mode, c.shuffle,
                                      mustNotChoose),
                  c.expected);
        EXPECT_FALSE(asked);
    }
}

TEST(PlaybackOrderNextTest, EmptyListGivesNoneWhateverTheOtherArguments) {
    const List empty;
    // This chooser would gladly answer, so a call with an empty list would show up as "chosen" in
    // place of nullopt. The loops cover 2 * 2 * 2 * 3 * 2 = 48 combinations.
    const PlaybackOrder::Chooser<Id> choose = [](const List&) -> std::optional<Id> { return "chosen"; };
    for (const std::optional<Id>& current : {std::optional<Id>(), std::optional<Id>("A")}) {
        for (bool naturalEnd : {false, true}) {
            for (bool autoStop : {false, true}) {
                for (RepeatMode mode : RepeatMode::allCases) {
                    for (bool shuffle : {false, true}) {
                        EXPECT_EQ(
                            PlaybackOrder::next(empty, current, naturalEnd, autoStop, mode, shuffle, choose),
                            std::nullopt);
                    }
                }
            }
        }
    }
}

// The three picks are a candidate, nothing, and "Z", which is not in the list. next must pass each
// one on unchanged, without falling back to the list order or checking membership.
TEST(PlaybackOrderNextTest, ShuffleHandsTheOthersInOrderAndReturnsWhateverIsChosen) {
    for (RepeatMode mode : RepeatMode::allCases) {
        for (const std::optional<Id>& pick :
             {std::optional<Id>("C"), std::optional<Id>(), std::optional<Id>("Z")}) {
            // Declared inside the loop, so each combination starts with an empty record and the
            // count below covers a single call of next.
            std::vector<List> offered;
            const PlaybackOrder::Chooser<Id> choose = [&](const List& candidates) {
                offered.push_back(candidates);
                return pick;
            };
            // A user's request, so `one` does not repeat and the chooser decides in every mode.
            EXPECT_EQ(PlaybackOrder::next(abc, Id("B"), false, false, mode, true, choose), pick);
            // Exactly one call is allowed. The assertion also keeps front() from being used on an
            // empty vector.
            ASSERT_EQ(offered.size(), 1u);
            EXPECT_EQ(offered.front(), (List{"A", "C"}));
        }
    }
}

TEST(PlaybackOrderNextTest, DefaultChooserPicksEveryOtherSongAndNeverTheCurrent) {
    const List list{"A", "B", "C", "D"};
    std::set<Id> seen;
    for (int draw = 0; draw < 300; ++draw) {
        // Leaving out the last argument selects the built-in random choice. Shuffle has no last
        // song: even at a natural end under `off`, each draw must give one of the other three.
        const auto next = PlaybackOrder::next(list, Id("B"), true, false, RepeatMode::off, true);
        ASSERT_TRUE(next.has_value());
        ASSERT_NE(*next, "B");
        seen.insert(*next);
    }
    // Each of three candidates is missed by 300 uniform draws with probability (2/3)^300.
    EXPECT_EQ(seen, (std::set<Id>{"A", "C", "D"}));
    // An empty list has nothing to draw from and must give nullopt; a single element leaves no
    // chance in the result.
    EXPECT_EQ(PlaybackOrder::randomElement(List{}), std::nullopt);
    EXPECT_EQ(PlaybackOrder::randomElement(List{"only"}), "only");
}

// The index is that of the target itself, so inserting there puts the new item directly before it.
// No target or an unknown one gives the list's size, which means appending: 3 for abc and 0 for an
// empty list.
TEST(PlaybackOrderTest, InsertionIndex) {
    EXPECT_EQ(PlaybackOrder::insertionIndex<Id>("A", abc), 0u);
    EXPECT_EQ(PlaybackOrder::insertionIndex<Id>("B", abc), 1u);
    EXPECT_EQ(PlaybackOrder::insertionIndex<Id>(std::nullopt, abc), 3u);
    EXPECT_EQ(PlaybackOrder::insertionIndex<Id>("X", abc), 3u);
    EXPECT_EQ(PlaybackOrder::insertionIndex<Id>("X", List{}), 0u);
}

TEST(PlaybackOrderTest, MovePlacesTheItemDirectlyBeforeTheTarget) {
    const List abcd{"A", "B", "C", "D"};
    struct Case {
        Id item;
        Id before;
        List expected;
    };
    // Moving "A" before "C" leaves B, C, D once "A" is taken out, so it goes in at index 1; the
    // target's old index 2 would put it after "C". An item moved before itself, an unknown item
    // and an unknown target all leave the list as it was. The unknown target differs here from
    // moveMany, where it means the end.
    const Case cases[] = {
        {"A", "C", {"B", "A", "C", "D"}},  // from above
        {"D", "B", {"A", "D", "B", "C"}},  // from below
        {"A", "B", abcd},                  // already there
        {"C", "A", {"C", "A", "B", "D"}},
        {"B", "B", abcd},
        {"X", "B", abcd},
        {"B", "X", abcd},
        {"X", "Y", abcd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item + " before " + c.before);
        EXPECT_EQ(PlaybackOrder::move(c.item, c.before, abcd), c.expected);
    }
}

TEST(PlaybackOrderTest, MoveManyGathersTheSetInListOrder) {
    const List abcde{"A", "B", "C", "D", "E"};
    struct Case {
        const char* name;
        Ids items;
        std::optional<Id> before;
        List expected;
    };
    // The moved items keep the order of the list, not that of the set, which has none: {"D", "B"}
    // arrives as B, D. Moving A and E before "C" leaves B, C, D, and the pair goes in between B
    // and C. A target that is itself in the set changes nothing, and unknown members are skipped
    // without being added.
    const Case cases[] = {
        {"to the front", {"D", "B"}, "A", {"B", "D", "A", "C", "E"}},
        {"to the end", {"B", "D"}, std::nullopt, {"A", "C", "E", "B", "D"}},
        {"target in the set", {"B", "D"}, "D", abcde},
        {"empty set", {}, "A", abcde},
        {"empty set to the end", {}, std::nullopt, abcde},
        {"unknown member ignored", {"B", "X"}, "E", {"A", "C", "D", "B", "E"}},
        {"unknown target means the end", {"B"}, "X", {"A", "C", "D", "E", "B"}},
        {"only unknown members", {"X", "Y"}, "A", abcde},
        {"between the moving ones", {"A", "E"}, "C", {"B", "A", "E", "C", "D"}},
        {"everything", {"A", "B", "C", "D", "E"}, std::nullopt, abcde},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaybackOrder::moveMany(c.items, c.before, abcde), c.expected);
    }
}

// Ids need only equality (and a hash for the set): a stand-in for a UUID-like value type.
struct Token {
    int value;
    bool operator==(const Token&) const = default;
};

// Passed to the set explicitly, because std::hash has no specialisation for Token.
struct TokenHash {
    std::size_t operator()(const Token& token) const { return std::hash<int>{}(token.value); }
};

TEST(PlaybackOrderTest, WorksForAnyIdWithEqualityAndHash) {
    const std::vector<Token> list{{1}, {2}, {3}};
    // Token{3} is the last of the list, so this also goes through the wrap-around under `all`.
    EXPECT_EQ(PlaybackOrder::next(list, Token{3}, false, false, RepeatMode::all, false), Token{1});
    EXPECT_EQ(PlaybackOrder::insertionIndex(Token{2}, list), 1u);
    EXPECT_EQ(PlaybackOrder::move(Token{3}, Token{1}, list), (std::vector<Token>{{3}, {1}, {2}}));
    // The set's type names its own hasher, so moveMany must accept sets that do not use std::hash.
    const std::unordered_set<Token, TokenHash> items{{1}};
    EXPECT_EQ(PlaybackOrder::moveMany(items, std::nullopt, list), (std::vector<Token>{{2}, {3}, {1}}));
}

}  // namespace
}  // namespace quorvel

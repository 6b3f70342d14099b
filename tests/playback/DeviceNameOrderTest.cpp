/*
 * Checks the order in which device names are listed: compare is tried on pairs of names, and less
 * is used as the predicate of a stable sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "playback/outputs/DeviceNameOrder.hpp"

namespace quorvel {
namespace {

TEST(DeviceNameOrder, ComparesLikeAFileBrowser) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Runs of digits compare by value: "007" equals "7", and 2 comes before 10 inside "a1b2" and
    // "a1b10". The two longest numbers do not fit in 64 bits, so parsing them into an integer
    // would not do.
    const Case cases[] = {
        {"Output 2", "Output 10", -1},
        {"output 10", "Output 9", 1},
        {"alpha", "Beta", -1},
        {"BETA", "alpha", 1},
        {"Динамики", "динамики", 0},
        {"Аудио", "Динамики", -1},
        {"Out 007", "Out 7", 0},
        {"Out 007", "Out 8", -1},
        {"Out", "Out 1", -1},
        {"", "a", -1},
        {"a1b2", "a1b10", -1},
        {"x99999999999999999999999", "x100000000000000000000000", -1},
        // Letters go where the language puts them, not by their code: an accented or Cyrillic
        // "ё" letter sorts with its base letter.
        {"Écouteurs", "Enceinte", -1},
        {"Ёлка", "Жук", -1},
        {"Наушники", "наушники 2", -1},
    };
    // Only the sign of the result counts. Each pair is also compared the other way round, since
    // sorting needs the two answers to be opposite.
    for (const auto& c : cases) {
        const int got = DeviceNameOrder::compare(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        const int back = DeviceNameOrder::compare(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(DeviceNameOrder, StableSortKeepsEqualNamesInTheirOrder) {
    std::vector<std::pair<std::string, int>> names{
        {"USB 10", 0}, {"usb 2", 1}, {"Speakers", 2}, {"USB 2", 3}, {"speakers", 4}};
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& x, const auto& y) { return DeviceNameOrder::less(x.first, y.first); });
    std::vector<int> order;
    for (const auto& n : names) order.push_back(n.second);
    // Names that differ only in case are equal, so 2 stays before 4 and 1 before 3; "USB 10" goes
    // last.
    EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3, 0}));
}

}  // namespace
}  // namespace quorvel

/*
 * Checks the crossfade from a previous block into the start of a new one, which is written into
 * the new block in place. A table covers unequal and empty lengths, and a long block shows the
 * exact weights and an untouched rest.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/StemBlend.hpp"

namespace quorvel {
namespace {

TEST(StemBlendTest, CrossfadesOverTheShorterLength) {
    struct Case {
        const char* name;
        std::vector<float> previous;
        std::vector<float> into;
        std::vector<float> expected;
    };
    // For n shared samples the new block weighs (i + 1) / (n + 1). With n = 3 the second sample is
    // 8 * 2/4 + 4 * 2/4 = 6; with n = 1 the weight is 1/2, so 2 and 6 give 4.
    const Case cases[] = {
        // weights 1/4, 2/4, 3/4
        {"longer new block", {0, 8, 16}, {4, 4, 4, 9, 9}, {1, 6, 7, 9, 9}},
        {"longer previous block", {0, 8, 16, 100}, {4, 4, 4}, {1, 6, 7}},
        {"one sample keeps half", {2}, {6, 6}, {4, 6}},
        {"empty previous", {}, {4, 5}, {4, 5}},
        {"empty new block", {1, 2}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> into = c.into;
        const std::vector<float> previous = c.previous;
        StemBlend::blendHead(previous, into);
        EXPECT_EQ(into, c.expected);
        EXPECT_EQ(previous, c.previous);
    }
}

TEST(StemBlendTest, OnlyTheHeadOfALongBlockChangesAndWeightsStayInside) {
    constexpr std::size_t tail = 22050;
    constexpr std::size_t block = 352800;
    const std::vector<float> previous(tail, 0.0f);
    std::vector<float> into(block, 1.0f);
    // A marker at the very end, so that a write to the last sample is noticed.
    into[block - 1] = -3.5f;
    StemBlend::blendHead(previous, into);

    // With a silent tail and a unit head every sample equals its weight.
    for (std::size_t i = 0; i < tail; ++i) {
        // Divided in double and narrowed once; the comparison is exact.
        const auto weight = static_cast<float>(static_cast<double>(i + 1) / (tail + 1));
        ASSERT_EQ(into[i], weight) << i;
        ASSERT_GT(into[i], 0.0f) << i;
        ASSERT_LT(into[i], 1.0f) << i;
    }
    for (std::size_t i = tail; i < block - 1; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(into[i]), std::bit_cast<std::uint32_t>(1.0f)) << i;
    }
    EXPECT_EQ(into[block - 1], -3.5f);
}

}  // namespace
}  // namespace quorvel

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/media/SampleStorage.hpp"

namespace quorvel {
namespace {

// Fresh storage reads as zeros; a reused one of the same size gets back the memory of one that
// went before, while another size, or a second one at the same time, gets memory of its own.
TEST(SampleStorage, ReusesTheMemoryOfTheLastOneOfItsSize) {
    constexpr std::size_t large = std::size_t{3} << 20;  // above one huge page
    media::SampleStorage fresh(large);
    ASSERT_EQ(fresh.size(), large);
    EXPECT_TRUE(std::all_of(fresh.data(), fresh.data() + large, [](float s) { return s == 0.0f; }));

    const float* first = nullptr;
    {
        media::SampleStorage window = media::SampleStorage::reused(large);
        ASSERT_EQ(window.size(), large);
        first = window.data();
        std::fill_n(window.data(), large, 0.5f);
        media::SampleStorage meanwhile = media::SampleStorage::reused(large);
        EXPECT_NE(meanwhile.data(), first);
        meanwhile.data()[large - 1] = 1.0f;
        // Kept: the first to go. The second finds the place taken and is released.
        window = media::SampleStorage();
    }
    media::SampleStorage again = media::SampleStorage::reused(large);
    ASSERT_EQ(again.size(), large);
    EXPECT_EQ(again.data(), first);
    EXPECT_EQ(again.data()[large - 1], 0.5f);

    media::SampleStorage moved = std::move(again);
    media::SampleStorage other = media::SampleStorage::reused(1000);
    EXPECT_EQ(other.size(), 1000u);
    other.data()[999] = 2.0f;
    EXPECT_EQ(moved.data(), first);
}

}  // namespace
}  // namespace quorvel

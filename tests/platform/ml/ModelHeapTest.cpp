#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/ml/ModelHeap.hpp"

namespace quorvel {
namespace {

// Bytes of this process's memory that lie in RAM.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(ModelHeap, HeldMemoryIsFaultedInAndServesTheNextLargeAllocations) {
    constexpr std::size_t block = std::size_t{96} << 20;
    ml::keepHeapForModels();
    const std::size_t heldBefore = ml::heapHeldBytes();
    const std::size_t residentBefore = residentBytes();
    const std::size_t freeBefore = heldBefore - ml::heapUsedBytes();

    ml::holdFreeHeap(freeBefore + block, 3);
    const std::size_t held = ml::heapHeldBytes();
    EXPECT_GE(held - ml::heapUsedBytes(), freeBefore + block - (std::size_t{1} << 20));
    // Touched, not only reserved.
    EXPECT_GE(residentBytes() - residentBefore, block * 9 / 10);

    // Large tensors now come out of it: the heap does not grow.
    std::unique_ptr<char, decltype(&std::free)> first(static_cast<char*>(std::malloc(block / 2)), &std::free);
    std::unique_ptr<char, decltype(&std::free)> second(static_cast<char*>(std::malloc(block / 3)),
                                                       &std::free);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(ml::heapHeldBytes(), held);

    // Asking for what is free already changes nothing.
    ml::holdFreeHeap(std::size_t{1} << 20, 3);
    EXPECT_EQ(ml::heapHeldBytes(), held);
}

}  // namespace
}  // namespace quorvel

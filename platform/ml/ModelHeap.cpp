#include "platform/ml/ModelHeap.hpp"

#include <gperftools/malloc_extension.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/memory/ProcessHeap.hpp"

namespace quorvel::ml {

namespace {

std::size_t property(const char* name) {
    std::size_t value = 0;
    MallocExtension::instance()->GetNumericProperty(name, &value);
    return value;
}

// Writes one byte in every 4 KB page of [begin, end): each page is faulted in (a huge page by its
// first write).
void touch(char* begin, char* end) {
    constexpr std::size_t page = 4096;
    for (volatile char* at = begin; at < end; at += page) *at = 0;
}

}  // namespace

void keepHeapForModels() {
    static std::once_flag once;
    std::call_once(once, [] {
        ProcessHeap::useHugePages();
        MallocExtension::instance()->SetMemoryReleaseRate(0);
    });
}

std::size_t heapUsedBytes() { return property("generic.current_allocated_bytes"); }

std::size_t heapHeldBytes() {
    return property("generic.heap_size") - property("tcmalloc.pageheap_unmapped_bytes");
}

void holdFreeHeap(std::size_t bytes, int threads) {
    keepHeapForModels();
    const std::size_t free = property("tcmalloc.pageheap_free_bytes");
    if (free >= bytes) return;
    // One piece: a run's largest tensors need long free spans, which scattered pieces do not give.
    const std::size_t missing = bytes - free;
    std::unique_ptr<char, decltype(&std::free)> block(static_cast<char*>(std::malloc(missing)), &std::free);
    if (!block) return;  // no memory to spare: the run faults its memory in itself
    const int parts = std::max(1, threads);
    const std::size_t slice =
        (missing + static_cast<std::size_t>(parts) - 1) / static_cast<std::size_t>(parts);
    std::vector<std::thread> helpers;
    for (int part = 1; part < parts; ++part) {
        char* begin = block.get() + std::min(missing, slice * static_cast<std::size_t>(part));
        char* end = block.get() + std::min(missing, slice * static_cast<std::size_t>(part + 1));
        helpers.emplace_back([begin, end] { touch(begin, end); });
    }
    touch(block.get(), block.get() + std::min(missing, slice));
    for (auto& helper : helpers) helper.join();
    // Freed into the heap, which keeps it (keepHeapForModels) for the run's tensors.
}

}  // namespace quorvel::ml

#include "platform/memory/ProcessHeap.hpp"

#include <gperftools/malloc_extension.h>
#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace quorvel::ProcessHeap {

namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;

// Hands the heap 2 MB-aligned anonymous mappings advised for huge pages; the heap's own system
// allocator serves whatever this cannot.
class HugePageSource final : public SysAllocator {
public:
    explicit HugePageSource(SysAllocator* fallback) : fallback_(fallback) {}

    void* Alloc(std::size_t size, std::size_t* actualSize, std::size_t alignment) override {
        const std::size_t align = alignment > hugePage ? alignment : hugePage;
        const std::size_t rounded = (size + hugePage - 1) / hugePage * hugePage;
        const std::size_t span = rounded + align;
        if (rounded < size || span < rounded) return nullptr;
        void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return fallback_ ? fallback_->Alloc(size, actualSize, alignment) : nullptr;
        // Trim the mapping to an aligned block.
        auto* raw = static_cast<char*>(mapped);
        const auto address = reinterpret_cast<std::uintptr_t>(raw);
        auto* start = raw + ((align - address % align) % align);
        auto* end = start + rounded;
        if (start > raw) munmap(raw, static_cast<std::size_t>(start - raw));
        if (raw + span > end) munmap(end, static_cast<std::size_t>(raw + span - end));
        // Without transparent huge pages this is refused and the block works with small pages.
        madvise(start, rounded, MADV_HUGEPAGE);
        if (actualSize) *actualSize = rounded;
        return start;
    }

private:
    SysAllocator* fallback_;
};

}  // namespace

void useHugePages() {
    static std::once_flag once;
    std::call_once(once, [] {
        MallocExtension* heap = MallocExtension::instance();
        // Lives as long as the heap does: never destroyed.
        static HugePageSource* const source =
            std::make_unique<HugePageSource>(heap->GetSystemAllocator()).release();
        heap->SetSystemAllocator(source);
    });
}

}  // namespace quorvel::ProcessHeap

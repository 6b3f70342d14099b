#include "platform/ml/ModelHeap.hpp"

#include <gperftools/malloc_extension.h>

#include <mutex>

#include "platform/memory/ProcessHeap.hpp"

namespace quorvel::ml {

void keepHeapForModels() {
    static std::once_flag once;
    std::call_once(once, [] {
        ProcessHeap::useHugePages();
        MallocExtension::instance()->SetMemoryReleaseRate(0);
    });
}

}  // namespace quorvel::ml

#pragma once

#include <cstddef>

namespace quorvel::ml {

// Sets up the process heap for model runs, once per process; later calls do nothing:
// - memory comes in huge pages (ProcessHeap::useHugePages), so the first touch of a run's large
//   tensors costs one fault per 2 MB instead of one per 4 KB;
// - memory a run frees is kept for the next run instead of being handed back to the system and
//   faulted in again, which also spares every core of the process the TLB flushes of each
//   release.
// The process keeps the largest heap a run needed until it ends. Any thread.
void keepHeapForModels();

// Bytes of the heap in use by the program, and held from the system (in use or kept free).
std::size_t heapUsedBytes();
std::size_t heapHeldBytes();

// Makes the heap hold at least `bytes` of free memory, grown in one piece and touched page by
// page on `threads` threads of its own that end with the call, so that the memory a model run is
// about to need is already faulted in. Memory touched for the first time is expensive (the
// kernel zeroes it, and a virtual machine's host may have to back it first); a run that finds it
// ready costs what later runs do. Sets the heap up first (keepHeapForModels). Any thread; blocks.
void holdFreeHeap(std::size_t bytes, int threads);

}  // namespace quorvel::ml

#pragma once

// The process heap: the thread-caching allocator every program links, set up for the few large
// bursts of a run (the library parsed at start-up, a model's tensors).
namespace quorvel::ProcessHeap {

// From now on the heap takes memory from the system in 2 MB-aligned blocks advised for huge
// pages, so that first touching a large amount of it costs one page fault per 2 MB instead of one
// per 4 KB. Once per process; later calls do nothing. Any thread.
void useHugePages();

}  // namespace quorvel::ProcessHeap

#pragma once

namespace quorvel::ml {

// Sets up the process heap for model runs, once per process; later calls do nothing:
// - memory comes in huge pages (ProcessHeap::useHugePages), so the first touch of a run's large
//   tensors costs one fault per 2 MB instead of one per 4 KB;
// - memory a run frees is kept for the next run instead of being handed back to the system and
//   faulted in again, which also spares every core of the process the TLB flushes of each
//   release.
// The process keeps the largest heap a run needed until it ends. Any thread.
void keepHeapForModels();

}  // namespace quorvel::ml

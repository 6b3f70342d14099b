#pragma once

#include <atomic>

// Lives in a coroutine frame; counts how many such frames are alive, so tests see frames freed
// exactly once.
struct FrameProbe {
    static inline std::atomic<int> alive{0};
    bool* destroyed = nullptr;

    explicit FrameProbe(bool* flag = nullptr) : destroyed(flag) { ++alive; }
    FrameProbe(const FrameProbe&) = delete;
    FrameProbe& operator=(const FrameProbe&) = delete;
    ~FrameProbe() {
        --alive;
        if (destroyed) *destroyed = true;
    }
};

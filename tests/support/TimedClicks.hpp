#pragma once

// Clicks as a sink's monitor hears them, each timed at the moment it reached the sink by the sound
// server's own account: a record stream's latency says how long ago its oldest unread sample was
// captured, and a monitor captures a sample when its sink plays it. Records on a thread of its own
// from construction until destruction. Needs libpulse.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::testing {

class TimedClicks {
public:
    using Clock = std::chrono::steady_clock;
    struct Click {
        Clock::time_point at;  // its first sample reached the sink
        float level = 0;       // the highest sample of its first millisecond
    };

    // A click begins where the sound rises above `threshold` after 10 ms below it. Throws
    // std::runtime_error when the server cannot be reached or the monitor not recorded.
    TimedClicks(const std::string& server, const std::string& sink, float threshold);
    ~TimedClicks();
    TimedClicks(const TimedClicks&) = delete;
    TimedClicks& operator=(const TimedClicks&) = delete;

    // The clicks so far, in order.
    std::vector<Click> clicks() const;
    // Forgets them.
    void forget();

private:
    static void onSignal(pa_context*, void* self);
    static void onStreamSignal(pa_stream*, void* self);
    static void onRead(pa_stream* stream, std::size_t, void* self);

    float threshold_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Click> clicks_;
    std::int64_t quietFor_ = 0;
    std::int64_t measuring_ = 0;  // frames of the newest click still to measure
};

}  // namespace quorvel::testing

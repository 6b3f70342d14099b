/*
 * Records a sink's monitor through PulseAudio and turns the samples into a list of timed clicks.
 * The constructor starts the loop thread, connects the context and then the record stream, waiting
 * for each to be ready. From then on onRead runs on the loop thread, dates each fragment by the
 * stream's latency and finds the clicks in it. The click list is shared with the callers' threads
 * under the mutex; the detector's counters carry over from one fragment to the next.
 */
#include "tests/support/TimedClicks.hpp"

#include <cmath>
#include <stdexcept>

namespace quorvel::testing {
namespace {

constexpr std::int64_t rate = 44100;
constexpr std::int64_t quietBefore = rate / 100;  // 10 ms
constexpr std::int64_t measured = rate / 1000;    // 1 ms

}  // namespace

TimedClicks::TimedClicks(const std::string& server, const std::string& sink, float threshold)
    : threshold_(threshold) {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
    // Objects of a running loop may be touched only under its lock. The waits below release it
    // while they sleep, which lets the loop thread run the callbacks that wake them.
    pa_threaded_mainloop_lock(loop_);
    const auto fail = [&](const char* what) {
        pa_threaded_mainloop_unlock(loop_);
        throw std::runtime_error(what);
    };
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "timed clicks");
    pa_context_set_state_callback(context_, &TimedClicks::onSignal, this);
    pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    // A wake-up says only that something changed, so the state is read again each time; a failed
    // or closed context ends the wait with an exception.
    while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) fail("no connection to the sound server");
        pa_threaded_mainloop_wait(loop_);
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rate), 2};
    stream_ = pa_stream_new(context_, "timed clicks", &spec, nullptr);
    pa_stream_set_read_callback(stream_, &TimedClicks::onRead, this);
    pa_stream_set_state_callback(stream_, &TimedClicks::onStreamSignal, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // Fragments of about 5 ms: 220 frames of 8 bytes, 1760 bytes.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(5000, &spec));
    // The timing flags keep the latency up to date and interpolated between the server's reports,
    // so onRead can ask for it without a round trip. ADJUST_LATENCY lets the server fit the
    // device's latency to the fragment size.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    const std::string monitor = sink + ".monitor";
    pa_stream_connect_record(stream_, monitor.c_str(), &attr, flags);
    while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) fail("the monitor cannot be recorded");
        pa_threaded_mainloop_wait(loop_);
    }
    pa_threaded_mainloop_unlock(loop_);
}

TimedClicks::~TimedClicks() {
    // Stopping joins the loop thread, so no callback runs during the rest and no lock is needed.
    // It must be called without the loop's lock. The stream goes before its context, and the loop
    // last.
    pa_threaded_mainloop_stop(loop_);
    if (stream_) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
}

std::vector<TimedClicks::Click> TimedClicks::clicks() const {
    std::lock_guard lock(mutex_);
    return clicks_;
}

void TimedClicks::forget() {
    std::lock_guard lock(mutex_);
    clicks_.clear();
}

void TimedClicks::onSignal(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<TimedClicks*>(self)->loop_, 0);
}

void TimedClicks::onStreamSignal(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<TimedClicks*>(self)->loop_, 0);
}

void TimedClicks::onRead(pa_stream* stream, std::size_t, void* self) {
    auto* recorder = static_cast<TimedClicks*>(self);
    for (;;) {
        pa_usec_t usec = 0;
        int negative = 0;
        // Asked before the peek and drop, as the latency belongs to the oldest unread sample, and
        // the clock is read right after it. A monitor's latency can be negative, hence the
        // separate sign.
        const bool timed = pa_stream_get_latency(stream, &usec, &negative) == 0;
        const auto now = Clock::now();
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        const auto latency = std::chrono::microseconds(static_cast<std::int64_t>(usec) * (negative ? -1 : 1));
        const auto first = now - latency;  // when the first unread sample was at the sink
        // Null data with a byte count is a hole in the recording. Holes and untimed fragments are
        // skipped but still dropped below, or the loop would meet them again.
        if (data && timed) {
            const auto* samples = static_cast<const float*>(data);
            const std::size_t frames = bytes / (2 * sizeof(float));
            std::lock_guard lock(recorder->mutex_);
            for (std::size_t i = 0; i < frames; ++i) {
                // Only the left of the two interleaved channels is listened to.
                const float value = std::abs(samples[2 * i]);
                if (recorder->measuring_ > 0) {
                    --recorder->measuring_;
                    recorder->clicks_.back().level = std::max(recorder->clicks_.back().level, value);
                }
                const bool loud = value > recorder->threshold_;
                // More than 441 quiet frames must come first, so the zero crossings inside a click
                // do not start another. The count starts at 0, so a sound in the first 10 ms of
                // recording is not taken as a click.
                if (loud && recorder->quietFor_ > quietBefore) {
                    // The frame's offset is added to the fragment's time: frame 441 is 10 ms after
                    // `first`.
                    recorder->clicks_.push_back(
                        {first + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(static_cast<double>(i) / rate)),
                         value});
                    // The frame that opened the click is already in its level, which leaves 43 of
                    // the 44.
                    recorder->measuring_ = measured - 1;
                }
                recorder->quietFor_ = loud ? 0 : recorder->quietFor_ + 1;
            }
        }
        pa_stream_drop(stream);
    }
}

}  // namespace quorvel::testing

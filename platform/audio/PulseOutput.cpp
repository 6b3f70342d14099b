#include "platform/audio/PulseOutput.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/async/MainThread.hpp"
#include "platform/audio/AudioClock.hpp"
#include "platform/audio/PulseContext.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel::audio {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto reopenDelay = std::chrono::milliseconds(250);
constexpr auto watchInterval = std::chrono::milliseconds(250);

ErrorInfo pulseError(int code, const char* what) {
    if (code == 0) code = PA_ERR_UNKNOWN;
    return ErrorInfo{pulseDomain, code, what, std::string(pa_strerror(code)), nullptr};
}

std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Whether the server knows a sink by this name or index.
bool knowsSink(const PulseDeviceSnapshot& snapshot, const std::string& device) {
    return std::any_of(snapshot.devices.begin(), snapshot.devices.end(), [&](const PulseDevice& entry) {
        return entry.isSink && (entry.name == device || std::to_string(entry.index) == device);
    });
}

std::optional<std::uint32_t> sinkIndexOf(const std::string& device) {
    if (device.empty() ||
        !std::all_of(device.begin(), device.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(device));
}

}  // namespace

struct PulseOutput::State {
    Options options;
    std::shared_ptr<PulseContext> pulse;
    std::uint64_t listener = 0;

    // Shared with the render callback and the main thread.
    std::atomic<RenderSource*> source{nullptr};
    std::atomic<bool> running{false};
    std::atomic<std::int64_t> latency{0};
    std::atomic<std::uint64_t> latePeriods{0};
    std::atomic<std::uint64_t> underflows{0};
    std::atomic<std::int64_t> lastServed{0};  // steady clock, ns: the latest request of the server
    StreamTimingCell timing;                  // written by the render callback

    // Loop lock held.
    pa_stream* stream = nullptr;
    bool wanted = false;  // from start() until stop() or giving up
    bool streamReady = false;
    bool useDefault = false;              // the chosen device refused the stream: play on the default
    std::optional<OutputEvent> announce;  // reported once the next stream runs
    pa_time_event* deadline = nullptr;
    pa_time_event* watchdog = nullptr;
    pa_time_event* reopen = nullptr;
    std::uint64_t waitTicket = 0;   // waiting for the connection's turn to make a stream
    std::int64_t periodNanos = 0;   // what it asks for at a time
    bool filled = false;            // the first request of a stream fills an empty buffer: not late
    std::int64_t sourceFrames = 0;  // taken from the source since start(), over every stream

    // Guards the fields below (main thread and loop thread).
    mutable std::mutex mutex;
    std::optional<std::string> device;
    std::function<void(OutputEvent)> handler;
    std::optional<ErrorInfo> failure;

    // Calls the handler under the mutex (it only posts), so once setEventHandler() returns no
    // call of the previous handler is still running: its owner may be destroyed right after.
    void report(OutputEvent event) {
        std::lock_guard lock(mutex);
        if (handler) handler(event);
    }

    // Loop thread (raised to the render priority by the connection): the render callback.
    static void onWrite(pa_stream* stream, size_t bytes, void* self) {
        auto* state = static_cast<State*>(self);
        // After each answer the stream and the sink hold `latency` of audio, and the server asks
        // for more as it plays. An answer that comes later than that lasts is late, and so is
        // every period missed meanwhile.
        const std::int64_t now = nowNanos();
        const std::int64_t since = now - state->lastServed.load(std::memory_order_relaxed);
        state->lastServed.store(now, std::memory_order_relaxed);
        const std::int64_t lasted = state->latency.load(std::memory_order_relaxed) * 1'000'000'000 /
                                    static_cast<std::int64_t>(frameRate);
        if (state->filled && lasted > 0 && since > lasted) {
            state->latePeriods.fetch_add(
                1 + static_cast<std::uint64_t>((since - lasted) /
                                               std::max<std::int64_t>(state->periodNanos, 1)),
                std::memory_order_relaxed);
        }
        // The server drops the first frames of a new stream as the sink takes it in: the first
        // request is answered with silence, so nothing of the source is lost.
        const bool leadIn = !state->filled;
        state->filled = true;
        RenderSource* source = state->source.load(std::memory_order_acquire);
        void* data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
        const size_t frames = size / (sizeof(float) * channelCount);
        if (source && !leadIn) {
            source->render(static_cast<float*>(data), frames);
            state->sourceFrames += static_cast<std::int64_t>(frames);
        } else {
            std::fill_n(static_cast<float*>(data), frames * channelCount, 0.0f);
        }
        pa_stream_write(stream, data, frames * sizeof(float) * channelCount, nullptr, 0, PA_SEEK_RELATIVE);
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream, &usec, &negative) == 0) {
            // What was just written is heard after everything buffered before it and the sink's
            // own delay: the server's latency for a sample written now.
            const std::int64_t latency =
                negative ? 0 : static_cast<std::int64_t>(static_cast<double>(usec) * frameRate / 1e6);
            state->latency.store(latency, std::memory_order_relaxed);
            state->timing.write(StreamTiming{state->sourceFrames, latency, StreamTiming::Clock::now()});
        }
    }

    static void onUnderflow(pa_stream*, void* self) {
        static_cast<State*>(self)->underflows.fetch_add(1, std::memory_order_relaxed);
    }

    static void onMoved(pa_stream*, void* self) {
        static_cast<State*>(self)->report(OutputEvent::deviceChanged);
    }

    static void onStreamState(pa_stream* stream, void* self) {
        auto* state = static_cast<State*>(self);
        const pa_stream_state_t now = pa_stream_get_state(stream);
        if (now != PA_STREAM_CREATING && now != PA_STREAM_UNCONNECTED) state->pulse->creationEnded(stream);
        if (now == PA_STREAM_READY) {
            state->streamReady = true;
            state->pulse->freeTimer(state->deadline);
            const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
            const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
            state->periodNanos =
                granted && spec ? static_cast<std::int64_t>(pa_bytes_to_usec(granted->minreq, spec)) * 1000
                                : 0;
            state->filled = false;
            state->latency.store(0, std::memory_order_relaxed);
            state->lastServed.store(nowNanos(), std::memory_order_relaxed);
            if (state->announce) state->report(*std::exchange(state->announce, std::nullopt));
        } else if (!PA_STREAM_IS_GOOD(now)) {
            state->streamGone();
        }
    }

    // Loop lock held from here on.

    void open() {
        if (!wanted || stream || waitTicket != 0) return;
        pa_context* context = pulse->context();
        if (!context) return;  // opened when the server is back
        if (!pulse->creationFree()) {
            waitTicket = pulse->waitForCreation([this] {
                waitTicket = 0;
                open();
            });
            return;
        }
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(frameRate),
                                  static_cast<std::uint8_t>(channelCount)};
        stream = pa_stream_new(context, options.streamName.c_str(), &spec, nullptr);
        if (!stream) {
            scheduleReopen();
            return;
        }
        pa_stream_set_write_callback(stream, &State::onWrite, this);
        pa_stream_set_underflow_callback(stream, &State::onUnderflow, this);
        pa_stream_set_moved_callback(stream, &State::onMoved, this);
        pa_stream_set_state_callback(stream, &State::onStreamState, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(
            pa_usec_to_bytes(std::chrono::microseconds(targetLatency).count(), &spec));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq =
            static_cast<std::uint32_t>(pa_usec_to_bytes(std::chrono::microseconds(period).count(), &spec));
        attr.fragsize = static_cast<std::uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
        std::optional<std::string> target;
        if (!useDefault) {
            std::lock_guard lock(mutex);
            target = device;
        }
        if (pa_stream_connect_playback(stream, target ? target->c_str() : nullptr, &attr, flags, nullptr,
                                       nullptr) < 0) {
            dropStream();
            scheduleReopen();
            return;
        }
        pulse->creationStarted(stream);
    }

    void dropStream() {
        streamReady = false;
        if (waitTicket != 0) pulse->stopWaiting(std::exchange(waitTicket, 0));
        if (!stream) return;
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        // Our reference goes with it: the stream is disconnected and let go as soon as it can be.
        pa_stream_set_state_callback(stream, &State::onDroppedState, pulse.get());
        onDroppedState(stream, pulse.get());
        stream = nullptr;
    }

    // Loop thread. libpulse refuses to disconnect a stream the server has not confirmed yet, and
    // a stream let go unconfirmed would stay on the server for as long as the connection lasts: a
    // stream still being created is disconnected once the server has made it.
    static void onDroppedState(pa_stream* stream, void* pulse) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_CREATING) return;
        static_cast<PulseContext*>(pulse)->creationEnded(stream);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        if (state == PA_STREAM_READY) pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }

    // The stream failed or the server dropped it.
    void streamGone() {
        const bool serverThere = pulse->context() != nullptr;
        dropStream();
        if (!wanted) return;
        armDeadline();
        if (!serverThere) return;  // the context's `ready` opens again
        if (!useDefault && hasDevice()) {
            // The chosen sink is gone or refused the stream: go on with the default one.
            useDefault = true;
            announce = OutputEvent::deviceChanged;
            open();
        } else {
            scheduleReopen();
        }
    }

    bool hasDevice() const {
        std::lock_guard lock(mutex);
        return device.has_value();
    }

    void onContext(PulseContext::Event event) {
        switch (event) {
            case PulseContext::Event::ready:
                open();
                break;
            case PulseContext::Event::lost:
                dropStream();
                if (wanted) {
                    announce = OutputEvent::serverRestarted;
                    armDeadline();
                }
                break;
            case PulseContext::Event::devicesChanged:
                break;
        }
    }

    void scheduleReopen() {
        if (!reopen) reopen = pulse->startTimer(reopenDelay, &State::onReopen, this);
    }
    static void onReopen(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* state = static_cast<State*>(self);
        state->pulse->freeTimer(state->reopen);
        state->open();
    }

    void armDeadline() {
        if (!deadline) deadline = pulse->startTimer(options.failAfter, &State::onDeadline, this);
    }
    static void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* state = static_cast<State*>(self);
        state->pulse->freeTimer(state->deadline);
        if (!state->wanted || state->streamReady) return;
        if (!state->pulse->context()) {
            state->giveUp(pulseError(state->pulse->lastError(), "Could not connect to the sound server."));
        } else {
            state->giveUp(pulseError(PA_ERR_TIMEOUT, "Could not open the output device."));
        }
    }

    void startWatchdog() {
        if (!watchdog) watchdog = pulse->startTimer(watchInterval, &State::onWatch, this);
    }
    // A running stream the server stopped serving (a hung server) is given up like a lost one.
    static void onWatch(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* state = static_cast<State*>(self);
        state->pulse->freeTimer(state->watchdog);
        if (!state->wanted) return;
        const auto silentFor = std::chrono::nanoseconds(nowNanos() - state->lastServed.load());
        if (state->streamReady && silentFor > state->options.failAfter) {
            state->giveUp(pulseError(PA_ERR_TIMEOUT, "The sound server stopped playing the stream."));
            return;
        }
        state->startWatchdog();
    }

    void giveUp(ErrorInfo error) {
        halt();
        {
            std::lock_guard lock(mutex);
            failure = std::move(error);
        }
        report(OutputEvent::failed);
    }

    void halt() {
        wanted = false;
        running.store(false, std::memory_order_release);
        dropStream();
        pulse->freeTimer(deadline);
        pulse->freeTimer(watchdog);
        pulse->freeTimer(reopen);
        announce.reset();
        source.store(nullptr, std::memory_order_release);
    }
};

PulseOutput::PulseOutput(std::optional<std::string> server, std::string streamName)
    : PulseOutput(Options{std::move(server), std::move(streamName)}) {}

PulseOutput::PulseOutput(Options options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    state_->pulse = PulseContext::shared(state_->options.server);
    State* state = state_.get();
    state_->listener =
        state_->pulse->addListener([state](PulseContext::Event event) { state->onContext(event); });
}

PulseOutput::~PulseOutput() {
    stop();
    state_->pulse->removeListener(state_->listener);
}

void PulseOutput::start(RenderSource& source) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (isRunning()) return;
    PulseContext& pulse = *state_->pulse;
    const auto downSince = pulse.downSince();
    if (pulse.state() == PulseContext::State::down && downSince &&
        Clock::now() - *downSince >= state_->options.failAfter) {
        throw PlatformError(pulseError(pulse.lastError(), "Could not connect to the sound server."));
    }
    PulseLock lock(pulse.loop());
    {
        std::lock_guard guard(state_->mutex);
        state_->failure.reset();
    }
    state_->source.store(&source, std::memory_order_release);
    state_->sourceFrames = 0;
    state_->timing.clear();
    state_->wanted = true;
    state_->running.store(true, std::memory_order_release);
    state_->useDefault = false;
    state_->announce.reset();
    state_->armDeadline();
    state_->startWatchdog();
    state_->open();
}

void PulseOutput::stop() {
    PulseLock lock(state_->pulse->loop());
    state_->halt();
}

bool PulseOutput::isRunning() const { return state_->running.load(std::memory_order_acquire); }

void PulseOutput::setDevice(std::optional<std::string> device) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (device) {
        if (const auto snapshot = state_->pulse->devices(); snapshot && !knowsSink(*snapshot, *device)) {
            throw PlatformError(pulseError(PA_ERR_NOENTITY, "The output device is not available."));
        }
    }
    {
        std::lock_guard guard(state_->mutex);
        state_->device = device;
    }
    PulseLock lock(state_->pulse->loop());
    state_->useDefault = false;
    if (!state_->wanted || !state_->stream) return;  // the next stream opens there
    pa_context* context = state_->pulse->context();
    if (state_->streamReady && device && context) {
        // Moved without a gap; a move the server refuses leaves the stream where it was.
        const std::uint32_t input = pa_stream_get_index(state_->stream);
        pa_operation* operation = nullptr;
        if (const auto sink = sinkIndexOf(*device)) {
            operation = pa_context_move_sink_input_by_index(context, input, *sink, nullptr, nullptr);
        } else {
            operation = pa_context_move_sink_input_by_name(context, input, device->c_str(), nullptr, nullptr);
        }
        if (operation) pa_operation_unref(operation);
        return;
    }
    // Back to the server's default (which a stream opened without a device follows).
    state_->dropStream();
    state_->armDeadline();
    state_->open();
}

std::optional<std::string> PulseOutput::device() const {
    std::lock_guard guard(state_->mutex);
    return state_->device;
}

std::int64_t PulseOutput::latencyFrames() const { return state_->latency.load(std::memory_order_relaxed); }

std::optional<StreamTiming> PulseOutput::timing() const { return state_->timing.read(); }

std::uint64_t PulseOutput::underruns() const { return state_->latePeriods.load(std::memory_order_relaxed); }

std::uint64_t PulseOutput::serverUnderflows() const {
    return state_->underflows.load(std::memory_order_relaxed);
}

std::optional<ErrorInfo> PulseOutput::failure() const {
    std::lock_guard guard(state_->mutex);
    return state_->failure;
}

void PulseOutput::setEventHandler(std::function<void(OutputEvent)> handler) {
    std::lock_guard guard(state_->mutex);
    state_->handler = std::move(handler);
}

std::optional<std::string> PulseOutput::currentSinkName() const {
    PulseLock lock(state_->pulse->loop());
    if (!state_->stream || !state_->streamReady) return std::nullopt;
    const char* name = pa_stream_get_device_name(state_->stream);
    return name ? std::optional<std::string>(name) : std::nullopt;
}

}  // namespace quorvel::audio

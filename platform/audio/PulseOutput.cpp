#include "platform/audio/PulseOutput.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/audio/AudioClock.hpp"
#include "platform/audio/PulseConnection.hpp"
#include "platform/audio/ThreadPriority.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel::audio {
namespace {

constexpr int connectTimeoutMs = 2000;
constexpr int streamTimeoutMs = 2000;

PlatformError pulseError(int code, const char* what) {
    if (code == 0) code = PA_ERR_UNKNOWN;
    return PlatformError(pulseDomain, code, what, std::string(pa_strerror(code)));
}

}  // namespace

struct PulseOutput::State {
    std::optional<std::string> server;
    std::string streamName;
    PulseConnection connection;
    pa_stream* stream = nullptr;

    std::atomic<RenderSource*> source{nullptr};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::int64_t> latency{0};

    std::mutex mutex;  // guards the fields below (main thread and supervisor)
    std::optional<std::string> device;
    std::function<void(OutputEvent)> handler;
    bool running = false;
    bool streamLost = false;
    bool contextLost = false;
    bool quit = false;
    std::condition_variable wake;
    std::thread supervisor;

    // Calls the handler under the mutex (it only posts), so once setEventHandler() returns no
    // call of the previous handler is still running: its owner may be destroyed right after.
    void report(OutputEvent event) {
        std::lock_guard lock(mutex);
        if (handler) handler(event);
    }

    void flag(bool State::*which) {
        {
            std::lock_guard lock(mutex);
            this->*which = true;
        }
        wake.notify_all();
    }

    // Loop thread, loop lock held.
    static void onWrite(pa_stream* stream, size_t bytes, void* self) {
        // The loop thread belongs to libpulse; raise it on its first callback (a new loop after a
        // server restart is a new thread).
        thread_local bool raised = false;
        if (!raised) {
            raised = true;
            raiseThreadPriority(ThreadRole::render);
        }
        auto* state = static_cast<State*>(self);
        RenderSource* source = state->source.load(std::memory_order_acquire);
        void* data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
        const size_t frames = size / (sizeof(float) * channelCount);
        if (source) {
            source->render(static_cast<float*>(data), frames);
        } else {
            std::fill_n(static_cast<float*>(data), frames * channelCount, 0.0f);
        }
        pa_stream_write(stream, data, frames * sizeof(float) * channelCount, nullptr, 0, PA_SEEK_RELATIVE);
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream, &usec, &negative) == 0) {
            state->latency.store(negative ? 0 : static_cast<std::int64_t>(usec * sampleRate / 1e6),
                                 std::memory_order_relaxed);
        }
    }
    static void onUnderflow(pa_stream*, void* self) {
        static_cast<State*>(self)->underruns.fetch_add(1, std::memory_order_relaxed);
    }
    static void onMoved(pa_stream*, void* self) {
        static_cast<State*>(self)->report(OutputEvent::deviceChanged);
    }
    static void onStreamState(pa_stream* stream, void* self) {
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED)
            static_cast<State*>(self)->flag(&State::streamLost);
    }

    // Any thread but the loop's; opens the stream on `device` (none = default). Throws.
    void openStream(const std::optional<std::string>& target) {
        if (!connection.connected()) {
            std::lock_guard lock(mutex);
            contextLost = false;
        }
        if (!connection.connected() &&
            !connection.connect(server, streamName, connectTimeoutMs, [this](pa_context_state_t state) {
                if (!PA_CONTEXT_IS_GOOD(state)) flag(&State::contextLost);
            })) {
            throw pulseError(connection.lastError(), "Could not connect to the sound server.");
        }
        pa_stream* created = nullptr;
        {
            PulseLock lock(connection.loop());
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sampleRate),
                                      static_cast<std::uint8_t>(channelCount)};
            created = pa_stream_new(connection.context(), streamName.c_str(), &spec, nullptr);
            if (!created)
                throw pulseError(pa_context_errno(connection.context()), "Could not create a stream.");
            pa_stream_set_write_callback(created, &State::onWrite, this);
            pa_stream_set_underflow_callback(created, &State::onUnderflow, this);
            pa_stream_set_moved_callback(created, &State::onMoved, this);
            pa_stream_set_state_callback(created, &State::onStreamState, this);
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<std::uint32_t>(-1);
            attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(40'000, &spec));
            attr.prebuf = static_cast<std::uint32_t>(-1);
            attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
            attr.fragsize = static_cast<std::uint32_t>(-1);
            const auto flags = static_cast<pa_stream_flags_t>(
                PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
            if (pa_stream_connect_playback(created, target ? target->c_str() : nullptr, &attr, flags, nullptr,
                                           nullptr) < 0) {
                const int error = pa_context_errno(connection.context());
                pa_stream_unref(created);
                throw pulseError(error, "Could not open the output device.");
            }
        }
        const bool settled = connection.waitUntil(
            [created] {
                const pa_stream_state_t state = pa_stream_get_state(created);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            streamTimeoutMs);
        PulseLock lock(connection.loop());
        if (!settled || pa_stream_get_state(created) != PA_STREAM_READY) {
            const int error = settled ? pa_context_errno(connection.context()) : PA_ERR_TIMEOUT;
            dropStream(created);
            throw pulseError(error, "Could not open the output device.");
        }
        stream = created;
    }

    // Loop lock held.
    void dropStream(pa_stream* target) {
        if (!target) return;
        pa_stream_set_write_callback(target, nullptr, nullptr);
        pa_stream_set_underflow_callback(target, nullptr, nullptr);
        pa_stream_set_moved_callback(target, nullptr, nullptr);
        pa_stream_set_state_callback(target, nullptr, nullptr);
        pa_stream_disconnect(target);
        pa_stream_unref(target);
    }

    void closeStream() {
        if (!stream || !connection.loop()) return;
        PulseLock lock(connection.loop());
        dropStream(stream);
        stream = nullptr;
    }

    // Recovers from a lost sink or a lost server until stopped.
    void supervise() {
        std::unique_lock lock(mutex);
        while (!quit) {
            wake.wait(lock, [this] { return quit || streamLost || contextLost; });
            if (quit) break;
            const bool serverGone = contextLost;
            streamLost = false;
            contextLost = false;
            const auto target = device;
            lock.unlock();
            bool reopened = false;
            if (serverGone) {
                closeStream();
                connection.disconnect();
            } else {
                closeStream();
            }
            // The chosen sink may be gone: fall back to the server's default.
            for (int attempt = 0; !reopened; ++attempt) {
                const bool useTarget = attempt % 2 == 0 && target;
                try {
                    openStream(useTarget ? target : std::optional<std::string>{});
                    reopened = true;
                } catch (const PlatformError&) {
                    if (useTarget) continue;
                    std::unique_lock waitLock(mutex);
                    if (wake.wait_for(waitLock, std::chrono::milliseconds(250), [this] { return quit; }))
                        break;
                }
            }
            if (reopened) report(serverGone ? OutputEvent::serverRestarted : OutputEvent::deviceChanged);
            lock.lock();
        }
    }
};

PulseOutput::PulseOutput(std::optional<std::string> server, std::string streamName)
    : state_(std::make_unique<State>()) {
    state_->server = std::move(server);
    state_->streamName = std::move(streamName);
}

PulseOutput::~PulseOutput() {
    stop();
    state_->connection.disconnect();
}

void PulseOutput::start(RenderSource& source) {
    if (isRunning()) return;
    state_->source.store(&source, std::memory_order_release);
    std::optional<std::string> target;
    {
        std::lock_guard lock(state_->mutex);
        target = state_->device;
        state_->streamLost = false;
        state_->contextLost = false;
        state_->quit = false;
    }
    try {
        state_->openStream(target);
    } catch (...) {
        state_->source.store(nullptr, std::memory_order_release);
        throw;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->running = true;
    }
    state_->supervisor = std::thread([state = state_.get()] { state->supervise(); });
}

void PulseOutput::stop() {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->running) return;
        state_->running = false;
        state_->quit = true;
    }
    state_->wake.notify_all();
    if (state_->supervisor.joinable()) state_->supervisor.join();
    state_->closeStream();
    state_->source.store(nullptr, std::memory_order_release);
}

bool PulseOutput::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

void PulseOutput::setDevice(std::optional<std::string> device) {
    std::optional<std::string> previous;
    {
        std::lock_guard lock(state_->mutex);
        previous = std::exchange(state_->device, std::move(device));
    }
    if (!isRunning()) return;
    RenderSource* source = state_->source.load();
    stop();
    if (!source) return;
    try {
        start(*source);
    } catch (const PlatformError&) {
        // A device that cannot be opened changes nothing: keep sounding where the stream was.
        {
            std::lock_guard lock(state_->mutex);
            state_->device = previous;
        }
        try {
            start(*source);
        } catch (const PlatformError&) {
        }
        throw;
    }
}

std::optional<std::string> PulseOutput::device() const {
    std::lock_guard lock(state_->mutex);
    return state_->device;
}

std::int64_t PulseOutput::latencyFrames() const { return state_->latency.load(std::memory_order_relaxed); }

std::uint64_t PulseOutput::underruns() const { return state_->underruns.load(std::memory_order_relaxed); }

void PulseOutput::setEventHandler(std::function<void(OutputEvent)> handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

std::optional<std::string> PulseOutput::currentSinkName() const {
    if (!isRunning() || !state_->stream) return std::nullopt;
    PulseLock lock(state_->connection.loop());
    const char* name = pa_stream_get_device_name(state_->stream);
    return name ? std::optional<std::string>(name) : std::nullopt;
}

bool PulseOutput::serverAvailable(std::optional<std::string> server, int timeoutMs) {
    PulseConnection probe;
    return probe.connect(server, "Quorvel probe", timeoutMs);
}

}  // namespace quorvel::audio

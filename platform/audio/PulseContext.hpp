#pragma once

// Internal: the process's one connection to a PulseAudio server. A libpulse threaded main loop
// owns it; connecting, reconnecting after the server went away, and reading the server's devices
// all happen on that loop's thread, so no caller ever waits for the server.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::audio {

// One sink or source as the server lists it.
struct PulseDevice {
    std::uint32_t index = 0;
    bool isSink = false;
    std::string name;
    std::string description;
};

// The server's devices at one moment: sinks, then sources that are not sink monitors, each in
// the server's order, and the default sink.
struct PulseDeviceSnapshot {
    std::vector<PulseDevice> devices;
    std::string defaultSinkName;
};

class PulseContext {
public:
    using Clock = std::chrono::steady_clock;
    enum class State { connecting, ready, down };
    enum class Event { ready, lost, devicesChanged };

    // The one connection to `server` (none = libpulse's usual lookup: PULSE_SERVER,
    // PULSE_RUNTIME_PATH, XDG_RUNTIME_DIR) while anyone holds it. The first call starts
    // connecting in the background and returns at once.
    static std::shared_ptr<PulseContext> shared(const std::optional<std::string>& server);

    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Any thread; never waits for the server.
    State state() const;
    // Since when the server has been out of reach (none while connected, and while the first
    // attempt is still under way).
    std::optional<Clock::time_point> downSince() const;
    // libpulse's code for the latest failure to reach the server (PA_ERR_*); 0 when none.
    int lastError() const;
    // The latest device list; none while not connected or before the first list arrived.
    std::optional<PulseDeviceSnapshot> devices() const;

    // Listeners run on the loop thread with the loop lock held, after the context became ready,
    // was lost, or read a new device list. They must be quick and must not add or remove
    // listeners. Add and remove from any thread but the loop's; after removal returns the
    // listener is not running and never runs again.
    using Listener = std::function<void(Event)>;
    std::uint64_t addListener(Listener listener);
    void removeListener(std::uint64_t id);

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_mainloop_api* api() const;
    // Loop lock held: the connected context, or null while not ready.
    pa_context* context() const;

    // Loop lock held: a one-shot timer on the loop thread after `delay` (wall clock based, as
    // libpulse's timers are). Free it with freeTimer() (loop lock held) unless it has fired and
    // its callback freed it.
    pa_time_event* startTimer(std::chrono::microseconds delay, pa_time_event_cb_t callback, void* userdata);
    void freeTimer(pa_time_event*& timer);

    // Loop lock held. The server makes one stream of this connection at a time: a stream asked
    // for while another is being made waits its turn, and one given up while it waits is never
    // asked for. A server that stalls thus finds at most one stream of ours waiting when it comes
    // back, however many songs were started and dropped meanwhile.
    bool creationFree() const { return creating_ == nullptr; }
    // `stream` has been asked for; the turn is its own until creationEnded(stream).
    void creationStarted(pa_stream* stream);
    // The server made or refused `stream` (a stream that does not hold the turn changes nothing);
    // the longest waiting is called next.
    void creationEnded(pa_stream* stream);
    // `go` is called once the turn is free (not while the connection is down: listeners hear
    // `ready` then). Returns a ticket for stopWaiting().
    std::uint64_t waitForCreation(std::function<void()> go);
    void stopWaiting(std::uint64_t ticket);

private:
    explicit PulseContext(std::optional<std::string> server);

    // Loop thread, loop lock held.
    static void connectNow(pa_mainloop_api*, void* self);
    static void onContextState(pa_context* context, void* self);
    static void onConnectTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void onSubscription(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self);
    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self);
    static void onSource(pa_context*, const pa_source_info* info, int eol, void* self);
    static void onServer(pa_context*, const pa_server_info* info, void* self);
    void connect();
    void fail(int error);
    void dropContext();
    void readDevices();
    void deviceReadDone(bool ok);
    void notify(Event event);

    const std::optional<std::string> server_;
    pa_threaded_mainloop* loop_ = nullptr;

    // Loop thread (loop lock held).
    pa_context* context_ = nullptr;
    bool ready_ = false;
    pa_time_event* connectTimer_ = nullptr;
    pa_time_event* retryTimer_ = nullptr;
    std::chrono::milliseconds retryDelay_;
    bool reading_ = false;
    bool readAgain_ = false;
    int readsLeft_ = 0;
    bool readFailed_ = false;
    PulseDeviceSnapshot nextSnapshot_;
    std::map<std::uint64_t, Listener> listeners_;  // also changed by other threads, under the lock
    std::uint64_t nextListener_ = 1;
    pa_stream* creating_ = nullptr;
    std::map<std::uint64_t, std::function<void()>> waiting_;  // by ticket: first come, first served
    std::uint64_t nextTicket_ = 1;

    // Read by any thread.
    mutable std::mutex mutex_;
    State state_ = State::connecting;
    std::optional<Clock::time_point> downSince_;
    int lastError_ = 0;
    std::optional<PulseDeviceSnapshot> devices_;
};

// RAII lock of a threaded main loop.
class PulseLock {
public:
    explicit PulseLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~PulseLock() { pa_threaded_mainloop_unlock(loop_); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace quorvel::audio

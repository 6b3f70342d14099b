#pragma once

// Internal: a libpulse threaded main loop with one context, connected with a deadline so that a
// missing server never hangs the caller.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quorvel::audio {

class PulseConnection {
public:
    PulseConnection() = default;
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Starts the loop and connects; false (and everything released) when no server answers in
    // time. The context-state callback runs on the loop thread with the loop lock held.
    bool connect(const std::optional<std::string>& server, const std::string& clientName, int timeoutMs,
                 std::function<void(pa_context_state_t)> onStateChange = {});
    void disconnect();

    bool connected() const;
    int lastError() const;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // Waits for an operation, polling so a dead server cannot block forever; false on timeout.
    bool wait(pa_operation* operation, int timeoutMs);
    // Polls `done` under the loop lock until it holds or the deadline passes.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);

private:
    static void stateCallback(pa_context* context, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::function<void(pa_context_state_t)> onStateChange_;
    int error_ = 0;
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

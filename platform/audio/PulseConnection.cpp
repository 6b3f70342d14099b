/*
 * Runs a libpulse context on its own loop thread and puts blocking calls with a deadline on top.
 * connect() builds the loop and context, then polls until the context is ready, has failed or time
 * is up; a failure while connecting is torn down through disconnect() and its code kept for
 * lastError(). connect() and wait() share the polling in waitUntil(), which takes the loop lock
 * itself, so none of them may be called from the loop thread.
 */
#include "platform/audio/PulseConnection.hpp"

#include <thread>

namespace quorvel::audio {

PulseConnection::~PulseConnection() { disconnect(); }

void PulseConnection::stateCallback(pa_context* context, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED) connection->error_ = pa_context_errno(context);
    if (connection->onStateChange_) connection->onStateChange_(state);
}

bool PulseConnection::connect(const std::optional<std::string>& server, const std::string& clientName,
                              int timeoutMs, std::function<void(pa_context_state_t)> onStateChange) {
    disconnect();
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    // Stored before the loop starts, because the loop thread reads it, and after disconnect(),
    // which clears it.
    onStateChange_ = std::move(onStateChange);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName.c_str());
    if (!context_) {
        disconnect();
        return false;
    }
    pa_context_set_state_callback(context_, &PulseConnection::stateCallback, this);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        disconnect();
        return false;
    }
    {
        PulseLock lock(loop_);
        if (pa_context_connect(context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0) {
            error_ = pa_context_errno(context_);
        }
    }
    const bool ready = waitUntil(
        [this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            // A context that failed or was terminated ends the wait at once instead of using up
            // the timeout.
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        timeoutMs);
    if (!ready || !connected()) {
        if (error_ == 0) error_ = PA_ERR_TIMEOUT;
        // The loop thread runs until disconnect() stops it and may still write error_, so the code
        // seen here is put back afterwards.
        const int error = error_;
        disconnect();
        error_ = error;
        return false;
    }
    return true;
}

void PulseConnection::disconnect() {
    // Joins the loop thread, so the context can be released below without the lock. The caller
    // must not hold the loop lock here.
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
    onStateChange_ = {};
}

bool PulseConnection::connected() const {
    if (!loop_ || !context_) return false;
    PulseLock lock(loop_);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

int PulseConnection::lastError() const { return error_; }

bool PulseConnection::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            PulseLock lock(loop_);
            // Tested before the deadline, so even a timeout of 0 checks once. The lock is released
            // before sleeping to let the loop thread make progress.
            if (done()) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Takes over the caller's reference and releases it on success and timeout alike. A cancelled
// operation also counts as done, since it is no longer running.
bool PulseConnection::wait(pa_operation* operation, int timeoutMs) {
    if (!operation) return false;
    const bool done = waitUntil(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeoutMs);
    {
        PulseLock lock(loop_);
        if (!done) pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    return done;
}

}  // namespace quorvel::audio

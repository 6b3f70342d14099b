#include "platform/async/Task.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cassert>

#include "platform/async/MainThread.hpp"

namespace quorvel::async {
namespace detail {

class TaskState {
public:
    // Kept for the task's whole life: a coroutine lambda reads its captures from this object.
    std::function<Task<void>()> body;
    CancellationToken token;
    QPointer<QObject> owner;
    bool hasOwner = false;
    QMetaObject::Connection ownerWatch;

    std::coroutine_handle<> root;       // outermost frame, owned here
    std::coroutine_handle<> suspended;  // innermost frame of the current wait
    std::uint64_t waitId = 0;           // raised at every wait; stale resumptions are ignored
    bool sleeping = false;
    bool running = false;
    bool finished = false;
    std::exception_ptr rootError;
    std::atomic<bool> done{false};

    ~TaskState() {
        // Only reachable when no frame holds the state any more; kept as a safety net.
        if (root) std::exchange(root, {}).destroy();
    }
};

namespace {

TaskState* runningTask = nullptr;

// Frees the frames of a task that ended or lost its owner. Main thread, not while it runs.
void dropFrames(const std::shared_ptr<TaskState>& state) {
    QObject::disconnect(state->ownerWatch);
    ++state->waitId;
    state->suspended = {};
    state->sleeping = false;
    state->done.store(true, std::memory_order_release);
    if (auto root = std::exchange(state->root, {})) root.destroy();
}

void reportError(const std::exception_ptr& error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
    } catch (const std::exception& e) {
        qWarning("quorvel: task ended with an error: %s", e.what());
    } catch (...) {
        qWarning("quorvel: task ended with an unknown error");
    }
}

// Main thread: runs the task from `frame` up to its next suspension or its end.
void runSlice(const std::shared_ptr<TaskState>& state, std::coroutine_handle<> frame) {
    state->running = true;
    state->sleeping = false;
    state->suspended = {};
    TaskState* outer = std::exchange(runningTask, state.get());
    frame.resume();
    runningTask = outer;
    state->running = false;
    if (state->finished) {
        std::exception_ptr error = std::exchange(state->rootError, {});
        dropFrames(state);
        reportError(error);
    } else if (state->hasOwner && !state->owner) {
        dropFrames(state);
    }
}

void resumeNow(const std::weak_ptr<TaskState>& weak, std::uint64_t waitId) {
    auto state = weak.lock();
    if (!state || !state->root || state->running || state->waitId != waitId || !state->suspended) return;
    if (state->hasOwner && !state->owner) {
        dropFrames(state);
        return;
    }
    runSlice(state, state->suspended);
}

}  // namespace

std::uint64_t beginWait(TaskState& state, std::coroutine_handle<> frame) {
    state.suspended = frame;
    state.sleeping = false;
    return ++state.waitId;
}

void resumeLater(std::weak_ptr<TaskState> state, std::uint64_t waitId) {
    postToMain(nullptr, [state = std::move(state), waitId] { resumeNow(state, waitId); });
}

void startSleep(const std::shared_ptr<TaskState>& state, std::coroutine_handle<> frame,
                std::chrono::milliseconds duration) {
    const std::uint64_t waitId = beginWait(*state, frame);
    state->sleeping = true;
    std::weak_ptr<TaskState> weak = state;
    // Precise: a coarse timer may fire a few percent early, and "0.3 s after" means at least 0.3 s.
    QTimer::singleShot(std::max(duration, std::chrono::milliseconds(0)), Qt::PreciseTimer,
                       QCoreApplication::instance(), [weak, waitId] { resumeNow(weak, waitId); });
}

const CancellationToken& tokenOf(const TaskState& state) { return state.token; }

void finishRoot(TaskState& state, std::exception_ptr error) noexcept {
    state.finished = true;
    state.rootError = std::move(error);
}

}  // namespace detail

void TaskHandle::cancel() const {
    if (!state_) return;
    state_->token.cancel();
    // The wake runs on the main thread, where the wait bookkeeping lives.
    std::weak_ptr<detail::TaskState> weak = state_;
    postToMain(nullptr, [weak] {
        auto state = weak.lock();
        if (state && state->sleeping) detail::resumeNow(weak, state->waitId);
    });
}

bool TaskHandle::isDone() const { return !state_ || state_->done.load(std::memory_order_acquire); }

CancellationToken TaskHandle::token() const { return state_ ? state_->token : CancellationToken(); }

TaskHandle spawn(QObject* owner, std::function<Task<void>()> body) {
    assert(isMainThread());
    auto state = std::make_shared<detail::TaskState>();
    state->body = std::move(body);
    state->owner = owner;
    state->hasOwner = owner != nullptr;
    auto frame = state->body().release();
    if (!frame) {
        state->done = true;
        return TaskHandle(state);
    }
    frame.promise().state = state;
    state->root = frame;
    if (owner) {
        std::weak_ptr<detail::TaskState> weak = state;
        state->ownerWatch = QObject::connect(owner, &QObject::destroyed, [weak] {
            auto state = weak.lock();
            // A task that deletes its own owner is dropped once it suspends (see runSlice).
            if (state && !state->running) detail::dropFrames(state);
        });
    }
    detail::runSlice(state, frame);
    return TaskHandle(state);
}

void checkCancellation() {
    if (detail::runningTask) detail::runningTask->token.throwIfCancelled();
}

}  // namespace quorvel::async

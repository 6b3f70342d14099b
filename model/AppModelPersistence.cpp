#include <algorithm>
#include <chrono>

#include "model/AppModel.hpp"
#include "model/LibraryStorageWriter.hpp"
#include "platform/async/MainThread.hpp"

namespace quorvel {

namespace {
constexpr std::chrono::milliseconds saveDelay(300);
}

void AppModel::saveSoon() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const auto now = std::chrono::steady_clock::now();
    if (!unsavedSince_) unsavedSince_ = now;
    // Changes that keep coming (a long import) still reach the disk every few seconds, so a crash
    // loses at most that much of them.
    const auto overdue = *unsavedSince_ + longestSaveDeferral - now;
    const auto delay = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(overdue),
                                  std::chrono::milliseconds(0), saveDelay);
    // Past that point the save waiting already runs by the deadline: re-arming it on every change
    // could put it off for as long as the changes come faster than it can run.
    if (delay < saveDelay && saveTask_ && !saveTask_.isDone()) return;
    saveTask_.cancel();
    // The task is owned by the model: once the model is gone it never runs again.
    saveTask_ = async::spawn(this, [this, delay] { return saveAfterDelay(delay); });
}

async::Task<void> AppModel::saveAfterDelay(std::chrono::milliseconds delay) {
    // A newer saveSoon() cancels this wait; the sleep then throws and the task ends quietly.
    // A named awaitable: GCC 12 may destroy temporaries of a co_await operand twice.
    auto wait = async::sleep(delay);
    co_await wait;
    saveNow();
}

void AppModel::saveNow() {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Everything changed so far is in this save.
    unsavedSince_.reset();
    if (!allowSaving_) return;
    // The collections are shared with the writer, not copied; an edit made while it encodes them
    // works on a copy of its own.
    writer_->save({playlists_.snapshot(), selectedID_, preferences_});
}

void AppModel::waitForSaves() {
    QUORVEL_ASSERT_MAIN_THREAD();
    writer_->waitForSaves();
}

}  // namespace quorvel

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
    saveTask_.cancel();
    // The task is owned by the model: once the model is gone it never runs again.
    saveTask_ = async::spawn(this, [this] { return saveAfterDelay(); });
}

async::Task<void> AppModel::saveAfterDelay() {
    // A newer saveSoon() cancels this wait; the sleep then throws and the task ends quietly.
    // A named awaitable: GCC 12 may destroy temporaries of a co_await operand twice.
    auto wait = async::sleep(saveDelay);
    co_await wait;
    saveNow();
}

void AppModel::saveNow() {
    QUORVEL_ASSERT_MAIN_THREAD();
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

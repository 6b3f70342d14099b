#include <chrono>

#include "model/AppModel.hpp"
#include "library/LibraryCodec.hpp"
#include "model/LibraryStorage.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel {

namespace {
constexpr std::chrono::milliseconds saveDelay(300);
}

void AppModel::saveSoon() {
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
    if (!allowSaving_) return;
    LibraryState state;
    state.playlists = playlists_;
    state.selectedID = selectedID_;
    state.preferences = preferences_;
    try {
        LibraryStorage::writeAtomically(stateURL_, LibraryCodec::encode(state));
    } catch (const std::exception& error) {
        setErrorMessage(saveFailurePrefix + errorInfo(error).description);
    }
}

}  // namespace quorvel

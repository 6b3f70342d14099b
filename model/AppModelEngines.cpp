#include "model/AppModel.hpp"

// The model's connections to the player, the analysis queue and the output-device list. The model
// owns one of each for its whole life; every callback and subscription installed here runs on the
// main thread and holds the model weakly. Until those engines exist, these steps are empty.

namespace quorvel {

void AppModel::createEngines() {
    // Start-up step 1: create the player, then the analysis queue, then the output list.
}

void AppModel::connectEngines() {
    // Start-up step 10, after the titles are reset: apply the preferences to the player, install
    // its callbacks, register the media keys and the now-playing refresh, observe the playing
    // state, install the queue's callbacks, forward the queue's and the output list's change
    // notices (as changed()), re-select the output when the list changes, select it now, and
    // queue every song for analysis.
}

void AppModel::applyPreferencesToEngines(const Preferences& previous) {
    // Apply the new preferences to the player; re-select the output device when
    // outputDeviceUID differs from previous.outputDeviceUID.
    (void)previous;
}

void AppModel::primeSelection() {
    // Let the player open the selected song of the shown collection ahead of time.
}

}  // namespace quorvel

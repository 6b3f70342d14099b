/*
 * Combines two facts from the shared update controller: playing music alone does not block
 * quitting, and neither does an installation during silence.
 */
#include "app/QuitRule.hpp"

#include "app/update/UpdateController.hpp"
#include "platform/async/MainThread.hpp"

namespace quorvel::QuitRule {

bool shouldTerminate(bool installationStarted, bool isPlaying) { return !(installationStarted && isPlaying); }

bool shouldTerminateNow() {
    QUORVEL_ASSERT_MAIN_THREAD();
    UpdateController& updates = UpdateController::shared();
    return shouldTerminate(updates.installationStarted(), updates.isPlaying());
}

}  // namespace quorvel::QuitRule

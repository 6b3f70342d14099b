#pragma once

namespace quorvel::QuitRule {

// Whether a request to quit goes ahead: refused only while an update installation has started and
// music plays (the user pauses and quits again, or the update's relaunch ends the process).
bool shouldTerminate(bool installationStarted, bool isPlaying);

// The rule for the running application: asks the update controller (creating it if nothing has
// yet) and the model's player. Shows nothing, changes nothing. Main thread.
bool shouldTerminateNow();

}  // namespace quorvel::QuitRule

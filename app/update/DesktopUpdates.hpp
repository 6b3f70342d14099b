#pragma once

#include <functional>

#include "app/update/UpdateController.hpp"

namespace quorvel {

// The product's update environment: PackageKit on the system bus updates the installed "quorvel"
// package, the dialogs are message boxes, the updater's settings live in QSettings ("Quorvel").
// `isPlaying` and `saveLibrary` read the player and write the library; `relaunch` runs after an
// installation and must quit the application cleanly with its relaunch requested (see
// RelaunchAtExit). Takes the running program's path now, so call it at start-up.
UpdateController::Environment desktopUpdateEnvironment(std::function<bool()> isPlaying,
                                                       std::function<void()> saveLibrary,
                                                       std::function<void()> relaunch);

}  // namespace quorvel

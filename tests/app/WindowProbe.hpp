#pragma once

#include <QString>

namespace quorvel::testing {

// Runs the test program as a small application with one main window configured as the real one
// is, on the screens of its platform: "save X Y" moves the window's frame to X, Y and saves the
// frames as at termination; "restore" reports where the stored frame came back. It prints the
// window's frame and every screen's available area, one per line ("frame x y w h",
// "screen x y w h").
int runWindowProbe(int argc, char** argv);

inline constexpr const char* windowProbeFlag = "--window-probe";

}  // namespace quorvel::testing

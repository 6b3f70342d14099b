#pragma once

// One run of the real program as a new user meets it: started on a fresh home of the desktop,
// the first song of the library played through MPRIS (playerctl) a while after the window came
// up, and, when asked, the instrumental switched on over AT-SPI at the first moment the button
// allows it, and again after every return to the original, for the first minute of the song.

#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench/instrumental_e2e/Desktop.hpp"

namespace quorvel::bench {

struct RunSettings {
    QString program;
    // Put before the program: taskset, or the change to an ordinary user.
    QStringList prefix;
    // The same for the tools that talk to the program (playerctl).
    QStringList toolPrefix;
    QProcessEnvironment environment;
    Home home;
    std::chrono::milliseconds playAfter{3000};
    std::chrono::seconds listen{60};
    // Through the instrumental button on the accessibility bus (empty: the song only plays), seen
    // on the X server `display`.
    QString accessibilityBus;
    std::string display;
    // Once the first piece is written, back to the song's start, where it is ready: the switch
    // is then offered even on a machine too busy to keep pace (a check of the benchmark itself).
    bool backToStart = false;
};

struct RunResult {
    std::string failure;         // empty when the run measured
    double windowS = 0;          // start -> window (button) or media keys up
    std::vector<double> pieceS;  // play -> each piece of the song
    std::optional<double> firstOfferS;
    int returns = 0;
    std::vector<double> returnS;
    bool behindBeforeOffer = false;
    bool behindLater = false;
    int underflows = 0;
    int unreadStates = 0;  // polls of the button that got no answer
    // Presses after which the button did not turn to the accent within 2 s (the switch did not
    // take), and the times from a press to the accent.
    int pressesWithoutEffect = 0;
    std::vector<double> switchS;
    // Whether the button's colour could be read; without it a return is told by the button
    // turning disabled.
    bool colourSeen = false;
    int accentMost = 0;    // the most accent pixels the button showed
    std::string position;  // the song's position at the end, as MPRIS tells it
};

RunResult runSong(Desktop& desktop, const RunSettings& settings);

// Starts the program on `settings.home`, plays the first song and waits until its vocal model is
// installed there (the compiled folder under Models appears); the seconds from play, none when it
// did not within `timeout`.
std::optional<double> installModel(const RunSettings& settings, std::chrono::seconds timeout);

}  // namespace quorvel::bench

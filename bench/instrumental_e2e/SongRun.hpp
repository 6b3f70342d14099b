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
    // Through the instrumental button on the accessibility bus (empty: the song only plays).
    QString accessibilityBus;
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
    std::string position;  // the song's position at the end, as MPRIS tells it
};

RunResult runSong(Desktop& desktop, const RunSettings& settings);

// Starts the program on `settings.home`, plays the first song and waits until its vocal model is
// installed there (the compiled folder under Models appears); the seconds from play, none when it
// did not within `timeout`.
std::optional<double> installModel(const RunSettings& settings, std::chrono::seconds timeout);

}  // namespace quorvel::bench

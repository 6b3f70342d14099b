#pragma once

// What a recording of a sink's monitor says about the sound a listener heard: song changes that
// cut the old song dead, and dropouts of a tone that should have gone on.

#include <cstddef>
#include <vector>

namespace quorvel::testing {

// Falls of the sound to silence (at least 2 ms below 0.001) that came with no fade: the sound
// was above 0.05 in the 10 ms before, and its last 0.5 ms still reached 0.38 of that level, as a
// tone of 275 Hz or more cut anywhere does and a fade of 64 frames (1.45 ms) or longer does not.
// A fall after which the same tone goes on (by its count of zero crossings over 40 ms) is a
// stream that ran dry; any other is a cut: the sound ended there, or another tone followed.
// `interleaved` is stereo; the left channel is judged.
struct Falls {
    std::size_t cuts = 0;
    std::size_t dropouts = 0;
};
Falls fallsToSilence(const std::vector<float>& interleaved);
std::size_t countCuts(const std::vector<float>& interleaved);

// Spells of silence (at least `minFrames` frames below 0.0001) inside a tone, between the first
// and the last frame that sounds. `interleaved` is stereo; the left channel is judged.
std::size_t countDropouts(const std::vector<float>& interleaved, std::size_t minFrames);

}  // namespace quorvel::testing

#include <chrono>

#include "tests/support/TimedClicks.hpp"

namespace quorvel::testing {

// A song of clicks that name their place: click k starts at `first` + k · `every` seconds, and its
// level is `unit` · (1 + k mod `classes`), so a click heard is placed without doubt once its place
// is known to within half of `every` · `classes`.
struct ClickLayout {
    double first = 0.025;
    double every = 0.05;
    int classes = 8;
    float unit = 0.1f;

    // The click track, for writeSound (1 ms clicks).
    float sample(std::int64_t frame, double rate) const;
};

// One question for the position: asked and answered on the steady clock, with the answer.
struct PositionPoll {
    TimedClicks::Clock::time_point asked;
    TimedClicks::Clock::time_point answered;
    double reported = 0;  // seconds
};

// How far each answered position was from the positions heard while it was asked for and
// answered, in milliseconds, positive ahead of the sound (0 when it was the heard position at some
// moment of the call). `heardLevel` is the level a click of unit level was heard at (the player's
// volume). Judged are the polls whose call falls between clicks heard in a row of one song (the
// sound ran on around it, so the heard position is known there) and at least `settle` after every
// transport command in `commands` (a
// change is heard only once the output has played what it held: up to then the heard position is
// the one the change will start at, which the sound cannot show). A heard click is placed by its
// level and the answered position nearest in time, so an error of over half the click classes'
// span (200 ms with the default layout) would read smaller than it is.
std::vector<double> positionErrors(const std::vector<TimedClicks::Click>& clicks,
                                   const std::vector<PositionPoll>& polls,
                                   const std::vector<TimedClicks::Clock::time_point>& commands,
                                   const ClickLayout& layout, float heardLevel,
                                   std::chrono::milliseconds settle);

}  // namespace quorvel::testing

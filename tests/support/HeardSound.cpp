/*
 * Judges what was heard in two separate ways, keeping no state between calls. The silence counters
 * walk the left channel of a stereo recording frame by frame and classify each spell of quiet. The
 * position check works on timed events instead: positionErrors first turns heard clicks into pairs
 * of time and click index, then holds each position poll against the clicks around it. Its clicks,
 * polls (by answer time) and commands must be in time order, because they are binary searched.
 */
#include "tests/support/HeardSound.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace quorvel::testing {
namespace {

// The frame counts below and in fallsToSilence match their durations at 44,100 frames a second
// only.
constexpr float silent = 0.001f;
constexpr std::size_t silentFrames = 88;  // 2 ms
constexpr std::size_t levelFrames = 441;  // 10 ms
constexpr float loud = 0.05f;
// A tone of 275 Hz or more reaches 0.42 of its level within any 0.5 ms; a fade of 64 frames or
// longer is below 0.34 of it in its last 0.5 ms.
constexpr std::size_t recentFrames = 22;
constexpr float stillLoud = 0.38f;

float left(const std::vector<float>& interleaved, std::size_t frame) { return interleaved[2 * frame]; }

// Sign changes of the left channel over [from, from + span).
std::size_t crossings(const std::vector<float>& interleaved, std::size_t from, std::size_t span) {
    std::size_t count = 0;
    // A sample of exactly zero counts as positive. A window that runs past the end of the
    // recording is cut short there.
    for (std::size_t i = from + 1; i < from + span && i < interleaved.size() / 2; ++i)
        if ((left(interleaved, i - 1) < 0) != (left(interleaved, i) < 0)) ++count;
    return count;
}

}  // namespace

Falls fallsToSilence(const std::vector<float>& interleaved) {
    constexpr std::size_t toneFrames = 1764;  // 40 ms
    constexpr std::size_t settleFrames = 220;
    constexpr float sounding = 0.01f;
    const std::size_t frames = interleaved.size() / 2;
    Falls falls;
    std::size_t quiet = 0;  // silent frames in a row so far
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::abs(left(interleaved, i)) >= silent) {
            quiet = 0;
            continue;
        }
        // Equality makes each silence count once, at its 88th frame, however long it lasts. With
        // frames 1000 to 1087 silent, i is 1087 and onset is 1000.
        if (++quiet != silentFrames) continue;
        const std::size_t onset = i + 1 - silentFrames;
        // Peak of the `span` frames just before the onset, clipped at the start of the recording.
        // Silence from frame 0 on gives 0 and so is never taken for a fall.
        const auto highest = [&](std::size_t span) {
            float most = 0;
            for (std::size_t k = onset > span ? onset - span : 0; k < onset; ++k)
                most = std::max(most, std::abs(left(interleaved, k)));
            return most;
        };
        const float level = highest(levelFrames);
        // After a level of 0.5, the last 22 frames must peak above 0.19 for the fall to count as
        // abrupt.
        if (level <= loud || highest(recentFrames) <= stillLoud * level) continue;
        std::size_t resumed = i + 1;
        while (resumed < frames && std::abs(left(interleaved, resumed)) < sounding) ++resumed;
        // The two range checks come first: they keep the unsigned subtraction from wrapping and
        // both windows inside the recording. A fall too near either end, or never followed by
        // sound, therefore counts as a cut. A 440 Hz tone crosses zero about 35 times in 40 ms,
        // and a difference of 2 crossings equals 25 Hz.
        const bool sameTone =
            onset > toneFrames + recentFrames && resumed + settleFrames + toneFrames < frames &&
            std::abs(
                static_cast<long>(crossings(interleaved, onset - toneFrames - recentFrames, toneFrames)) -
                static_cast<long>(crossings(interleaved, resumed + settleFrames, toneFrames))) <= 2;
        ++(sameTone ? falls.dropouts : falls.cuts);
    }
    return falls;
}

std::size_t countCuts(const std::vector<float>& interleaved) { return fallsToSilence(interleaved).cuts; }

std::size_t countDropouts(const std::vector<float>& interleaved, std::size_t minFrames) {
    constexpr float nothing = 0.0001f;
    const std::size_t frames = interleaved.size() / 2;
    // In a recording with no sound these starting values leave the second loop nothing to walk, so
    // the result is 0.
    std::size_t first = frames;
    std::size_t last = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::abs(left(interleaved, i)) < nothing) continue;
        first = std::min(first, i);
        last = i;
    }
    std::size_t dropouts = 0;
    std::size_t quiet = 0;
    for (std::size_t i = first; i < last; ++i) {
        if (std::abs(left(interleaved, i)) >= nothing) {
            quiet = 0;
        } else if (++quiet == minFrames) {
            ++dropouts;
        }
    }
    return dropouts;
}

}  // namespace quorvel::testing

namespace quorvel::testing {

using Clock = TimedClicks::Clock;

// With the default layout at 44,100 frames a second, frame 3308 is at 0.07501 s: k is 1, the click
// began 0.01 ms earlier, and the sample is 0.2.
float ClickLayout::sample(std::int64_t frame, double rate) const {
    const double t = static_cast<double>(frame) / rate;
    const auto k = static_cast<std::int64_t>(std::floor((t - first) / every));
    if (k < 0) return 0;
    const double into = t - (first + every * static_cast<double>(k));
    if (into >= 0.001) return 0;
    return unit * static_cast<float>(1 + k % classes);
}

namespace {

// The answered position nearest in time to `at`.
std::optional<double> nearestAnswer(const std::vector<PositionPoll>& polls, Clock::time_point at) {
    const auto after =
        std::lower_bound(polls.begin(), polls.end(), at,
                         [](const PositionPoll& poll, Clock::time_point t) { return poll.answered < t; });
    std::optional<double> best;
    Clock::duration bestDistance = Clock::duration::max();
    // Only the neighbours on either side of `at` can be nearest; end() stands for a missing one. A
    // tie keeps the later answer.
    for (auto it : {after, after == polls.begin() ? polls.end() : std::prev(after)}) {
        if (it == polls.end()) continue;
        const auto distance = it->answered > at ? it->answered - at : at - it->answered;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = it->reported;
        }
    }
    if (bestDistance > std::chrono::milliseconds(100)) return std::nullopt;
    return best;
}

// A heard click whose index in the song has been worked out.
struct Placed {
    Clock::time_point at;
    std::int64_t index = 0;
};

}  // namespace

std::vector<double> positionErrors(const std::vector<TimedClicks::Click>& clicks,
                                   const std::vector<PositionPoll>& polls,
                                   const std::vector<Clock::time_point>& commands, const ClickLayout& layout,
                                   float heardLevel, std::chrono::milliseconds settle) {
    const float unit = layout.unit * heardLevel;
    std::vector<Placed> placed;
    for (const auto& click : clicks) {
        // With a heard unit of 0.05, a click at 0.15 is level 3, while one at 0.13 also rounds to
        // 3 but is 0.02 off, beyond the 0.015 allowed, and is dropped.
        const auto level = static_cast<int>(std::lround(click.level / unit));
        if (level < 1 || level > layout.classes ||
            std::abs(click.level - unit * static_cast<float>(level)) > unit * 0.3f)
            continue;  // faded in or out: its class is unknown
        const auto near = nearestAnswer(polls, click.at);
        if (!near) continue;
        const double guess = (*near - layout.first) / layout.every;
        const std::int64_t span = layout.classes;
        const std::int64_t base =
            static_cast<std::int64_t>(std::floor(guess / static_cast<double>(span))) * span;
        std::int64_t best = -1;
        // Steps through the indexes that share this level, from one cycle before the guess, since
        // the nearest may lie across a cycle boundary. A reported 0.43 s gives a guess of 8.1 and
        // base 8; level 8 then offers 7, 15 and 23, and 7 wins.
        for (std::int64_t k = base - span + (level - 1); k <= base + 2 * span; k += span) {
            if (k >= 0 && (best < 0 || std::abs(static_cast<double>(k) - guess) <
                                           std::abs(static_cast<double>(best) - guess)))
                best = k;
        }
        if (best >= 0) placed.push_back({click.at, best});
    }

    std::vector<double> errors;
    const double period = layout.every;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto after = [&](Clock::time_point t) {
        return std::upper_bound(placed.begin(), placed.end(), t,
                                [](Clock::time_point at, const Placed& p) { return at < p.at; });
    };
    for (const auto& poll : polls) {
        const auto command = std::upper_bound(commands.begin(), commands.end(), poll.answered);
        // A command given during the call makes this difference negative, so that poll is skipped
        // too.
        if (command != commands.begin() && poll.asked - *std::prev(command) < settle) continue;
        // The clicks around the question, heard in a row: the sound ran on from before it was asked
        // until after it was answered.
        const auto first = after(poll.asked);
        const auto last = after(poll.answered);
        if (first == placed.begin() || last == placed.end()) continue;
        bool inRow = true;
        // Runs from the last click at or before the question to the first after the answer. A
        // click dropped earlier leaves a gap in the indexes, which rules the poll out.
        for (auto it = std::prev(first); it != last && inRow; ++it) {
            const auto next = std::next(it);
            inRow = next->index == it->index + 1 && std::abs(seconds(next->at - it->at) - period) <= 0.003;
        }
        if (!inRow) continue;
        const Placed& before = *std::prev(first);
        // If click 4 (0.225 s) was heard 20 ms before the question and the call took 5 ms, the
        // range is 0.245 to 0.250 s. A reported 0.260 is then 10 ms ahead, and 0.240 is 5 ms
        // behind.
        const double heardAsked =
            layout.first + period * static_cast<double>(before.index) + seconds(poll.asked - before.at);
        const double heardAnswered = heardAsked + seconds(poll.answered - poll.asked);
        // Right when it was where the sound was at some moment of the call.
        double error = 0;
        if (poll.reported < heardAsked) error = poll.reported - heardAsked;
        if (poll.reported > heardAnswered) error = poll.reported - heardAnswered;
        errors.push_back(error * 1000.0);
    }
    // Holds judged polls only, so it can be shorter than `polls`, or empty.
    return errors;
}

}  // namespace quorvel::testing

// Song changes with the real program, on a private PulseAudio server and session bus, judged on
// the sink's monitor (every phase starts the program afresh):
//
//   cuts      500 Next/Previous calls 300 to 450 ms apart; a cut is the old song falling to
//             silence without a fade (tests/support/HeardSound.hpp)
//   clicks    500 double clicks on other rows of the song table, with xdotool on a private X
//             server, judged the same way
//   position  the MPRIS Position polled over one bus connection while the program plays a click
//             track whose clicks name their place, seeks, pauses, resumes and changes songs;
//             each answer against the position heard at that moment, transitions excluded
//   storm     1,000 Next/Previous/Play/Pause calls while the sound server is stopped for 2 s: the
//             most streams the program holds on the server, and whether paplay plays meanwhile
//   dry runs  as `nobody` (when run as root) beside 5 busy programs: spells of silence of the
//             program's tone and of pacat's with the same buffer, in the same run, each on a sink
//             of its own
//
// Prints one line per phase, then "song_change_cuts=... song_change_cuts_double_click=...
// mpris_position_error_ms_p95=...
// mpris_position_error_ms_max=... streams_max_stalled_storm=... dry_runs_user_busy5=...
// dry_runs_pacat_busy5=...". Exits 0 when it measured, goals met or not.
//
// Usage: bench_song_change [--program PATH] [--changes 500] [--polls 5000] [--dry-seconds 120]
//                          [--dry-runs 1] [--busy 5] [--only cuts|clicks|position|storm|dry]

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/song_change/Phases.hpp"
#include "bench/support/Children.hpp"
#include "bench/support/Figures.hpp"
#include "bench/support/Options.hpp"

using namespace quorvel::bench;

int main(int argc, char** argv) {
    spinWhenAsked(argc, argv);
    QCoreApplication app(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string program = takeOption(arguments, "--program").value_or(QUORVEL_PROGRAM);
    const auto number = [&](const char* flag, double fallback) {
        const auto value = takeOption(arguments, flag);
        return value ? std::stod(*value) : fallback;
    };
    const auto changes = static_cast<std::size_t>(number("--changes", 500));
    const auto polls = static_cast<std::size_t>(number("--polls", 5000));
    const double drySeconds = number("--dry-seconds", 120);
    const int dryRuns = static_cast<int>(number("--dry-runs", 1));
    const int busy = static_cast<int>(number("--busy", 5));
    const std::string only = takeOption(arguments, "--only").value_or("");

    if (!arguments.empty() && arguments.front() == "--dry-child") {
        const auto dry = measureDryRuns(program, drySeconds, busy);
        if (!dry) return 2;
        std::printf("dry_child_program=%zu dry_child_pacat=%zu\n", dry->program, dry->pacat);
        return 0;
    }

    std::printf("# program %s, load %s\n", program.c_str(), loadAverage().c_str());
    std::string figures;
    const auto add = [&](const std::string& text) { figures += (figures.empty() ? "" : " ") + text; };
    if (only.empty() || only == "cuts") {
        const auto cuts = measureCuts(program, changes);
        if (!cuts) return 2;
        add("song_change_cuts=" + std::to_string(cuts->cuts));
    }
    if (only.empty() || only == "clicks") {
        const auto cuts = measureDoubleClickCuts(program, changes);
        if (!cuts) return 2;
        add("song_change_cuts_double_click=" + std::to_string(cuts->cuts));
    }
    if (only.empty() || only == "position") {
        const auto position = measurePosition(program, polls);
        if (!position) return 2;
        char text[160];
        std::snprintf(text, sizeof text, "mpris_position_error_ms_p95=%.2f mpris_position_error_ms_max=%.2f",
                      position->p95, position->max);
        add(text);
    }
    if (only.empty() || only == "storm") {
        const auto storm = measureStorm(program);
        if (!storm) return 2;
        add("streams_max_stalled_storm=" + std::to_string(storm->maxStreams) +
            " paplay_failures_stalled_storm=" + std::to_string(storm->paplayFailures));
    }
    if (only.empty() || only == "dry") {
        // As an ordinary user: no real-time scheduling, no raised priority.
        ChildOptions options;
        options.unprivileged = getuid() == 0;
        std::size_t programDry = 0;
        std::size_t pacatDry = 0;
        for (int run = 0; run < dryRuns; ++run) {
            const auto output = runSelf({"--dry-child", "--program", program, "--dry-seconds",
                                         std::to_string(drySeconds), "--busy", std::to_string(busy)},
                                        options);
            if (!output) return 2;
            const auto found = figuresIn(*output);
            const auto ownDry = figure(found, "dry_child_program");
            const auto peerDry = figure(found, "dry_child_pacat");
            if (!ownDry || !peerDry) return 2;
            programDry += static_cast<std::size_t>(*ownDry);
            pacatDry += static_cast<std::size_t>(*peerDry);
        }
        add("dry_runs_user_busy" + std::to_string(busy) + "=" + std::to_string(programDry) +
            " dry_runs_pacat_busy" + std::to_string(busy) + "=" + std::to_string(pacatDry));
    }
    std::printf("%s\n", figures.c_str());
    return 0;
}

/*
 * Measures the running program by what its sink's monitor records and what pactl reports. Each
 * measurement builds its own ProgramRun, gives up if the servers are not ready, writes its songs
 * before the program starts, then drives the program with bus calls or synthetic clicks. Recorders
 * and listeners are set up before the events they must catch, and are stopped only after a short
 * wait, so the last event is in the data. The random generators have fixed seeds, so a run repeats
 * the same choices, though not the same timing. An empty result means a step failed on the way;
 * the figures are printed only at the end of a measurement that succeeded.
 */
#include "bench/song_change/Phases.hpp"

#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "bench/song_change/ProgramRun.hpp"
#include "bench/support/Children.hpp"
#include "bench/support/Figures.hpp"
#include "tests/support/HeardSound.hpp"

namespace quorvel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The program's volume when nothing is set: every level it plays is this much of the file's.
constexpr float programVolume = 0.7f;

// Tones 55 Hz apart, so neighbouring songs differ in pitch: six songs give 275, 330, 385, 440, 495
// and 550 Hz.
std::vector<testing::Signal> sines(int count) {
    std::vector<testing::Signal> songs;
    for (int i = 1; i <= count; ++i) songs.push_back(testing::sine(220.0 + 55.0 * i, 44100, 0.3f));
    return songs;
}

// Keeps the caller's event loop turning (the program's D-Bus answers need none) for a while.
void idle(std::chrono::milliseconds span) {
    // Sleeps in half-millisecond steps against a steady clock, so the wait is never shorter than
    // `span`, and a span of zero or less returns at once. No Qt events are processed here; a wait
    // that needs them has to go through ProgramRun::waitUntil.
    const auto until = Clock::now() + span;
    while (Clock::now() < until) QThread::usleep(500);
}

// Leaves the program audibly under way or reports why not. The library has to be written before
// this is called, because the program is launched here.
bool startPlaying(ProgramRun& run, const std::string& program) {
    if (!run.start(program)) {
        std::fprintf(stderr, "the program never answered on its bus\n");
        return false;
    }
    // The reply is not checked: the status and position below decide whether playing really began.
    run.call("Play");
    // A status of Playing alone could come before any progress, so the position must also pass
    // half a second. An unanswered position counts as 0 and just keeps the wait going.
    if (!run.waitUntil([&] { return run.status() == QStringLiteral("Playing"); }, 30s) ||
        !run.waitUntil([&] { return run.position().value_or(0) > 0.5; }, 30s)) {
        std::fprintf(stderr, "the program never played\n");
        return false;
    }
    return true;
}

}  // namespace

// Counts the cuts heard over `changes` song changes by bus calls. `current` mirrors the program's
// place in the list, since the next direction is chosen from it without asking the program; a call
// that fails ends the measurement, as the two would no longer agree.
std::optional<Cuts> measureCuts(const std::string& program, std::size_t changes) {
    ProgramRun run;
    if (!run.ready()) return std::nullopt;
    constexpr int songs = 6;
    run.writeLibrary(sines(songs), 120);
    auto recording = run.pulse.record(run.pulse.sinkName());
    if (!startPlaying(run, program)) return std::nullopt;
    QRandomGenerator random(26);
    int current = 0;
    Cuts result;
    for (; result.changes < changes; ++result.changes) {
        // Every call changes the song: Previous within 3 s of a start goes to the song before.
        const bool forward = current == 0 || (current < songs - 1 && random.bounded(3) != 0);
        // At the first song the call is Next and at the sixth it is Previous, so it never runs off
        // either end. In between, bounded(3) gives 0, 1 or 2 and only 0 means Previous, so two in
        // three go forward.
        if (!run.call(forward ? "Next" : "Previous")) return std::nullopt;
        current += forward ? 1 : -1;
        // bounded(150) gives 0 to 149, so the gap is 300 to 449 ms, plus the time the call took.
        idle(std::chrono::milliseconds(300 + random.bounded(150)));
    }
    // Lets the sound of the last change reach the recording before it is stopped.
    idle(300ms);
    const auto falls = testing::fallsToSilence(recording.stop());
    result.cuts = falls.cuts;
    std::printf("phase=cuts changes=%zu cuts=%zu dropouts=%zu load=%s\n", result.changes, result.cuts,
                falls.dropouts, loadAverage().c_str());
    std::fflush(stdout);
    return result;
}

// Does the work in two passes: the first finds which heights in the window start which song, the
// second clicks among those heights while a fresh recording runs. A window is needed for xdotool,
// hence the run with a display.
std::optional<Cuts> measureDoubleClickCuts(const std::string& program, std::size_t changes) {
    ProgramRun run(true);
    if (!run.ready()) return std::nullopt;
    constexpr int songs = 6;
    run.writeLibrary(sines(songs), 120);
    auto recording = run.pulse.record(run.pulse.sinkName());
    if (!startPlaying(run, program)) return std::nullopt;
    QString window;
    run.waitUntil(
        [&] {
            // The search may list several windows, one id per line; the first is taken. A tool
            // that failed or found nothing gives an empty string, which keeps the wait going.
            window = run.tool(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--name"), QStringLiteral("^Quorvel$")})
                         .value_or(QString())
                         .section('\n', 0, 0);
            return !window.isEmpty();
        },
        15s);
    if (window.isEmpty()) {
        std::fprintf(stderr, "the main window never showed\n");
        return std::nullopt;
    }
    // Two clicks of the left button 60 ms apart, at a fixed 160 pixels from the window's left
    // edge; only the height varies. The result is not checked, as the title and the recording show
    // what the click did.
    const auto doubleClick = [&](int y) {
        run.tool(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("160"),
                  QString::number(y), QStringLiteral("click"), QStringLiteral("--repeat"),
                  QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
    };
    // Where each song's row is: a double click down the window, until every song has played.
    std::map<QString, int> rows;
    // Steps of 8 pixels from 30 to 438, at most 52 tries. The scan stops early once six titles are
    // known.
    for (int y = 30; y < 440 && static_cast<int>(rows.size()) < songs; y += 8) {
        const QString before = run.title().value_or(QString());
        doubleClick(y);
        QString now;
        // A click that starts nothing, such as one on a header or on the song already playing,
        // costs the full 400 ms and leaves `now` equal to `before`.
        run.waitUntil(
            [&] {
                now = run.title().value_or(QString());
                return now != before;
            },
            400ms);
        // Only the first height that started a song is kept. The song playing at the time of a
        // click is not recorded by it, so the map can end with fewer than six rows, and that is
        // accepted.
        if (now != before && !rows.count(now)) rows[now] = y;
    }
    // With a single row there is no other row to go to, and the choice below would ask for a
    // random number under zero.
    if (rows.size() < 2) {
        std::fprintf(stderr, "no rows of songs were found in the main window\n");
        return std::nullopt;
    }
    idle(500ms);
    // The sound of the search is thrown away; the judged recording starts afresh on the next line.
    recording.stop();
    auto heard = run.pulse.record(run.pulse.sinkName());
    std::vector<int> ys;
    for (const auto& [title, y] : rows) ys.push_back(y);
    QRandomGenerator random(4);
    std::size_t at = 0;
    Cuts result;
    for (; result.changes < changes; ++result.changes) {
        // Another row each time.
        at = (at + 1 + random.bounded(static_cast<int>(ys.size()) - 1)) % ys.size();
        // The step is 1 to n-1, so the same row is never clicked twice running. With 6 rows and
        // `at` 2, bounded(5) gives 0 to 4 and the new place is 3, 4, 5, 0 or 1.
        doubleClick(ys[at]);
        idle(std::chrono::milliseconds(300 + random.bounded(150)));
    }
    idle(300ms);
    const auto falls = testing::fallsToSilence(heard.stop());
    result.cuts = falls.cuts;
    std::printf("phase=double_click_cuts rows=%zu changes=%zu cuts=%zu dropouts=%zu load=%s\n", rows.size(),
                result.changes, result.cuts, falls.dropouts, loadAverage().c_str());
    std::fflush(stdout);
    return result;
}

// Gathers three timelines on the same steady clock: the clicks heard at the sink, the answers to
// position polls and the moments of commands. The errors are worked out from all three together,
// after each scene, until enough answers could be judged.
std::optional<PositionErrors> measurePosition(const std::string& program, std::size_t polls) {
    ProgramRun run;
    if (!run.ready()) return std::nullopt;
    const testing::ClickLayout layout;
    const double seconds = 120;
    std::vector<testing::Signal> songs;
    for (int i = 0; i < 3; ++i)
        songs.push_back([layout](std::int64_t frame, int) { return layout.sample(frame, 44100); });
    run.writeLibrary(songs, seconds);
    std::optional<testing::TimedClicks> clicks;
    try {
        // Listening starts before the program does, so no click of its playing is missed. The last
        // argument is half of `unit` at the level the program plays it.
        clicks.emplace(run.pulse.serverString(), run.pulse.sinkName(), layout.unit * programVolume * 0.5f);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return std::nullopt;
    }
    if (!startPlaying(run, program)) return std::nullopt;

    std::vector<testing::PositionPoll> answers;
    std::vector<Clock::time_point> commands;
    QRandomGenerator random(2104);
    // The time is taken before the call goes out, so it is never later than the command's effect.
    const auto command = [&](const std::function<bool()>& call) {
        commands.push_back(Clock::now());
        return call();
    };
    // Polls for `span`, one about every 5 ms.
    const auto pollFor = [&](std::chrono::milliseconds span) {
        const auto until = Clock::now() + span;
        while (Clock::now() < until) {
            const auto asked = Clock::now();
            const auto answer = run.position();
            // Both ends of the call are kept, because the program may have read its position at
            // any moment between them. Polls without an answer are dropped, not counted as errors.
            if (answer) answers.push_back({asked, Clock::now(), *answer});
            idle(5ms);
        }
    };
    std::size_t judged = 0;
    std::vector<double> errors;
    const auto judge = [&] {
        // Works over everything gathered so far and replaces the earlier errors, so `judged` is a
        // total and not the gain of the last scene.
        errors = testing::positionErrors(clicks->clicks(), answers, commands, layout, programVolume, 300ms);
        judged = errors.size();
    };
    int scene = 0;
    int song = 0;
    // The second limit ends the run when few answers can be judged: with 5000 polls wanted, it
    // stops asking for more scenes at 20000 answers.
    while (judged < polls && answers.size() < polls * 4) {
        pollFor(1500ms);
        // Four scenes in turn: seek, pause and resume, seek, change song. Each follows 1.5 s of
        // polling, which gives steady playing between the commands.
        switch (scene++ % 4) {
            case 0:
            case 2: {
                // Targets run from 5 s up to 115 s of the 120 s song, keeping clear of both ends,
                // where a seek could run into a song change.
                const double duration = seconds - 10;
                if (!command([&] { return run.setPosition(5 + random.generateDouble() * duration); }))
                    return std::nullopt;
                break;
            }
            case 1:
                if (!command([&] { return run.call("Pause"); })) return std::nullopt;
                pollFor(400ms);
                if (!command([&] { return run.call("Play"); })) return std::nullopt;
                break;
            case 3:
                // Next and Previous alternate, so the run moves between neighbouring songs instead
                // of reaching the end of the three.
                if (!command([&] { return run.call(song++ % 2 == 0 ? "Next" : "Previous"); }))
                    return std::nullopt;
                break;
        }
        judge();
    }
    if (errors.empty()) return std::nullopt;
    // The sign is dropped before sorting, so early and late answers weigh the same in the
    // percentiles.
    for (double& error : errors) error = std::abs(error);
    std::sort(errors.begin(), errors.end());
    PositionErrors result;
    result.judged = errors.size();
    // With 200 errors this is index 190 of the sorted list; the minimum keeps the index within the
    // list.
    result.p95 = errors[std::min(errors.size() - 1,
                                 static_cast<std::size_t>(0.95 * static_cast<double>(errors.size())))];
    result.max = errors.back();
    result.median = errors[errors.size() / 2];
    // How long the answers took: a position is judged against the sound over the whole call.
    std::vector<double> calls;
    for (const auto& answer : answers)
        calls.push_back(std::chrono::duration<double, std::milli>(answer.answered - answer.asked).count());
    std::sort(calls.begin(), calls.end());
    std::printf(
        "phase=position polls=%zu judged=%zu commands=%zu median_ms=%.2f p95_ms=%.2f max_ms=%.2f "
        "call_p95_ms=%.2f call_max_ms=%.2f load=%s\n",
        answers.size(), result.judged, commands.size(), result.median, result.p95, result.max,
        calls[calls.size() * 95 / 100], calls.back(), loadAverage().c_str());
    std::fflush(stdout);
    return result;
}

namespace {

// The server's playback streams now, by index: whether each is the program's. None when pactl did
// not answer within 2 s (a stopped server).
std::optional<std::map<int, bool>> streamsWithin(const ProgramRun& run, qint64 pid) {
    // Runs pactl under `timeout`, which ends it after 2 s with a failing exit code. The process
    // object is local, so the counting thread can call this too.
    QProcess pactl;
    pactl.start(QStringLiteral("timeout"),
                {QStringLiteral("2"), QStringLiteral("pactl"),
                 QStringLiteral("--server=%1").arg(QString::fromStdString(run.pulse.serverString())),
                 QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) return std::nullopt;
    std::map<int, bool> streams;
    int index = -1;
    // The closing quote is part of the match, so process 123 is not taken for 1234.
    const QString ours = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    for (const QString& line : QString::fromUtf8(pactl.readAllStandardOutput()).split('\n')) {
        if (line.startsWith(QStringLiteral("Sink Input #"))) {
            // The header text is 12 characters long, so "Sink Input #42" leaves "42". The lines
            // that follow belong to this stream until the next header.
            index = line.mid(12).toInt();
            streams[index] = false;
        } else if (index >= 0 && line.contains(ours)) {
            streams[index] = true;
        }
    }
    return streams;
}

// The most streams alive at once by the server's own account of each stream it made and removed
// (`pactl subscribe`), counting all but those a listing showed to be another program's: a stream
// made and removed between two listings counts as the program's.
int mostAlive(const QString& events, const std::set<int>& others, int aliveBefore) {
    // Replays the events in order and keeps the highest count: new 5, new 6, remove 5, new 7 gives
    // 1, 2, 1, 2, so 2, added to `aliveBefore`. Removing a stream that is not in the set changes
    // nothing, so those from before stay counted throughout.
    static const QRegularExpression event(QStringLiteral("Event '(new|remove)' on sink-input #(\\d+)"));
    std::set<int> alive;
    std::size_t most = 0;
    for (auto match = event.globalMatch(events); match.hasNext();) {
        const auto found = match.next();
        const int index = found.captured(2).toInt();
        if (others.count(index)) continue;
        if (found.captured(1) == QStringLiteral("new")) {
            alive.insert(index);
        } else {
            alive.erase(index);
        }
        most = std::max(most, alive.size());
    }
    return aliveBefore + static_cast<int>(most);
}

}  // namespace

// Counts streams in two ways at once, by listings on a thread and by the server's events, because
// a listing can miss a short-lived stream. Meanwhile the calls go out from this thread and paplay
// runs on threads of its own.
std::optional<Storm> measureStorm(const std::string& program) {
    ProgramRun run;
    if (!run.ready()) return std::nullopt;
    run.writeLibrary(sines(6), 60);
    if (!startPlaying(run, program)) return std::nullopt;
    const qint64 pid = run.pid();
    const auto beep = std::filesystem::path(run.pulse.logFile()).parent_path() / "beep.wav";
    // 11025 frames at 44100 a second make a beep of a quarter of a second.
    testing::writeSound(beep, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 11025,
                        testing::sine(880, 44100, 0.2f));

    Storm result;
    // Taken before the subscription, which reports changes only and not the streams already there.
    const auto before = streamsWithin(run, pid);
    if (!before) return std::nullopt;
    int ownBefore = 0;
    for (const auto& [index, own] : *before) ownBefore += own ? 1 : 0;
    QProcess events;
    events.start(QStringLiteral("pactl"),
                 {QStringLiteral("--server=%1").arg(QString::fromStdString(run.pulse.serverString())),
                  QStringLiteral("subscribe")});
    if (!events.waitForStarted(5000)) return std::nullopt;
    // Gives pactl time to subscribe before the storm makes its first stream.
    idle(300ms);
    std::atomic<bool> counting{true};
    std::atomic<int> mostListed{0};
    std::mutex othersMutex;
    std::set<int> others;
    // Lists the streams every 50 ms or so and notes the highest count. A listing that failed, as
    // while the server is stopped, is skipped. From here until the joins nothing may return early:
    // destroying a thread that is still joinable ends the process.
    std::thread counter([&] {
        while (counting.load()) {
            if (const auto listed = streamsWithin(run, pid)) {
                int own = 0;
                std::lock_guard lock(othersMutex);
                for (const auto& [index, isOwn] : *listed) {
                    own += isOwn ? 1 : 0;
                    if (!isOwn) others.insert(index);
                }
                // Load and store need no single atomic step, since only this thread writes the
                // value.
                mostListed.store(std::max(mostListed.load(), own));
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    // paplay from another program while the storm goes on; it must play to the end.
    std::vector<std::thread> players;
    std::atomic<int> paplayFailures{0};
    // Each run has a thread of its own, so waiting for it does not hold up the calls. A run that
    // takes over 20 s is ended by `timeout` and counts as a failure. The run count is changed on
    // the calling thread only; the failures are atomic because several players may add to them.
    const auto paplay = [&] {
        players.emplace_back([&] {
            QProcess process;
            process.start(
                QStringLiteral("timeout"),
                {QStringLiteral("20"), QStringLiteral("paplay"),
                 QStringLiteral("--server=%1").arg(QString::fromStdString(run.pulse.serverString())),
                 QString::fromStdString(beep.string())});
            if (!process.waitForFinished(30000) || process.exitCode() != 0) ++paplayFailures;
        });
        ++result.paplayRuns;
    };

    static const char* const keys[] = {"Next", "Next",  "Previous", "Previous",
                                       "Next", "Pause", "Play",     "Play"};
    QRandomGenerator random(1000);
    run.pulse.suspend();
    const auto stopped = Clock::now();
    bool resumed = false;
    for (int call = 0; call < 1000; ++call) {
        // Of eight equally likely keys three are Next, two Previous, two Play and one Pause.
        // Replies are ignored, since calls may fail while the server is stopped.
        run.call(keys[random.bounded(8)]);
        idle(2ms);
        if (!resumed && Clock::now() - stopped >= 2s) {
            run.pulse.resume();
            resumed = true;
        }
        // Starts paplay at calls 0, 250, 500 and 750; the first is made while the server is
        // stopped. With the two after the storm that makes six runs.
        if (call % 250 == 0) paplay();
    }
    if (!resumed) {
        idle(std::chrono::duration_cast<std::chrono::milliseconds>(stopped + 2s - Clock::now()));
        run.pulse.resume();
    }
    idle(300ms);
    paplay();
    // The last random key may have been Pause, so this sets the program playing again before the
    // final paplay.
    run.call("Play");
    idle(3s);
    paplay();
    // The players are joined while the counter still runs, so their streams can be listed as
    // another program's and left out of the event count.
    for (auto& player : players) player.join();
    counting.store(false);
    counter.join();
    events.kill();
    events.waitForFinished(5000);
    const QString seen = QString::fromUtf8(events.readAllStandardOutput());
    // The counter has been joined, so `others` can be read without its lock. The larger of the two
    // counts is reported.
    result.maxStreams = std::max(mostListed.load(), mostAlive(seen, others, ownBefore));
    result.paplayFailures = paplayFailures.load();
    std::printf(
        "phase=storm streams_before=%d max_streams=%d max_listed=%d paplay_runs=%d paplay_failures=%d "
        "load=%s\n",
        ownBefore, result.maxStreams, mostListed.load(), result.paplayRuns, result.paplayFailures,
        loadAverage().c_str());
    std::fflush(stdout);
    return result;
}

// Plays one tone through the program and through pacat at the same time under the same load, so
// the two counts can be compared.
std::optional<DryRuns> measureDryRuns(const std::string& program, double seconds, int busy) {
    ProgramRun run;
    if (!run.ready()) return std::nullopt;
    const std::string pacatSink = "pacat_sink";
    if (!run.pulse.addNullSink(pacatSink, "pacat")) return std::nullopt;
    // 20 s longer than the measured time, so the tone does not run out while it is being judged.
    const double length = seconds + 20;
    const auto tone = testing::sine(220.0, 44100, 0.3f);
    run.writeLibrary({tone}, length);
    const auto raw = std::filesystem::path(run.pulse.logFile()).parent_path() / "tone.raw";
    {
        std::ofstream out(raw, std::ios::binary);
        std::vector<float> frames(44100 * 2);
        for (std::int64_t second = 0; second < static_cast<std::int64_t>(length); ++second) {
            for (std::int64_t i = 0; i < 44100; ++i)
                frames[2 * i] = frames[2 * i + 1] = tone(second * 44100 + i, 0) * programVolume;
            out.write(reinterpret_cast<const char*>(frames.data()),
                      static_cast<std::streamsize>(frames.size() * 4));
        }
    }
    auto heardProgram = run.pulse.record(run.pulse.sinkName());
    auto heardPacat = run.pulse.record(pacatSink);
    if (!run.start(program)) return std::nullopt;
    std::optional<BusyPrograms> load;
    // The load starts once the program is up, so it weighs on the playing and not on the launch.
    load.emplace(busy);
    // pacat with the program's buffer: the same target length and period.
    QProcess pacat;
    pacat.setStandardInputFile(QString::fromStdString(raw.string()));
    pacat.start(
        QStringLiteral("pacat"),
        {QStringLiteral("--server=%1").arg(QString::fromStdString(run.pulse.serverString())),
         QStringLiteral("--device=%1").arg(QString::fromStdString(pacatSink)), QStringLiteral("--raw"),
         QStringLiteral("--format=float32le"), QStringLiteral("--channels=2"), QStringLiteral("--rate=44100"),
         QStringLiteral("--latency-msec=120"), QStringLiteral("--process-time-msec=40")});
    run.call("Play");
    idle(1s);
    const int streams = run.streams().value_or(-1);
    // One second has already passed above: for 120 s this waits the other 119.
    idle(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)) - 1s);
    // Read while the busy programs still run; later it would show a load already falling.
    const std::string loadThen = loadAverage();
    run.call("Pause");
    pacat.kill();
    pacat.waitForFinished(5000);
    load.reset();
    idle(500ms);
    DryRuns result;
    // 44 frames at 44100 a second are about 1 ms, the shortest silence that counts.
    result.program = testing::countDropouts(heardProgram.stop(), 44);
    result.pacat = testing::countDropouts(heardPacat.stop(), 44);
    std::printf("phase=dry_runs seconds=%.0f busy=%d program=%zu pacat=%zu uid=%d streams=%d load=%s\n",
                seconds, busy, result.program, result.pacat, static_cast<int>(getuid()), streams,
                loadThen.c_str());
    std::fflush(stdout);
    return result;
}

}  // namespace quorvel::bench

/*
 * Runs the program through one song as a listener would and measures its instrumental switch.
 * runSong() sets up the piece watch, starts the program, waits until it answers playerctl and
 * shows its button, starts playback, and then polls the button until the listening time is over,
 * pressing whenever it is offered. Offers, returns and pieces are timed in seconds from just
 * before the play command, a switch from its press. installModel() uses the same Program and
 * player() helpers, but just waits for the compiled model's folder to appear.
 */
#include "bench/instrumental_e2e/SongRun.hpp"

#include <QProcess>
#include <QThread>
#include <cstdio>
#include <filesystem>

#include "bench/instrumental_e2e/AccessibleButton.hpp"
#include "bench/instrumental_e2e/ButtonPixels.hpp"
#include "bench/instrumental_e2e/PieceWatch.hpp"

namespace quorvel::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Both texts are compared with the button's accessible label, so they have to follow the program's
// wording.
const QString buttonTitle = QString::fromUtf8("Без вокала");
const QString behindWord = QString::fromUtf8("не успевает");
constexpr const char* compiledModelName = "HTDemucs.mlmodelc";
constexpr auto pollEvery = std::chrono::milliseconds(40);
// A press turns the button to the accent within this, or it did not take.
constexpr auto pressEffect = std::chrono::seconds(2);
// The accent's pixels of the button's symbol and label when it is asked for.
constexpr int accentPixels = 20;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The program, ended by its destructor as the session's end would (SIGTERM, then SIGKILL).
class Program {
public:
    // The home's variables are added last and so win over the desktop's. Since the program is
    // appended to the prefix, the command is never empty. A failed start is not reported here;
    // runSong() asks running().
    explicit Program(const RunSettings& settings) {
        QProcessEnvironment environment = settings.environment;
        settings.home.addTo(environment);
        process_.setProcessEnvironment(environment);
        process_.setStandardOutputFile(QString::fromStdString((settings.home.base / "program.out").string()));
        process_.setStandardErrorFile(QString::fromStdString((settings.home.base / "program.err").string()));
        QStringList command = settings.prefix;
        command << settings.program;
        process_.start(command.first(), command.mid(1));
        process_.waitForStarted(10000);
    }
    ~Program() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool running() const { return process_.state() == QProcess::Running; }
    // With a prefix this is the process of the prefix command. AccessibleButton::find() matches by
    // this number, so such a command has to replace itself with the program and not start it as a
    // child.
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
};

// The same settings as the program's, so that tools reach the same session bus.
QProcessEnvironment toolEnvironment(const RunSettings& settings) {
    QProcessEnvironment environment = settings.environment;
    settings.home.addTo(environment);
    return environment;
}

std::optional<QString> player(const RunSettings& settings, const QStringList& arguments) {
    QStringList command = settings.toolPrefix;
    command << "playerctl"
            << "--player=quorvel" << arguments;
    return runTool(toolEnvironment(settings), command);
}

// The condition is tried at least once, and once more after the deadline, so a success during the
// last sleep still counts. With a timeout of 100 ms and a step of 200 ms it is tried at about 0
// and 200 ms. Its own running time is not cut short, so the whole wait can exceed the timeout.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout, std::chrono::milliseconds step) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        QThread::msleep(static_cast<unsigned long>(step.count()));
    }
    return condition();
}

}  // namespace

RunResult runSong(Desktop& desktop, const RunSettings& settings) {
    RunResult result;
    // Set up before the program starts, so that folders it makes early are seen too.
    PieceWatch watch(settings.home.temporary());
    if (!watch.watching()) {
        result.failure = "inotify could not watch " + settings.home.temporary().string();
        return result;
    }
    const auto started = Clock::now();
    Program program(settings);
    if (!program.running()) {
        result.failure = "the program did not start";
        return result;
    }
    // playerctl fails while no player of that name is on the bus, so a first successful status
    // shows that the program is ready for commands.
    const bool mediaKeys = waitFor([&] { return player(settings, {"status"}).has_value(); },
                                   std::chrono::seconds(60), std::chrono::milliseconds(100));
    if (!mediaKeys) {
        result.failure = "the program's media keys did not come up on the bus";
        return result;
    }
    // Stays empty without an accessibility bus; the run then plays the song and measures just
    // pieces and underflows.
    std::optional<AccessibleButton> button;
    if (!settings.accessibilityBus.isEmpty()) {
        button.emplace(settings.accessibilityBus);
        if (!waitFor([&] { return button->find(program.pid(), buttonTitle); }, std::chrono::seconds(60),
                     std::chrono::milliseconds(200))) {
            result.failure = "the instrumental button did not show on the accessibility bus";
            return result;
        }
    }
    const auto windowUp = Clock::now();
    result.windowS = secondsBetween(started, windowUp);
    // Sleeps for what is left of playAfter: with 3000 ms wanted and 200 ms gone, 2800 ms. The
    // lower bound of 0 keeps a negative rest from turning into a huge unsigned sleep.
    QThread::msleep(static_cast<unsigned long>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(windowUp + settings.playAfter - Clock::now())
               .count())));

    // Taken before playback, so underflows logged earlier are left out of the count.
    const std::size_t logLength = desktop.soundLogLength();
    const auto played = Clock::now();
    if (!player(settings, {"play"})) {
        result.failure = "playerctl play failed";
        return result;
    }
    const auto end = played + settings.listen;
    std::optional<ButtonPixels> screen;
    if (button) screen.emplace(settings.display);
    // On: the button shows the accent (the instrumental is asked for). A press waits for it.
    bool on = false;
    // on and pressed are never both true: a press is sent only while both are false, and pressed
    // is cleared before on is set. pressedAt has a meaning only while pressed is true.
    bool pressed = false;
    Clock::time_point pressedAt;
    bool wentBack = false;
    while (Clock::now() < end && program.running()) {
        // Seeks to the start once the first piece is written. A failed command leaves wentBack
        // false, so the next round tries again.
        if (settings.backToStart && !wentBack && !watch.pieces().empty())
            wentBack = player(settings, {"position", "0"}).has_value();
        if (button) {
            // A read that failed (a busy main thread past the call's timeout) is tried again.
            const auto state = button->state();
            if (!state) {
                ++result.unreadStates;
                std::this_thread::sleep_for(pollEvery);
                continue;
            }
            const auto rect = button->extents();
            // The screen decides whenever it can be read: 25 teal pixels count as on, 12 do not,
            // against the threshold of 20. Without a connection, rectangle or image the enabled
            // flag stands in, and then just after a press or while already on.
            const auto accent =
                rect && screen && screen->connected() ? screen->accentPixels(*rect) : std::nullopt;
            if (accent) {
                result.colourSeen = true;
                result.accentMost = std::max(result.accentMost, *accent);
            }
            // Without the colour: asked for, the button stays enabled until the player gives up.
            const bool shown = accent ? *accent >= accentPixels : (pressed || on) && state->enabled;
            // Taken after the reads above, so measured times include how long those took.
            const auto now = Clock::now();
            const bool behind = state->label.contains(behindWord);
            // firstOfferS is set further down, so a label that says "behind" in the very round of
            // the first offer still counts as before it.
            if (behind && !result.firstOfferS) result.behindBeforeOffer = true;
            if (behind && result.firstOfferS) result.behindLater = true;
            // One step at most per round. A press at 10.0 s that shows at 10.5 s adds 0.5 to
            // switchS.
            if (pressed && shown) {
                result.switchS.push_back(secondsBetween(pressedAt, now));
                pressed = false;
                on = true;
            } else if (pressed && now - pressedAt > pressEffect) {
                // With pressed cleared, the block below can press again in this same round if the
                // button is enabled.
                ++result.pressesWithoutEffect;
                pressed = false;
            } else if (on && !shown) {
                // The player went back to the original.
                ++result.returns;
                result.returnS.push_back(secondsBetween(played, now));
                on = false;
            }
            if (!on && !pressed && state->enabled) {
                // Offered: the performer switches on at once.
                if (!result.firstOfferS) result.firstOfferS = secondsBetween(played, now);
                pressed = button->press();
                // This time precedes the press call, so switchS includes the call itself. If the
                // call failed, pressed is false and the next round presses again.
                pressedAt = now;
            }
        }
        std::this_thread::sleep_for(pollEvery);
    }
    // An early end keeps the button's measurements made so far but leaves position, pieces and
    // underflows unset.
    if (!program.running()) {
        result.failure = "the program ended during the song";
        return result;
    }
    // A failed query leaves "?" and does not fail the run.
    result.position = player(settings, {"position"}).value_or("?").toStdString();
    for (const auto& time : watch.pieces()) result.pieceS.push_back(secondsBetween(played, time));
    result.underflows = desktop.underflowsSince(logLength);
    return result;
}

// Gives the seconds from the play command to the installed model, to within the polling step of
// 100 ms. Program's destructor ends the program on every way out.
std::optional<double> installModel(const RunSettings& settings, std::chrono::seconds timeout) {
    Program program(settings);
    if (!waitFor([&] { return player(settings, {"status"}).has_value(); }, std::chrono::seconds(60),
                 std::chrono::milliseconds(100)))
        return std::nullopt;
    // The model is installed at its first use: the first song played.
    const auto played = Clock::now();
    if (!player(settings, {"play"})) return std::nullopt;
    const fs::path models = settings.home.data() / "Quorvel" / "Models";
    // The compiled folder appears only by the rename of a finished one, beside its revision.
    const auto installed = [&] {
        // Until the program has made the models folder the iterator is simply empty, which reads
        // as not installed yet. The folder looked for is Models/<revision>/HTDemucs.mlmodelc,
        // under any revision.
        std::error_code error;
        for (const auto& revision : fs::directory_iterator(models, error))
            if (fs::is_directory(revision.path() / compiledModelName, error)) return true;
        return false;
    };
    if (!waitFor(installed, timeout, std::chrono::milliseconds(100))) return std::nullopt;
    return secondsBetween(played, Clock::now());
}

}  // namespace quorvel::bench

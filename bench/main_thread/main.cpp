// How long the real program's main thread goes without answering (the window, its clock and the
// media keys all wait for it) when the user meets a song whose container states no length, and
// during a burst of media keys. The program runs on a private desktop (Xvfb, openbox, session bus,
// PulseAudio) and is driven from outside: keys through xdotool, media keys over D-Bus; the stall is
// the longest wait of a probe that asks the program's media-key service for its position every
// 2 ms (AnswerProbe).
//
//   select:  a Down key in the song table moves the selection onto the 12-hour song, which the
//            program opens ahead of playing;
//   play:    the media key Play starts the 12-hour song (the first of its collection, not opened
//            ahead);
//   seek:    6 hours further into the playing song;
//   burst:   1,000 alternating Next and Previous calls sent at once on one connection while a song
//            plays; calm, and again beside as many busy programs as the benchmark has cores.
//
// The 12-hour song is a real 24-bit FLAC written through a pipe, so its header states no length;
// beside it runs a peer, the same audio written to a file, whose header states it. Both are made
// once with ffmpeg and kept in the cache folder (--cache, default /tmp/quorvel-bench-main-thread;
// about 370 MB each). Every action meets the song's file out of the page cache. Every select and
// play runs on a fresh start of the program.
//
// Usage: bench_main_thread [--program PATH] [--cache DIR] [--busy N] [--only select|play|burst]
// The last line holds every figure; each stall is in milliseconds.

#include <sched.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/main_thread/AnswerProbe.hpp"
#include "bench/main_thread/PrivateDesktop.hpp"
#include "bench/support/Children.hpp"
#include "bench/support/Figures.hpp"
#include "bench/support/Options.hpp"
#include "platform/async/MainThread.hpp"
#include "tests/support/PageCache.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvel::bench::AnswerProbe;
using quorvel::bench::PrivateDesktop;
using quorvel::test::LibrarySong;
using Clock = std::chrono::steady_clock;

constexpr double twelveHours = 12 * 3600.0;
const QString service = QStringLiteral("org.mpris.MediaPlayer2.quorvel");
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Makes `file` with `command` (which writes to the file named by its last word) unless it is there.
bool made(const fs::path& file, const std::string& command) {
    if (fs::exists(file) && fs::file_size(file) > 0) return true;
    const fs::path part = file.string() + ".part";
    if (!shell(command + " " + quoted(part))) return false;
    fs::rename(part, file);
    return true;
}

struct Songs {
    LibrarySong noLength;
    LibrarySong statedLength;
    LibrarySong shortSong;
    std::vector<LibrarySong> set;  // six songs of 60 s for the media keys
};

// A song of the library, titled by its file's name as the program titles it.
LibrarySong songOf(const fs::path& file, double seconds) { return {file, file.stem().string(), seconds}; }

// The songs, made in `cache` unless they are there from an earlier run.
std::optional<Songs> makeSongs(const fs::path& cache) {
    fs::create_directories(cache);
    const std::string ffmpeg = "ffmpeg -nostdin -v error -y";
    // Ten seconds of music-like sound: a chord struck and dying away within the first second, then
    // silence, so that the twelve hours stay a sane size.
    const fs::path unit = cache / "unit-10s-24bit.wav";
    if (!made(unit, ffmpeg + " -f lavfi -i \"aevalsrc=exprs='0.3*sin(2*PI*220*t)*exp(-2*t)*lt(t\\,1)|"
                             "0.3*sin(2*PI*330*t)*exp(-2*t)*lt(t\\,1)':s=44100:d=10\" -c:a pcm_s24le -f wav"))
        return std::nullopt;
    Songs songs;
    songs.noLength = songOf(cache / "song-12h-24bit-pipe.flac", twelveHours);
    // Written through a pipe: the encoder cannot go back to put the length into the header.
    if (!made(songs.noLength.file, ffmpeg + " -stream_loop 4319 -i " + quoted(unit) +
                                       " -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 -f flac pipe:1 >"))
        return std::nullopt;
    // The same, written to a file: the encoder puts the length into the header at the end.
    songs.statedLength = songOf(cache / "song-12h-24bit-file.flac", twelveHours);
    if (!made(songs.statedLength.file, ffmpeg + " -stream_loop 4319 -i " + quoted(unit) +
                                           " -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 -f flac"))
        return std::nullopt;
    songs.shortSong = songOf(cache / "short-10s.wav", 10);
    if (!made(songs.shortSong.file, ffmpeg + " -i " + quoted(unit) + " -c:a pcm_s16le -f wav"))
        return std::nullopt;
    for (int number = 1; number <= 6; ++number) {
        const LibrarySong song = songOf(cache / ("song-" + std::to_string(number) + "-60s.flac"), 60);
        if (!made(song.file, ffmpeg + " -f lavfi -i \"sine=f=" + std::to_string(200 + 50 * number) +
                                 ":sample_rate=44100:duration=60\" -ac 2 -c:a flac -f flac"))
            return std::nullopt;
        songs.set.push_back(song);
    }
    return songs;
}

// CPU time the main thread of process `pid` has used, in milliseconds (utime and stime of its
// /proc stat, in clock ticks).
double mainThreadCpuMs(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 3 to 13 precede utime (14) and stime (15).
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14) ticks += std::atof(field.c_str());
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int coresOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set);
}

void pump(std::chrono::milliseconds time) {
    quorvel::async::runEventLoopUntil([] { return false; }, time);
}

// Asks `done` every 20 ms, not at every turn of the event loop: each question may be work for the
// program measured.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto next = Clock::now();
    return quorvel::async::runEventLoopUntil(
        [&] {
            if (Clock::now() < next) return false;
            next = Clock::now() + 20ms;
            return done();
        },
        timeout);
}

// The program's media-key service, asked from the benchmark's own connection.
class MediaKeys {
public:
    explicit MediaKeys(const std::string& address)
        : connection_(QDBusConnection::connectToBus(QString::fromStdString(address), "quorvel-bench-keys")) {}

    QDBusMessage command(const QString& method, const QVariantList& arguments = {}) const {
        QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, playerInterface, method);
        call.setArguments(arguments);
        return call;
    }
    void send(const QString& method, const QVariantList& arguments = {}) const {
        connection_.call(command(method, arguments), QDBus::Block, 60'000);
    }
    QDBusPendingCall sendAsync(const QString& method) const { return connection_.asyncCall(command(method)); }

    QVariant property(const QString& name) const {
        QDBusMessage get =
            QDBusMessage::createMethodCall(service, objectPath, "org.freedesktop.DBus.Properties", "Get");
        get << playerInterface << name;
        const QDBusMessage answer = connection_.call(get, QDBus::Block, 60'000);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return {};
        return answer.arguments().front().value<QDBusVariant>().variant();
    }
    QString status() const { return property("PlaybackStatus").toString(); }
    double position() const { return static_cast<double>(property("Position").toLongLong()) / 1e6; }
    QString title() const {
        const QVariantMap metadata = qdbus_cast<QVariantMap>(property("Metadata"));
        return metadata.value("xesam:title").toString();
    }

private:
    QDBusConnection connection_;
};

// A fresh start of the program with a probe on it.
struct Run {
    PrivateDesktop& desktop;
    std::unique_ptr<AnswerProbe> probe;
    std::unique_ptr<MediaKeys> keys;

    Run(PrivateDesktop& desktop, const QString& program, const std::vector<LibrarySong>& songs)
        : desktop(desktop) {
        if (!desktop.start(program, songs)) return;
        probe = std::make_unique<AnswerProbe>(desktop.busAddress(), service);
        keys = std::make_unique<MediaKeys>(desktop.busAddress());
    }
    ~Run() {
        keys.reset();
        probe.reset();
        desktop.stop();
    }
    bool started() const { return probe != nullptr; }

    // Waits until the start-up work is over: the main thread has answered within 30 ms for a
    // whole second.
    void settle() {
        pump(500ms);
        waitUntil([&] { return probe->longestWait(Clock::now() - 1s, Clock::now()) < 30; }, 30s);
    }
    double stallSince(Clock::time_point from) const { return probe->longestWait(from, Clock::now()); }
};

struct Figures {
    std::vector<std::pair<std::string, double>> values;
    bool complete = true;

    void add(const std::string& name, double value) {
        values.emplace_back(name, value);
        std::printf("%s=%.1f (load %s)\n", name.c_str(), value, quorvel::bench::loadAverage().c_str());
        std::fflush(stdout);
    }
    void missing(const std::string& name, const std::string& why) {
        complete = false;
        std::printf("%s: not measured: %s\n", name.c_str(), why.c_str());
        std::fflush(stdout);
    }
};

// The Down key selects `song`, the second row (the table's cursor stands on the first row, with
// nothing selected), which the program opens ahead.
void measureSelect(PrivateDesktop& desktop, const QString& program, const Songs& songs,
                   const LibrarySong& song, const std::string& name, Figures& figures) {
    Run run(desktop, program, {songs.shortSong, song});
    if (!run.started()) return figures.missing(name, "the program did not start");
    run.settle();
    desktop.focusMainWindow();
    run.settle();
    quorvel::test::dropFromPageCache(song.file);
    const auto from = Clock::now();
    desktop.press("Down");
    pump(4s);
    const double stall = run.stallSince(from);
    // The selection reached the song: Return plays it (titles are the files' names).
    desktop.press("Return");
    const QString title = QString::fromStdString(song.file.stem().string());
    if (!waitUntil([&] { return run.keys->title() == title; }, 20s))
        return figures.missing(name, "the keys did not select the song");
    figures.add(name, stall);
}

// The media key Play starts `song`, then a seek goes 6 hours further.
void measurePlayAndSeek(PrivateDesktop& desktop, const QString& program, const LibrarySong& song,
                        const std::string& playName, const std::string& seekName, Figures& figures) {
    Run run(desktop, program, {song});
    if (!run.started()) return figures.missing(playName, "the program did not start");
    run.settle();
    quorvel::test::dropFromPageCache(song.file);
    auto from = Clock::now();
    run.keys->send("Play");
    if (!waitUntil([&] { return run.keys->status() == "Playing" && run.keys->position() >= 1.0; }, 60s))
        return figures.missing(playName, "the song did not play");
    pump(1s);
    figures.add(playName, run.stallSince(from));

    run.settle();
    quorvel::test::dropFromPageCache(song.file);
    from = Clock::now();
    run.keys->send("Seek", {QVariant::fromValue<qlonglong>(6LL * 3600 * 1'000'000)});
    if (!waitUntil([&] { return run.keys->position() >= 6 * 3600.0; }, 60s))
        return figures.missing(seekName, "the seek did not land");
    pump(1s);
    figures.add(seekName, run.stallSince(from));
}

// 1,000 alternating Next and Previous calls sent at once while the first song plays: the program
// ends where it began. Five bursts, each once the program has settled after the one before; a
// burst lasts from its first call until every call is answered and the song plays again, and
// 300 ms more. Its peer: the same program left alone for as long, just before each burst. The
// figures are the worst of the five.
void measureBurst(PrivateDesktop& desktop, const QString& program, const Songs& songs, int busy,
                  const std::string& name, Figures& figures) {
    Run run(desktop, program, songs.set);
    if (!run.started()) return figures.missing(name, "the program did not start");
    run.settle();
    run.keys->send("Play");
    if (!waitUntil([&] { return run.keys->status() == "Playing" && run.keys->position() >= 0.5; }, 30s))
        return figures.missing(name, "the first song did not play");
    run.settle();
    const QString before = run.keys->title();
    std::optional<quorvel::bench::BusyPrograms> programs;
    if (busy > 0) {
        programs.emplace(busy);
        pump(500ms);
    }
    std::vector<double> stalls;
    std::vector<double> idle;
    for (int burst = 1; burst <= 5; ++burst) {
        run.settle();
        const double cpuBefore = mainThreadCpuMs(desktop.programPid());
        const auto from = Clock::now();
        std::vector<QDBusPendingCall> calls;
        calls.reserve(1000);
        for (int call = 0; call < 1000; ++call)
            calls.push_back(run.keys->sendAsync(call % 2 == 0 ? "Next" : "Previous"));
        for (QDBusPendingCall& call : calls) call.waitForFinished();
        const double answeredMs = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        const bool back =
            waitUntil([&] { return run.keys->title() == before && run.keys->status() == "Playing"; }, 20s);
        if (!back) return figures.missing(name, "the burst did not end on the song it began with, playing");
        pump(300ms);
        const auto to = Clock::now();
        stalls.push_back(run.probe->longestWait(from, to));
        std::printf(
            "%s, burst %d: longest wait %.1f ms, beginning %.0f ms after the first call; all answered after "
            "%.0f ms, the song played again after %.0f ms; the main thread worked %.0f ms\n",
            name.c_str(), burst, stalls.back(),
            std::chrono::duration<double, std::milli>(run.probe->longestWaitAsked(from, to) - from).count(),
            answeredMs, std::chrono::duration<double, std::milli>(to - from).count() - 300,
            mainThreadCpuMs(desktop.programPid()) - cpuBefore);
        // The peer: as long again with nothing asked of the program.
        const auto quietFrom = Clock::now();
        pump(std::chrono::duration_cast<std::chrono::milliseconds>(to - from));
        idle.push_back(run.stallSince(quietFrom));
        std::fflush(stdout);
    }
    programs.reset();
    std::printf("%s: median %.1f ms; left alone, worst %.1f ms, median %.1f ms\n", name.c_str(),
                quorvel::bench::median(stalls), quorvel::bench::worst(idle), quorvel::bench::median(idle));
    figures.add(name, quorvel::bench::worst(stalls));
    figures.add(name.substr(0, name.find("_media_key_burst")) + "_left_alone" +
                    name.substr(name.find("_media_key_burst") + std::string("_media_key_burst").size()),
                quorvel::bench::worst(idle));
}

}  // namespace

int main(int argc, char** argv) {
    quorvel::bench::spinWhenAsked(argc, argv);
    QCoreApplication application(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const QString program =
        QString::fromStdString(quorvel::bench::takeOption(arguments, "--program").value_or(QUORVEL_PROGRAM));
    const fs::path cache =
        quorvel::bench::takeOption(arguments, "--cache").value_or("/tmp/quorvel-bench-main-thread");
    // One part alone: select, play (with seek) or burst.
    const std::string only = quorvel::bench::takeOption(arguments, "--only").value_or("");
    const int busy = std::atoi(quorvel::bench::takeOption(arguments, "--busy")
                                   .value_or(std::to_string(coresOfThisProcess()))
                                   .c_str());

    const std::optional<Songs> songs = makeSongs(cache);
    if (!songs) {
        std::fprintf(stderr, "could not make the songs with ffmpeg in %s\n", cache.c_str());
        return 1;
    }
    std::printf("program %s\n12-hour song %.0f MB (no length stated), peer %.0f MB (length stated)\n",
                program.toLocal8Bit().constData(),
                static_cast<double>(fs::file_size(songs->noLength.file)) / 1e6,
                static_cast<double>(fs::file_size(songs->statedLength.file)) / 1e6);
    PrivateDesktop desktop;
    if (!desktop.failure().empty()) {
        std::fprintf(stderr, "no private desktop: %s\n", desktop.failure().c_str());
        return 1;
    }

    Figures figures;
    const auto wanted = [&](const char* part) { return only.empty() || only == part; };
    if (wanted("select")) {
        measureSelect(desktop, program, *songs, songs->noLength, "stall_ms_no_length_select_12h", figures);
        measureSelect(desktop, program, *songs, songs->statedLength, "stall_ms_stated_length_select_12h",
                      figures);
    }
    if (wanted("play")) {
        measurePlayAndSeek(desktop, program, songs->noLength, "stall_ms_no_length_play_12h",
                           "stall_ms_no_length_seek_12h", figures);
        measurePlayAndSeek(desktop, program, songs->statedLength, "stall_ms_stated_length_play_12h",
                           "stall_ms_stated_length_seek_12h", figures);
    }
    if (wanted("burst")) {
        measureBurst(desktop, program, *songs, 0, "stall_ms_media_key_burst", figures);
        measureBurst(desktop, program, *songs, busy,
                     "stall_ms_media_key_burst_beside_" + std::to_string(busy) + "_busy", figures);
    }

    std::string line;
    for (const auto& [name, value] : figures.values) {
        char text[128];
        std::snprintf(text, sizeof text, "%s%s=%.1f", line.empty() ? "" : " ", name.c_str(), value);
        line += text;
    }
    std::printf("%s\n", line.c_str());
    return figures.complete ? 0 : 1;
}

// Shows the main window's content in a real window on the X server it is started on (Xvfb in the
// tests) with a song that plays in its last 20 seconds: a generated file imported into a model
// over a temporary library folder, played on a silent output. Takes a screenshot of the window
// and saves it to the path given; fails when the picture lacks the waveform's played part or the
// red countdown, or when the views show other texts than the song's.
#include <sndfile.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/audio/NullOutput.hpp"
#include "tests/support/FakeAudioHardware.hpp"
#include "tests/support/SoundFiles.hpp"
#include "tests/support/TestModels.hpp"
#include "ui/ContentView.hpp"
#include "ui/CountdownView.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/OneLineLabel.hpp"
#include "ui/SystemColors.hpp"
#include "ui/WaveformView.hpp"

namespace {

using namespace quorvel;
namespace fs = std::filesystem;

int strongest(const QImage& image, const QRect& area, auto&& score) {
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, score(image.pixelColor(x, y)));
    return best;
}

// A song with phrases that swell and fall over a steady beat: 75 s at 128 BPM.
void writeSong(const fs::path& path) {
    constexpr double rate = 44100;
    const testing::Signal beat = testing::clicks(128, 0.2, rate);
    const testing::Signal hiss = testing::noise(7, 1.0f);
    testing::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                        static_cast<std::int64_t>(75 * rate), [&](std::int64_t frame, int channel) {
                            const double t = static_cast<double>(frame) / rate;
                            const double swell = 0.35 + 0.3 * std::sin(t * 0.9) * std::sin(t * 0.23);
                            const double bridge = t > 40 && t < 50 ? 0.4 : 1.0;
                            return static_cast<float>(
                                bridge * (swell * hiss(frame, channel) * 0.6 + 0.5 * beat(frame, channel)));
                        });
}

bool wait(const std::function<bool()>& condition, int seconds = 60) {
    return async::runEventLoopUntil(condition, std::chrono::seconds(seconds));
}

int fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_content_screenshot output.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    const fs::path scratch = testing::freshFolder("screenshot");
    fs::create_directories(scratch / "tmp");
    setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
    QApplication application(argc, argv);

    AppModel::Engines engines;
    const auto silent = [] { return std::make_unique<audio::NullOutput>(); };
    engines.player = std::make_unique<AudioPlayer>(PlaybackOutputs{silent, silent});
    engines.analyses = std::make_unique<AnalysisQueue>(testing::passThroughWorker());
    auto hardware = std::make_unique<audio::FakeAudioHardware>();
    hardware->devices = {{1, 1, "sink.one", "Колонки"}};
    hardware->defaultDevice = 1;
    engines.outputs = std::make_unique<AudioOutputs>(std::move(hardware));
    engines.mediaKeys = std::make_unique<MprisService>(std::string("unix:path=/nonexistent/quorvel-bus"));
    AppModel& model = AppModel::createShared(std::move(engines));
    model.addPlaylist();
    model.renamePlaylist(model.playlists()[1].id, "Свадьба 14.06");
    model.addPlaylist();
    model.renamePlaylist(model.playlists()[2].id, "Банкет");
    model.select(model.playlists()[1].id);

    const fs::path song = fs::path(dataHome.path().toStdString()) / "songs" / "Первый танец.wav";
    fs::create_directories(song.parent_path());
    writeSong(song);
    model.importFiles({song}, model.selectedID(), std::nullopt);
    if (!wait([&] { return !model.isImporting() && !model.selectedPlaylist()->tracks.empty(); }))
        return fail("the import did not finish");
    const Track track = model.selectedPlaylist()->tracks.front();

    ContentView content(model, model.player());
    content.setWindowTitle(QStringLiteral("Quorvel"));
    content.resize(520, 460);
    content.show();
    if (!QTest::qWaitForWindowExposed(&content)) return fail("the window was not shown");

    model.play(track, *model.selectedID());
    if (!wait([&] {
            return model.player().isPlaying() && !model.waveform().empty() && model.player().tempoKnown();
        }))
        return fail("the song did not play with its waveform and tempo");
    model.player().seek(model.player().duration() - 14.5);
    if (!wait([&] { return model.player().position() > model.player().duration() - 15; }))
        return fail("the seek did not land");
    QTest::qWait(400);

    const QImage shot = content.screen()->grabWindow(content.winId()).toImage();
    QDir().mkpath(QFileInfo(output).absolutePath());
    if (!shot.save(output)) return fail("cannot write the screenshot");

    NowPlayingBlock* block = content.nowPlaying();
    const QColor accent = SystemColors::quorvelAccent();
    const auto accentScore = [&](const QColor& c) {
        return 255 - (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                      std::abs(c.blue() - accent.blue()));
    };
    const auto redScore = [](const QColor& c) { return c.red() - std::max(c.green(), c.blue()); };
    const qreal ratio = shot.devicePixelRatio();
    const auto onShot = [&](QWidget* widget) {
        const QRect area(widget->mapTo(&content, QPoint(0, 0)) * ratio, widget->size() * ratio);
        return area.intersected(shot.rect());
    };
    const int accentSeen = strongest(shot, onShot(block->waveform()), accentScore);
    const int redSeen = strongest(shot, onShot(block->countdown()), redScore);
    std::printf("screenshot=%s accent=%d red=%d title=%s countdown=%s\n", qPrintable(output), accentSeen,
                redSeen, qPrintable(block->titleLabel()->text()), qPrintable(block->countdown()->text()));
    if (accentSeen < 245 || redSeen < 50)
        return fail("the screenshot lacks the played part or the red countdown");
    if (block->titleLabel()->text() != QStringLiteral("Первый танец"))
        return fail("the title is not the song's");
    if (!block->countdown()->isUrgent()) return fail("the countdown is not in its last 20 seconds");

    std::error_code ignored;
    fs::remove_all(testing::scratchRoot(), ignored);
    // The model's threads may still run; the process ends without tearing down their libraries.
    std::fflush(nullptr);
    std::_Exit(0);
}

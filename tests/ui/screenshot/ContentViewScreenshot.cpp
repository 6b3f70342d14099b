// Shows the main window's content in a real window on the X server it is started on (Xvfb in the
// tests) with a song that plays in its last 20 seconds: a generated file imported into a model
// over a temporary library folder, played on a silent output. Takes a screenshot of the window
// and saves it to the path given, then switches the window to the dark scheme as the shell does,
// turns shuffle and repeat-one on and saves a second one beside it ("-dark" added to the name). Fails when a
// picture lacks the waveform's played part or the red countdown, when a text of the dark one stays dark, or
// when the views show other texts than the song's.
#include <sndfile.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/ColorScheme.hpp"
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

    // The content in a window of its own, as the main window holds it: the scheme is the window's.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorvel"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* content = new ContentView(model, model.player());
    column->addWidget(content);
    window.resize(520, 460);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return fail("the window was not shown");

    model.play(track, *model.selectedID());
    if (!wait([&] {
            return model.player().isPlaying() && !model.waveform().empty() && model.player().tempoKnown();
        }))
        return fail("the song did not play with its waveform and tempo");
    model.player().seek(model.player().duration() - 14.5);
    if (!wait([&] { return model.player().position() > model.player().duration() - 15; }))
        return fail("the seek did not land");
    QTest::qWait(400);

    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    QDir().mkpath(QFileInfo(output).absolutePath());
    if (!shot.save(output)) return fail("cannot write the screenshot");

    NowPlayingBlock* block = content->nowPlaying();
    const QColor accent = SystemColors::quorvelAccent();
    const auto accentScore = [&](const QColor& c) {
        return 255 - (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                      std::abs(c.blue() - accent.blue()));
    };
    const auto redScore = [](const QColor& c) { return c.red() - std::max(c.green(), c.blue()); };
    const qreal ratio = shot.devicePixelRatio();
    const auto onShot = [&](const QWidget* widget) {
        const QRect area(widget->mapTo(&window, QPoint(0, 0)) * ratio, widget->size() * ratio);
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

    // The same window in the dark scheme, switched while it is open, with shuffle and repeat of
    // one song on (the light picture has them off).
    Preferences toggled = model.preferences();
    toggled.shuffle = true;
    toggled.repeatMode = RepeatMode::one;
    model.setPreferences(toggled);
    ColorScheme::apply(window, ColorScheme::Scheme::dark);
    QTest::qWait(400);
    const QImage dark = window.screen()->grabWindow(window.winId()).toImage();
    const QFileInfo named(output);
    const QString darkOutput =
        named.absoluteDir().filePath(named.completeBaseName() + "-dark." + named.suffix());
    if (!dark.save(darkOutput)) return fail("cannot write the dark screenshot");
    const QColor background = window.palette().color(QPalette::Window);
    const auto lighter = [&](const QColor& c) {
        return static_cast<int>(std::lround(255 * (c.lightnessF() - background.lightnessF())));
    };
    // The texts stand out from the dark window: the title and the position under the countdown.
    const int titleSeen = strongest(dark, onShot(block->titleLabel()), lighter);
    const int positionSeen = strongest(dark, onShot(block->positionText()), lighter);
    const int darkAccent = strongest(dark, onShot(block->waveform()), accentScore);
    std::printf("dark=%s background=%s title=%d position=%d accent=%d\n", qPrintable(darkOutput),
                qPrintable(background.name()), titleSeen, positionSeen, darkAccent);
    if (background.lightness() > 80) return fail("the window did not turn dark");
    if (titleSeen < 120 || positionSeen < 50) return fail("a text of the dark window stays dark");
    if (darkAccent < 245) return fail("the dark screenshot lacks the played part");

    std::error_code ignored;
    fs::remove_all(testing::scratchRoot(), ignored);
    // The model's threads may still run; the process ends without tearing down their libraries.
    std::fflush(nullptr);
    std::_Exit(0);
}

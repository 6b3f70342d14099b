// Shows the settings window and the mini player over a real model in real windows on the X server
// it is started on (Xvfb in the tests), with a song paused part way, a stored output device that
// is gone and the real update section; takes a screenshot of each window from the screen and saves
// them into the folder given. Fails when a picture lacks what must be seen in it (the whole
// settings form, down to the version row, shows without scrolling).
#include <sndfile.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/update/MessageBoxUpdatePrompts.hpp"
#include "app/update/UpdateController.hpp"
#include "app/update/UpdateSettings.hpp"
#include "library/LibraryCodec.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/audio/NullOutput.hpp"
#include "tests/support/SoundFiles.hpp"
#include "tests/support/TestModels.hpp"
#include "tests/ui/windows/ListedDevices.hpp"
#include "ui/MiniPlayer.hpp"
#include "ui/PlaybackSettings.hpp"
#include "ui/PreparationSettings.hpp"
#include "ui/SettingsView.hpp"
#include "ui/SystemColors.hpp"
#include "ui/WaveformView.hpp"

namespace {

using namespace quorvel;

// An updater that can check and never finds anything.
class IdleUpdater : public Updater {
public:
    bool automaticallyChecksForUpdates() const override { return checks_; }
    void setAutomaticallyChecksForUpdates(bool checks) override { checks_ = checks; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    void setSendsSystemProfile(bool) override {}
    bool canCheckForUpdates() const override { return true; }
    void start() override { emit canCheckForUpdatesChanged(true); }
    void checkForUpdates() override {}

private:
    bool checks_ = true;
};

// A song-like loudness at `t` (0...1 of the song): phrases that swell and fall, with a quieter
// bridge, so the analysis draws a waveform with a shape.
double loudness(double t) {
    const double phrase = 0.55 + 0.35 * std::sin(t * 2 * M_PI * 9) * std::sin(t * 2 * M_PI * 1.3);
    const double bridge = t > 0.55 && t < 0.68 ? 0.45 : 1.0;
    const double ripple = 0.08 * std::sin(t * 4000) + 0.05 * std::sin(t * 740);
    return std::clamp((phrase + ripple) * bridge, 0.03, 1.0);
}

bool shoot(QWidget& window, const QString& path, QImage& shot) {
    shot = window.screen()->grabWindow(window.winId()).toImage();
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

int strongestAccent(const QImage& image, const QRect& area) {
    const QColor accent = SystemColors::quorvelAccent();
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            best = std::max(best,
                            255 - (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                                   std::abs(c.blue() - accent.blue())));
        }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_windows_screenshot output-folder\n");
        return 2;
    }
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    qputenv("TMPDIR", dataHome.path().toLocal8Bit());
    QApplication application(argc, argv);
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(output.absolutePath());

    // A library with one song and a stored output device that is not connected.
    const std::filesystem::path song =
        std::filesystem::path(dataHome.path().toStdString()) / "Первый танец.wav";
    constexpr std::int64_t songFrames = 44100 * 40;
    const testing::Signal hiss = testing::noise(3, 0.9f);
    testing::writeSound(song, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, songFrames,
                        [&hiss](std::int64_t frame, int channel) {
                            const double t = static_cast<double>(frame) / songFrames;
                            return static_cast<float>(loudness(t) * hiss(frame, channel));
                        });
    Track track;
    track.id = QUuid::createUuid();
    track.fallbackPath = song.string();
    track.title = "Первый танец";
    track.artist = "Оркестр «Рассвет»";
    track.duration = 40;
    LibraryState state;
    Playlist playlist = Playlist::make("Свадьба 14.06");
    playlist.tracks.push_back(track);
    state.playlists.push_back(playlist);
    state.selectedID = playlist.id;
    state.preferences.outputDeviceUID = "bluez_sink.00_1A_7D.a2dp";
    state.preferences.countdownFontSize = 26;
    std::filesystem::create_directories(std::filesystem::path(dataHome.path().toStdString()) / "Quorvel");
    {
        QFile file(dataHome.filePath("Quorvel/library.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(LibraryCodec::encode(state)));
    }

    AppModel::Engines engines;
    const auto silent = [] { return std::make_unique<audio::NullOutput>(); };
    engines.player = std::make_unique<AudioPlayer>(PlaybackOutputs{silent, silent});
    engines.analyses = std::make_unique<AnalysisQueue>(testing::passThroughWorker());
    auto devices = std::make_unique<testing::ListedDevices>();
    devices->devices = {{1, "alsa_output.pci-0000_00_1f.3.analog-stereo", "Встроенное аудио"},
                        {2, "alsa_output.usb-Focusrite.analog-stereo", "Scarlett 2i2"}};
    engines.outputs = std::make_unique<AudioOutputs>(std::move(devices));
    engines.mediaKeys = std::make_unique<MprisService>(std::string("unix:path=/nonexistent/quorvel-bus"));
    AppModel& model = AppModel::createShared(std::move(engines));

    UpdateController updates(UpdateController::Environment{
        [](UpdaterDelegate&) { return std::make_unique<IdleUpdater>(); },
        [&model] { return model.player().isPlaying(); }, [&model] { model.saveNow(); },
        std::make_shared<MessageBoxUpdatePrompts>()});

    SettingsView settings(model, new UpdateSettings(updates));
    settings.setWindowTitle(QStringLiteral("Настройки"));

    MiniPlayer mini(model, model.player());
    mini.setWindowTitle(QStringLiteral("Quorvel mini"));

    model.play(model.playlists()[0].tracks[0], model.playlists()[0].id);
    async::runEventLoopUntil([&] { return model.player().isPlaying(); }, std::chrono::seconds(10));
    model.togglePlay();
    async::runEventLoopUntil([&] { return !model.player().isPlaying(); }, std::chrono::seconds(10));
    model.player().seek(0.42 * model.player().duration());
    // The waveform is the song's own, drawn from its analysis.
    async::runEventLoopUntil(
        [&] { return mini.waveform()->progress() > 0.4 && !mini.waveform()->peaks().empty(); },
        std::chrono::seconds(20));

    settings.move(20, 20);
    mini.move(560, 20);
    settings.show();
    mini.show();
    if (!QTest::qWaitForWindowExposed(&settings) || !QTest::qWaitForWindowExposed(&mini)) {
        std::fprintf(stderr, "the windows were not shown\n");
        return 1;
    }
    QTest::qWait(300);
    // How a failure of the current song's preparation reads when it is shown.
    settings.preparation()->showStatus(
        "Подготовка вокала · Ошибка чтения файла [Quorvel.PCM, 3] · Файл изменился во время анализа.");
    // The window grows by the status line, the whole form in it, the version row at its end included.
    const QScrollArea& scroll = *settings.scrollArea();
    const auto wholeFormShown = [&] {
        const QRect version(settings.versionValue()->mapTo(scroll.viewport(), QPoint(0, 0)),
                            settings.versionValue()->size());
        return scroll.verticalScrollBar()->maximum() == 0 && scroll.viewport()->rect().contains(version) &&
               settings.screen()->grabWindow(settings.winId()).height() ==
                   qRound(settings.height() * settings.devicePixelRatioF());
    };
    const bool wholeForm = QTest::qWaitFor(wholeFormShown, 5000);
    QTest::qWait(100);

    QImage settingsShot;
    QImage miniShot;
    if (!shoot(settings, output.filePath(QStringLiteral("settings.png")), settingsShot) ||
        !shoot(mini, output.filePath(QStringLiteral("mini-player.png")), miniShot))
        return 1;

    const qreal ratio = miniShot.devicePixelRatio();
    const QRect waveformArea(mini.waveform()->mapTo(&mini, QPoint(0, 0)) * ratio,
                             mini.waveform()->size() * ratio);
    const int accent = strongestAccent(miniShot, waveformArea.intersected(miniShot.rect()));
    const QString chosenOutput = settings.playback()->outputPicker()->currentText();
    std::printf("settings=%dx%d whole=%d mini=%dx%d accent=%d output=%s\n", settingsShot.width(),
                settingsShot.height(), wholeForm, miniShot.width(), miniShot.height(), accent,
                qPrintable(chosenOutput));
    if (settingsShot.width() != qRound(SettingsView::fixedWidth * ratio) ||
        settingsShot.height() < qRound(SettingsView::shortestHeight * ratio) || !wholeForm ||
        miniShot.width() != qRound(360 * ratio) || accent < 245 || mini.waveform()->peaks().empty() ||
        chosenOutput != QStringLiteral("Устройство отключено · системный выход")) {
        std::fprintf(stderr, "a window is not as it should be\n");
        return 1;
    }
    std::fflush(nullptr);
    // The model's background work may still run; the process ends without tearing it down.
    std::_Exit(0);
}

// Shows the tabs, a waveform with a played part and an urgent countdown in a real window on the
// X server it is started on (Xvfb in the tests), takes a screenshot of the window from the screen
// and saves it to the path given; fails when the picture lacks the accent or the red.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "model/AppModel.hpp"
#include "ui/CollectionTabs.hpp"
#include "ui/CountdownView.hpp"
#include "ui/SystemColors.hpp"
#include "ui/Typography.hpp"
#include "ui/WaveformView.hpp"

namespace {

using namespace quorvel;

// A song-like envelope: phrases that swell and fall, with a quieter bridge.
std::pair<std::vector<float>, std::vector<float>> envelopes(int count) {
    // The count sets the length of both envelopes; zero gives two empty vectors.
    std::vector<float> rms(static_cast<std::size_t>(count));
    std::vector<float> peaks(rms.size());
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / count;
        // The product of two sines stays within -1...1, so a phrase lies between 0.20 and 0.90.
        const double phrase = 0.55 + 0.35 * std::sin(t * 2 * M_PI * 9) * std::sin(t * 2 * M_PI * 1.3);
        const double bridge = t > 0.55 && t < 0.68 ? 0.45 : 1.0;
        const double ripple = 0.08 * std::sin(i * 1.7) + 0.05 * std::sin(i * 0.31);
        // The ripple adds at most 0.13 either way, so the top is (0.90 + 0.13) * 0.55 = 0.57,
        // below the upper limit. The floor can matter only in the bridge, where the lowest value
        // is 0.07 * 0.45 * 0.55 = 0.017.
        rms[static_cast<std::size_t>(i)] =
            static_cast<float>(std::clamp((phrase + ripple) * bridge * 0.55, 0.02, 1.0));
        peaks[static_cast<std::size_t>(i)] = static_cast<float>(
            std::min(1.0, rms[static_cast<std::size_t>(i)] * (1.5 + 0.3 * std::sin(i * 0.9))));
    }
    return {rms, peaks};
}

// QRect's bottom and right are the last pixels inside, so both loops include them. An empty area,
// or one with only negative scores, gives 0. The area must lie inside the image.
int strongest(const QImage& image, const QRect& area, auto&& score) {
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, score(image.pixelColor(x, y)));
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_screenshot output.png\n");
        return 2;
    }
    QTemporaryDir dataHome;
    // Set before the application and the model exist, so a data path looked up through this
    // variable lands in the temporary folder.
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    QApplication application(argc, argv);
    const QString output = QString::fromLocal8Bit(argv[1]);

    AppModel& model = AppModel::shared();
    std::vector<Playlist> playlists{Playlist::make("Моя музыка"), Playlist::make("Свадьба 14.06"),
                                    Playlist::make("Медленные"), Playlist::make("Банкет"),
                                    Playlist::make("Финал")};
    model.setPlaylists(playlists);
    model.select(playlists[1].id);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorvel"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* block = new QWidget;
    auto* blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(16, 9, 16, 12);
    blockColumn->setSpacing(10);
    auto* titleLine = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* title = new QLabel(QStringLiteral("Первый танец"));
    title->setFont(Typography::systemFont(15, QFont::DemiBold));
    auto* artist = new QLabel(QStringLiteral("Оркестр «Рассвет»"));
    artist->setFont(Typography::systemFont(11));
    // HexArgb keeps the alpha of the colour, which the default name format would drop.
    artist->setStyleSheet(QStringLiteral("color: %1")
                              .arg(SystemColors::secondaryLabel(artist->palette()).name(QColor::HexArgb)));
    names->addWidget(title);
    names->addWidget(artist);
    titleLine->addLayout(names);
    titleLine->addStretch();
    auto* times = new QVBoxLayout;
    times->setSpacing(1);
    auto* countdown = new CountdownView;
    countdown->setFontSize(22);
    countdown->setPlaying(true);
    countdown->setRemaining(14.2);
    auto* position = new QLabel(QStringLiteral("3:12"));
    position->setFont(Typography::monospacedFont(10));
    times->addWidget(countdown, 0, Qt::AlignRight);
    times->addWidget(position, 0, Qt::AlignRight);
    titleLine->addLayout(times);
    blockColumn->addLayout(titleLine);

    auto* waveform = new WaveformView;
    waveform->setFixedHeight(40);
    const auto [rms, peaks] = envelopes(2400);
    // The names cross here: the view's peaks take the rms envelope, and its transients take the
    // peaks.
    waveform->setPeaks(rms);
    waveform->setTransients(peaks);
    // The three readings agree: 3:12 is 192 s, and 192 + 14.2 s remaining makes 206.2 s, so about
    // 0.93 of the song is played.
    waveform->setProgress(192.0 / 206.2);
    blockColumn->addWidget(waveform);
    column->addWidget(block);

    auto* tabs = new CollectionTabs(model, nullptr, nullptr);
    column->addWidget(tabs);
    column->addStretch();

    window.resize(520, 200);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    // Exposure does not prove that the content is painted; the event loop gets 300 ms to draw
    // before the screen is read.
    QTest::qWait(300);
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    QDir().mkpath(QFileInfo(output).absolutePath());
    if (!shot.save(output)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }

    const QColor accent = SystemColors::quorvelAccent();
    const auto accentScore = [&](const QColor& c) {
        // An exact match scores 255 and each step of difference in a channel takes one off, so a
        // pixel off by 3, 4 and 3 scores 245 and just passes the check below.
        return 255 - (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                      std::abs(c.blue() - accent.blue()));
    };
    // Grey and white score 0 because their channels are equal; (200, 40, 60) scores 140.
    const auto redScore = [](const QColor& c) { return c.red() - std::max(c.green(), c.blue()); };
    const qreal ratio = shot.devicePixelRatio();
    const auto onShot = [&](QWidget* widget) {
        // Widgets measure in logical units and the picture in device pixels: at ratio 2 a 40-high
        // waveform covers 80 rows. The intersection then keeps the pixel reads inside the picture.
        const QRect area(widget->mapTo(&window, QPoint(0, 0)) * ratio, widget->size() * ratio);
        return area.intersected(shot.rect());
    };
    const int accentSeen = strongest(shot, onShot(waveform), accentScore);
    const int redSeen = strongest(shot, onShot(countdown), redScore);
    std::printf("screenshot=%s accent=%d red=%d\n", qPrintable(output), accentSeen, redSeen);
    // The picture is already saved and the scores printed, so both remain available when this
    // fails.
    if (accentSeen < 245 || redSeen < 50) {
        std::fprintf(stderr, "the screenshot lacks the played part or the red countdown\n");
        return 1;
    }
    return 0;
}

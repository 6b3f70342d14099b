// Times what one 30 Hz position update of the now-playing block costs: the new values go to the
// countdown, the position label and a 600-point waveform of 2,400 values, and the repaint they
// cause is painted into the window's offscreen backing store, as on every tick of the player.
// Thirty seconds of a song are played through (900 ticks, the labels change once a second). Also
// shown: the first update of a fresh window (cold) and a repaint of the whole block, which a seek
// or a resize causes. The last line is "frame_ms=..." (the 99th percentile of the ticks).
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "library/TimeLabel.hpp"
#include "ui/CountdownView.hpp"
#include "ui/Typography.hpp"
#include "ui/WaveformView.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quorvel::CountdownView;
using quorvel::WaveformView;

constexpr double duration = 206.2;
constexpr int ticks = 900;

double elapsedMs(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct Block {
    QWidget window;
    CountdownView* countdown = new CountdownView;
    QLabel* position = new QLabel;
    WaveformView* waveform = new WaveformView;

    Block() {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 9, 16, 12);
        column->setSpacing(10);
        auto* titleLine = new QHBoxLayout;
        auto* names = new QVBoxLayout;
        auto* title = new QLabel(QStringLiteral("Первый танец"));
        title->setFont(quorvel::Typography::systemFont(15, QFont::DemiBold));
        auto* artist = new QLabel(QStringLiteral("Оркестр «Рассвет»"));
        artist->setFont(quorvel::Typography::systemFont(11));
        names->addWidget(title);
        names->addWidget(artist);
        titleLine->addLayout(names);
        titleLine->addStretch();
        auto* times = new QVBoxLayout;
        countdown->setFontSize(22);
        position->setFont(quorvel::Typography::monospacedFont(10));
        times->addWidget(countdown, 0, Qt::AlignRight);
        times->addWidget(position, 0, Qt::AlignRight);
        titleLine->addLayout(times);
        column->addLayout(titleLine);
        waveform->setFixedSize(600, 40);
        column->addWidget(waveform);

        std::vector<float> rms(2400);
        std::vector<float> peaks(2400);
        for (std::size_t i = 0; i < rms.size(); ++i) {
            rms[i] = static_cast<float>(0.3 + 0.25 * std::sin(static_cast<double>(i) * 0.05) *
                                                  std::sin(static_cast<double>(i) * 0.0031));
            peaks[i] = std::min(1.0f, rms[i] * 1.6f);
        }
        waveform->setPeaks(std::move(rms));
        waveform->setTransients(std::move(peaks));
        countdown->setPlaying(true);
    }

    // What the main window does with one position update of the player.
    void update(double seconds) {
        waveform->setProgress(seconds / duration);
        countdown->setRemaining(std::max(0.0, duration - seconds));
        const QString label = QString::fromStdString(quorvel::timeLabel(seconds));
        if (position->text() != label) position->setText(label);
    }

    // Paints whatever the update made dirty, now.
    static void flush() { QCoreApplication::sendPostedEvents(); }
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    Block block;
    block.update(60.0);
    block.window.show();
    if (!QTest::qWaitForWindowExposed(&block.window)) return 1;
    QTest::qWait(50);

    PaintCount waveformPaints;
    block.waveform->installEventFilter(&waveformPaints);

    // Cold: the first tick after the window came up.
    auto start = Clock::now();
    block.update(60.0 + 1.0 / 30);
    Block::flush();
    const double coldMs = elapsedMs(start);

    // Thirty seconds of ticks, the last twenty of the song (the countdown urgent and pulsing on its
    // own timer, which is left out of the timing: it runs between ticks).
    std::vector<double> times;
    times.reserve(ticks);
    const double first = duration - 30;
    for (int tick = 0; tick < ticks; ++tick) {
        start = Clock::now();
        block.update(first + tick / 30.0);
        Block::flush();
        times.push_back(elapsedMs(start));
    }
    const int paintsPerTick = waveformPaints.paints;

    // The whole block repainted (a seek far away, a resize, a theme change).
    std::vector<double> full;
    for (int i = 0; i < 200; ++i) {
        start = Clock::now();
        block.window.repaint();
        full.push_back(elapsedMs(start));
    }

    // The parts of a whole repaint: each view drawn alone into an image.
    auto renderMs = [](QWidget* widget) {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        std::vector<double> runs;
        for (int i = 0; i < 200; ++i) {
            image.fill(Qt::transparent);
            const auto begin = Clock::now();
            widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            runs.push_back(elapsedMs(begin));
        }
        return percentile(runs, 0.5);
    };
    const double waveformMs = renderMs(block.waveform);
    const double countdownMs = renderMs(block.countdown);

    double sum = 0;
    for (const double t : times) sum += t;
    std::printf("ticks=%d waveform_paints=%d\n", ticks, paintsPerTick);
    std::printf("cold_first_tick_ms=%.3f\n", coldMs);
    std::printf("tick_mean_ms=%.3f tick_median_ms=%.3f tick_p99_ms=%.3f tick_max_ms=%.3f\n",
                sum / static_cast<double>(times.size()), percentile(times, 0.5), percentile(times, 0.99),
                percentile(times, 1.0));
    std::printf("full_block_repaint_median_ms=%.3f full_block_repaint_p99_ms=%.3f\n", percentile(full, 0.5),
                percentile(full, 0.99));
    std::printf("waveform_whole_paint_ms=%.3f countdown_paint_ms=%.3f\n", waveformMs, countdownMs);
    std::printf("frame_ms=%.3f\n", percentile(times, 0.99));
    return 0;
}

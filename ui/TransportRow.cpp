/*
 * Connects the row's buttons and slider to the model and shows the state of model and player on
 * them. A toggle or a slider move copies the preferences, changes one field and hands the copy
 * back; the handlers leave the look alone, which showPreferences() updates on preferencesChanged.
 * Play/pause calls the model but takes its symbol from the player. A flag keeps a volume shown
 * from the model from being written back as if the user had moved the slider.
 */
#include "ui/TransportRow.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProxyStyle>
#include <QSlider>
#include <QStyleFactory>
#include <cmath>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "ui/SymbolButton.hpp"
#include "ui/SystemColors.hpp"

namespace quorvel {
namespace {

// Play/pause: the symbol in a circle of the primary colour at 7 %.
class PlayButton : public SymbolButton {
public:
    explicit PlayButton(QWidget* parent) : SymbolButton(Symbol::playFill, parent) {
        setSymbolSize(TransportRow::playSymbolSize);
        // The padding fills the space between symbol and circle: (34 - 16) / 2 = 9 on each side.
        setPadding((TransportRow::playDiameter - TransportRow::playSymbolSize) / 2);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before the base class paints: a widget can have
            // only one active painter at a time, and the symbol has to land on top of the circle.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(SystemColors::withOpacity(SystemColors::primaryLabel(palette()), 0.07));
            // The circle's diameter is the shorter side, and it is centred: in a button of 40 by
            // 34 it is 34 across and starts at x = 3.
            const double side = std::min(width(), height());
            painter.drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
        }
        SymbolButton::paintEvent(event);
    }
};

// A click on the volume slider's track sets the volume where it lands, as desktop players do; the
// styles' own rule (a page step, 1 % here) would make a click look like it did nothing.
class ClickSetsValueStyle : public QProxyStyle {
public:
    // Over the application's own style (the proxy owns its copy).
    ClickSetsValueStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        const int base = QProxyStyle::styleHint(hint, option, widget, returnData);
        // The hint is a mask of mouse buttons; or-ing the left one in keeps those the base style
        // already lets jump.
        return hint == SH_Slider_AbsoluteSetButtons ? base | Qt::LeftButton : base;
    }
};

SymbolButton* plainButton(Symbol symbol, const char* tooltip, QWidget* parent) {
    auto* button = new SymbolButton(symbol, parent);
    button->setSymbolSize(TransportRow::symbolSize);
    button->setPadding(SymbolButton::plainPadding);
    button->setToolTip(QString::fromUtf8(tooltip));
    // The button shows just a symbol, so the tooltip's text also serves as its name for screen
    // readers.
    button->setAccessibleName(QString::fromUtf8(tooltip));
    return button;
}

}  // namespace

TransportRow::TransportRow(AppModel& model, AudioPlayer& player, QWidget* parent)
    : QWidget(parent),
      model_(model),
      player_(player),
      shuffle_(plainButton(Symbol::shuffle, "Случайный порядок", this)),
      repeat_(plainButton(Symbol::repeat, "Режим повтора", this)),
      previous_(plainButton(Symbol::backwardEndFill, "Предыдущая песня", this)),
      play_(new PlayButton(this)),
      next_(plainButton(Symbol::forwardEndFill, "Следующая песня", this)),
      speaker_(new SymbolButton(Symbol::speakerWave2, this)),
      volume_(new QSlider(Qt::Horizontal, this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(shuffle_);
    row->addWidget(repeat_);
    row->addStretch(1);
    row->addWidget(previous_);
    row->addWidget(play_);
    row->addWidget(next_);
    row->addStretch(1);
    speaker_->setSymbolSize(10);
    // A picture, not a button.
    speaker_->setAttribute(Qt::WA_TransparentForMouseEvents);
    speaker_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(speaker_);
    // The slider counts in whole steps: a volume of 0.5 is position 500, and one step is 0.001.
    volume_->setRange(0, volumeSteps);
    volume_->setFixedWidth(volumeWidth);
    volume_->setAttribute(Qt::WA_MacSmallSize);
    auto* clickStyle = new ClickSetsValueStyle;
    // setStyle() does not take ownership; as a child of the slider the style is deleted along with
    // it.
    clickStyle->setParent(volume_);
    volume_->setStyle(clickStyle);
    volume_->setAccessibleName(QStringLiteral("Громкость"));
    row->addWidget(volume_);

    connect(shuffle_, &SymbolButton::clicked, this, [this] {
        // Works on a copy of the whole set, so the fields not changed here go back as they were
        // read.
        Preferences preferences = model_.preferences();
        preferences.shuffle = !preferences.shuffle;
        model_.setPreferences(std::move(preferences));
    });
    connect(repeat_, &SymbolButton::clicked, this, [this] {
        Preferences preferences = model_.preferences();
        preferences.repeatMode = nextRepeatMode(preferences.repeatMode);
        model_.setPreferences(std::move(preferences));
    });
    connect(previous_, &SymbolButton::clicked, this, [this] { model_.previous(); });
    connect(play_, &SymbolButton::clicked, this, [this] { model_.togglePlay(); });
    connect(next_, &SymbolButton::clicked, this, [this] { model_.next(false); });
    connect(volume_, &QSlider::valueChanged, this, &TransportRow::volumeMoved);

    connect(&model_, &AppModel::preferencesChanged, this, &TransportRow::showPreferences);
    connect(&player_, &AudioPlayer::isPlayingChanged, this, &TransportRow::showPlaying);
    // The signals tell only of later changes, so both are called once here; without this the play
    // button would start with no tooltip and the slider at 0.
    showPreferences();
    showPlaying();
}

RepeatMode TransportRow::nextRepeatMode(RepeatMode mode) {
    switch (mode) {
        case RepeatMode::off:
            return RepeatMode::all;
        case RepeatMode::all:
            return RepeatMode::one;
        case RepeatMode::one:
            return RepeatMode::off;
    }
    // Reached only by a value outside the three cases. As there is no default label, a compiler's
    // switch warning can point out a mode added later.
    return RepeatMode::off;
}

void TransportRow::showPreferences() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const Preferences& preferences = model_.preferences();
    const QColor accent = SystemColors::quorvelAccent();
    const QColor secondary = SystemColors::secondaryLabel(palette());
    // The speaker's tint depends on the palette alone; it is set here because changeEvent() runs
    // this method when the palette changes.
    speaker_->setTint(secondary);
    shuffle_->setTint(preferences.shuffle ? accent : secondary);
    shuffle_->setBacked(preferences.shuffle);
    const bool repeating = preferences.repeatMode != RepeatMode::off;
    repeat_->setSymbol(preferences.repeatMode == RepeatMode::one ? Symbol::repeatOne : Symbol::repeat);
    repeat_->setTint(repeating ? accent : secondary);
    repeat_->setBacked(repeating);
    // Finiteness is tested first because clamp lets NaN through, every comparison with it being
    // false. NaN and infinity both give 0, while 1.7 gives 1.
    const float volume =
        std::isfinite(preferences.volume) ? std::clamp(preferences.volume, 0.0F, 1.0F) : 0.0F;
    const int position = static_cast<int>(std::lround(volume * volumeSteps));
    // setValue() emits valueChanged at once, so volumeMoved() runs inside the call and sees the
    // flag. Without it a stored 0.4567, shown at position 457, would be written back as 0.457.
    if (position != volume_->value()) {
        showingVolume_ = true;
        volume_->setValue(position);
        showingVolume_ = false;
    }
}

void TransportRow::changeEvent(QEvent* event) {
    // The secondary colour follows the palette (a change of appearance).
    if (event->type() == QEvent::PaletteChange) showPreferences();
    QWidget::changeEvent(event);
}

void TransportRow::showPlaying() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const bool playing = player_.isPlaying();
    // Symbol and tip stand for what a click will do, not for the current state: pause while
    // playing, play otherwise.
    play_->setSymbol(playing ? Symbol::pauseFill : Symbol::playFill);
    const QString tip = playing ? QStringLiteral("Пауза") : QStringLiteral("Воспроизвести");
    play_->setToolTip(tip);
    play_->setAccessibleName(tip);
}

void TransportRow::volumeMoved(int position) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (showingVolume_) return;
    Preferences preferences = model_.preferences();
    // The reverse of the step in showPreferences(): position 250 gives 0.25. With integer division
    // every position below 1000 would give 0. The result rounds back to the same position, so
    // showing it again does not move the slider.
    preferences.volume = static_cast<float>(position) / static_cast<float>(volumeSteps);
    model_.setPreferences(std::move(preferences));
}

}  // namespace quorvel

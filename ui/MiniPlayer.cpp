/*
 * Builds the compact player and keeps it in step with the model and the player. Clicks and seeks
 * go out as calls on those two objects, and the widgets change when their signals come back to the
 * show methods, which read the current values again instead of taking them from the signal. The
 * pin is the one value remembered here, so that unrelated preference changes can be told apart
 * from a change of the pin.
 */
#include "ui/MiniPlayer.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "ui/OneLineLabel.hpp"
#include "ui/SymbolButton.hpp"
#include "ui/SystemColors.hpp"
#include "ui/Typography.hpp"
#include "ui/WaveformView.hpp"

namespace quorvel {
MiniPlayer::MiniPlayer(AppModel& model, AudioPlayer& player, QWidget* parent)
    : QWidget(parent),
      model_(model),
      player_(player),
      title_(new OneLineLabel(this)),
      artist_(new OneLineLabel(this)),
      play_(SymbolButton::plain(Symbol::playFill, this)),
      next_(SymbolButton::plain(Symbol::forwardEndFill, this)),
      pin_(SymbolButton::plain(Symbol::pin, this)),
      waveform_(new WaveformView(this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // The accent is the tint of everything inside.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, SystemColors::quorvelAccent());
    // Set on this widget so that the children inherit the accent through their palettes.
    setPalette(tinted);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(rowSpacing);
    // Width and height follow the content; the content is exactly as wide as the window allows.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // The strut gives the column a minimum inner width: 360 minus 2 * 14 of margins leaves 332.
    // Without it the fixed size would shrink to whatever the title and the buttons need.
    column->addStrut(fixedWidth - 2 * padding);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(controlSpacing);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    title_->setFont(Typography::systemFont(12, QFont::Medium));
    artist_->setFont(Typography::systemFont(10));
    artist_->setTone(OneLineLabel::Tone::secondary);
    names->addWidget(title_);
    names->addWidget(artist_);
    // The stretch of 1 gives the names the spare width and keeps the buttons at the right edge.
    controls->addLayout(names, 1);
    controls->addWidget(play_);
    controls->addWidget(next_);
    controls->addWidget(pin_);
    pin_->setToolTip(QString::fromUtf8(pinTooltip));
    column->addLayout(controls);

    waveform_->setFixedHeight(waveformHeight);
    column->addWidget(waveform_);

    connect(play_, &SymbolButton::clicked, this, [this] { model_.togglePlay(); });
    connect(next_, &SymbolButton::clicked, this, [this] { model_.next(false); });
    connect(pin_, &SymbolButton::clicked, this, [this] {
        // Changes a copy of the whole preferences, so the other settings are written back as they
        // were. The symbol is not touched here; it follows in showPreferences when the model
        // reports the change.
        Preferences preferences = model_.preferences();
        preferences.pinned = !preferences.pinned;
        model_.setPreferences(std::move(preferences));
    });
    waveform_->setSeek([this](double fraction) {
        // The duration at the time of the seek; without a song the player ignores it.
        player_.seek(fraction * player_.duration());
    });

    connect(&model_, &AppModel::currentTrackChanged, this, &MiniPlayer::showSong);
    connect(&model_, &AppModel::preferencesChanged, this, &MiniPlayer::showPreferences);
    connect(&model_, &AppModel::waveformChanged, this, &MiniPlayer::showWaveform);
    connect(&model_, &AppModel::waveformPeaksChanged, this, &MiniPlayer::showWaveform);
    connect(&player_, &AudioPlayer::isPlayingChanged, this, &MiniPlayer::showPlaying);
    connect(&player_, &AudioPlayer::positionChanged, this, &MiniPlayer::showProgress);
    connect(&player_, &AudioPlayer::durationChanged, this, &MiniPlayer::showProgress);

    // The signals tell only of later changes, so the present state is drawn once by hand.
    showSong();
    showPlaying();
    showProgress();
    showWaveform();
    // Set directly instead of through showPreferences, which returns early when the preference
    // equals the remembered value, and no pinning callback has been handed in yet.
    pinnedShown_ = model_.preferences().pinned;
    pin_->setSymbol(pinnedShown_ ? Symbol::pinFill : Symbol::pin);
}

void MiniPlayer::setWindowPinning(WindowPinning pinning) {
    QUORVEL_ASSERT_MAIN_THREAD();
    pinning_ = std::move(pinning);
    // Applies the remembered pin at once, because the next call comes only when the pin changes.
    // An empty function is accepted and simply turns the calls off.
    if (pinning_) pinning_(pinnedShown_);
}

void MiniPlayer::showSong() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const auto& track = model_.currentTrack();
    const QString noSong = QString::fromUtf8(noSongText);
    title_->setText(track ? QString::fromStdString(track->title) : noSong);
    artist_->setText(track ? QString::fromStdString(track->artist) : noSong);
}

void MiniPlayer::showPreferences() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const bool pinned = model_.preferences().pinned;
    // Other preferences change often (the volume while it is dragged); the window is touched only
    // when the pin changes.
    if (pinned == pinnedShown_) return;
    // Remembered before the callback runs, so a preference signal raised from inside it finds the
    // pin unchanged and returns.
    pinnedShown_ = pinned;
    pin_->setSymbol(pinned ? Symbol::pinFill : Symbol::pin);
    if (pinning_) pinning_(pinned);
}

void MiniPlayer::showPlaying() {
    QUORVEL_ASSERT_MAIN_THREAD();
    play_->setSymbol(player_.isPlaying() ? Symbol::pauseFill : Symbol::playFill);
}

void MiniPlayer::showProgress() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const double duration = player_.duration();
    // A duration of zero, as before anything is loaded, gives 0 instead of a division by zero; 30
    // s into 120 s gives 0.25.
    waveform_->setProgress(duration > 0 ? player_.position() / duration : 0);
}

// Serves both waveform signals and sets both parts each time, so it does not matter which of them
// arrives first.
void MiniPlayer::showWaveform() {
    QUORVEL_ASSERT_MAIN_THREAD();
    waveform_->setPeaks(model_.waveform());
    waveform_->setTransients(model_.waveformPeaks());
}

}  // namespace quorvel

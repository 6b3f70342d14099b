/*
 * Lays out the playing song's names, times, waveform, transport controls and switches, and keeps
 * them in step with the model and the player. Signals from both lead to show methods that read the
 * current values again, so their order of arrival does not matter, and one signal may refresh
 * several parts. Seeking and the instrumental switch go straight to the player, and the display
 * follows from the signals it sends back. The transport row and the tempo button are given the
 * player themselves and are not refreshed here.
 */
#include "ui/NowPlayingBlock.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "library/TimeLabel.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "ui/AdjustableAccessibility.hpp"
#include "ui/CountdownView.hpp"
#include "ui/InstrumentalButton.hpp"
#include "ui/OneLineLabel.hpp"
#include "ui/SecondaryLabel.hpp"
#include "ui/TempoButton.hpp"
#include "ui/TransportRow.hpp"
#include "ui/Typography.hpp"
#include "ui/WaveformView.hpp"

namespace quorvel {

NowPlayingBlock::NowPlayingBlock(AppModel& model, AudioPlayer& player, QWidget* parent)
    : QWidget(parent),
      model_(model),
      player_(player),
      title_(new OneLineLabel(this)),
      artist_(new OneLineLabel(this)),
      countdown_(new CountdownView(this)),
      position_(new SecondaryLabel(QString(), this)),
      waveform_(new WaveformView(this)),
      transport_(new TransportRow(model, player, this)),
      instrumental_(new InstrumentalButton(this)),
      tempo_(new TempoButton(player, this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 9, 16, 12);
    column->setSpacing(10);

    // Title line: the song on the left, the times on the right.
    auto* titleLine = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    title_->setFont(Typography::systemFont(15, QFont::DemiBold));
    artist_->setFont(Typography::systemFont(11));
    artist_->setTone(OneLineLabel::Tone::secondary);
    names->addWidget(title_);
    names->addWidget(artist_);
    // The stretch of 1 hands the spare width to the names, so the times stay at the right edge.
    titleLine->addLayout(names, 1);
    titleLine->addSpacing(12);
    auto* times = new QVBoxLayout;
    times->setSpacing(1);
    position_->setFont(Typography::monospacedFont(10));
    position_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    times->addWidget(countdown_, 0, Qt::AlignRight);
    times->addWidget(position_, 0, Qt::AlignRight);
    titleLine->addLayout(times);
    column->addLayout(titleLine);

    waveform_->setFixedHeight(waveformHeight);
    waveform_->setSeek([this](double fraction) {
        // The duration at the time of the seek.
        player_.seek(fraction * player_.duration());
    });
    // Lets assistive technology read the waveform as a position in time and move it in fixed
    // steps. The lambdas ask the player when they are called, so a step starts from the position
    // at that moment.
    AdjustableAccessibility::install(
        *waveform_, {QString::fromUtf8(positionLabel),
                     [this] { return QString::fromStdString(timeLabel(player_.position())); },
                     [this] { player_.seek(player_.position() + accessibilityStep); },
                     [this] { player_.seek(player_.position() - accessibilityStep); }});
    column->addWidget(waveform_);

    column->addWidget(transport_);

    auto* switches = new QHBoxLayout;
    switches->setSpacing(8);
    switches->addWidget(instrumental_);
    switches->addStretch(1);
    switches->addWidget(tempo_);
    column->addLayout(switches);

    // The click changes nothing on the button itself; it is redrawn in showInstrumental once the
    // player's flags change.
    connect(instrumental_, &InstrumentalButton::clicked, this, [this] { player_.toggleVocal(); });

    connect(&model_, &AppModel::currentTrackChanged, this, &NowPlayingBlock::showSong);
    connect(&model_, &AppModel::preferencesChanged, this, &NowPlayingBlock::showFontSize);
    connect(&model_, &AppModel::waveformChanged, this, &NowPlayingBlock::showWaveform);
    connect(&model_, &AppModel::waveformPeaksChanged, this, &NowPlayingBlock::showWaveform);
    connect(&player_, &AudioPlayer::isPlayingChanged, this, &NowPlayingBlock::showPlaying);
    connect(&player_, &AudioPlayer::positionChanged, this, &NowPlayingBlock::showPosition);
    // Whether the instrumental keeps up is judged against the play position.
    connect(&player_, &AudioPlayer::positionChanged, this, &NowPlayingBlock::showInstrumental);
    // The remaining time and the progress depend on the duration too, so a new duration needs the
    // same refresh even while the position stands still.
    connect(&player_, &AudioPlayer::durationChanged, this, &NowPlayingBlock::showPosition);
    connect(&player_, &AudioPlayer::vocalRequestedChanged, this, &NowPlayingBlock::showInstrumental);
    connect(&player_, &AudioPlayer::vocalActiveChanged, this, &NowPlayingBlock::showInstrumental);
    connect(&player_, &AudioPlayer::vocalAvailableChanged, this, &NowPlayingBlock::showInstrumental);
    // The model passes on the queue's notices, among them whether the instrumental keeps pace.
    connect(&model_, &AppModel::changed, this, &NowPlayingBlock::showInstrumental);
    connect(&model_, &AppModel::currentTrackChanged, this, &NowPlayingBlock::showInstrumental);

    // The connections report only later changes, so each part is filled once here. They come after
    // the layout and the connections, when all child widgets exist.
    showSong();
    showFontSize();
    showWaveform();
    showPlaying();
    showPosition();
    showInstrumental();
}

// The time left in seconds, never below zero: 185 of 200 gives 15, while a position of 201,
// slightly past the end, gives 0.
double NowPlayingBlock::remaining(double position, double duration) {
    const double left = duration - position;
    // Comparing with >= is what catches a NaN, because every comparison with it is false; testing
    // left < 0 instead would let it through.
    return left >= 0 ? left : 0;  // also 0 for a NaN
}

// The played share for the waveform: 45 of 180 gives 0.25. A zero, negative or NaN duration fails
// the test and gives 0. The upper end is not limited here, so a position past the duration gives
// more than 1.
double NowPlayingBlock::progress(double position, double duration) {
    return duration > 0 ? position / duration : 0;
}

void NowPlayingBlock::showSong() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const auto& track = model_.currentTrack();
    // The track is optional; without one both labels show their placeholder texts instead of
    // keeping the last song's names.
    title_->setText(track ? QString::fromStdString(track->title) : QString::fromUtf8(noSongTitle));
    artist_->setText(track ? QString::fromStdString(track->artist) : QString::fromUtf8(noSongArtist));
    // No pointer input on the waveform without a song.
    waveform_->setEnabled(track.has_value());
}

// Runs on every change of the preferences, not only of the font size, and passes on the current
// size each time.
void NowPlayingBlock::showFontSize() {
    QUORVEL_ASSERT_MAIN_THREAD();
    countdown_->setFontSize(model_.preferences().countdownFontSize);
}

void NowPlayingBlock::showPlaying() {
    QUORVEL_ASSERT_MAIN_THREAD();
    countdown_->setPlaying(player_.isPlaying());
}

void NowPlayingBlock::showPosition() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const double position = player_.position();
    const double duration = player_.duration();
    // Position and duration are read once at the top, so the countdown and the waveform are worked
    // out from the same pair of numbers.
    countdown_->setRemaining(remaining(position, duration));
    const QString label = QString::fromStdString(timeLabel(position));
    // The position can change without changing its text, and then the label is left alone.
    if (label != position_->text()) position_->setText(label);
    waveform_->setProgress(progress(position, duration));
}

// Peaks and transients are set together whichever of the two signals arrived, so neither is left
// from an earlier state.
void NowPlayingBlock::showWaveform() {
    QUORVEL_ASSERT_MAIN_THREAD();
    waveform_->setPeaks(model_.waveform());
    waveform_->setTransients(model_.waveformPeaks());
}

// Called on each position change, among other signals. That stays cheap because setState replaces
// the text only when it differs and asks for a repaint only when the symbol or the accent changes.
void NowPlayingBlock::showInstrumental() {
    QUORVEL_ASSERT_MAIN_THREAD();
    // All five arguments are bool, so a swapped pair would still compile; the order is requested,
    // active, available, model included, behind.
    instrumental_->setState(player_.vocalRequested(), player_.vocalActive(), player_.vocalAvailable(),
                            model_.analyses().vocalModelIncluded(), model_.instrumentalBehind());
}

}  // namespace quorvel

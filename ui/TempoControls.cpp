/*
 * Builds the popover's form and ties it to the player in both directions. Return and the set
 * button lead to apply(), which parses the text and sets the tempo; Tap leads to tap(), and the
 * player's two signals update the Tap button and the hint. Neither signal refills the field, so a
 * tempo changed elsewhere is not shown until refill() runs, as it does each time the popover
 * opens.
 */
#include "ui/TempoControls.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/async/MainThread.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "ui/SecondaryLabel.hpp"
#include "ui/TempoText.hpp"
#include "ui/Typography.hpp"

namespace quorvel {
namespace {

constexpr int fieldWidth = 65;

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new SecondaryLabel(text, parent);
    label->setFont(Typography::systemFont(10));
    label->setWordWrap(true);
    return label;
}

}  // namespace

TempoControls::TempoControls(AudioPlayer& player, QWidget* parent)
    : QWidget(parent),
      player_(player),
      field_(new QLineEdit(this)),
      set_(new QPushButton(QString::fromUtf8(setTitle), this)),
      tap_(new QPushButton(QString::fromUtf8(tapTitle), this)),
      hint_(caption({}, this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    auto* title = new QLabel(QString::fromUtf8(headline), this);
    title->setFont(Typography::systemFont(13, QFont::DemiBold));
    column->addWidget(title);
    column->addWidget(caption(QString::fromUtf8(explanation), this));

    auto* row = new QHBoxLayout;
    field_->setPlaceholderText(QString::fromUtf8(placeholder));
    field_->setFixedWidth(fieldWidth);
    row->addWidget(field_);
    row->addWidget(set_);
    row->addWidget(tap_);
    row->addStretch();
    column->addLayout(row);
    column->addWidget(hint_);

    connect(field_, &QLineEdit::returnPressed, this, &TempoControls::apply);
    connect(set_, &QPushButton::clicked, this, &TempoControls::apply);
    connect(tap_, &QPushButton::clicked, this, &TempoControls::tap);
    connect(&player_, &AudioPlayer::isPlayingChanged, this, &TempoControls::showPlaying);
    connect(&player_, &AudioPlayer::tempoEstimatedChanged, this, &TempoControls::showEstimated);
    // The signals tell of later changes, so the state at construction is read here by hand.
    showPlaying();
    showEstimated();
    refill();
}

void TempoControls::refill() {
    QUORVEL_ASSERT_MAIN_THREAD();
    field_->setText(QString::number(TempoText::rounded(player_.bpm())));
}

void TempoControls::apply() {
    QUORVEL_ASSERT_MAIN_THREAD();
    // The optional is tested for presence, not for value: "0" reaches setBPM() as 0.0 and "127,5"
    // as 127.5, while "abc" leaves the player untouched.
    if (const auto bpm = TempoText::parse(field_->text())) player_.setBPM(*bpm);
}

void TempoControls::tap() {
    QUORVEL_ASSERT_MAIN_THREAD();
    player_.tapTempo();
    // The refill follows the tap and replaces any text that was typed but not applied.
    refill();
}

QString TempoControls::value() const { return field_->text(); }

void TempoControls::showPlaying() { tap_->setEnabled(player_.isPlaying()); }

void TempoControls::showEstimated() {
    hint_->setText(QString::fromUtf8(player_.tempoEstimated() ? estimatedHint : tapHint));
}

}  // namespace quorvel

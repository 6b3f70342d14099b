/*
 * Keeps two controls and the model's preferences in step. A user's change copies the whole
 * preferences record, alters one field and hands the record to the model. The model's changed()
 * then runs refresh(), which brings the controls in line with their signals blocked, so that
 * showing a value never stores it again.
 */
#include "ui/PlaybackSettings.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/SettingsForm.hpp"

namespace quorvel {

PlaybackSettings::PlaybackSettings(AppModel& model, QWidget* parent)
    : QGroupBox(QString::fromUtf8(sectionTitle), parent),
      model_(model),
      autoStop_(new QCheckBox(QString::fromUtf8(autoStopTitle), this)),
      output_(new QComboBox(this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto* rows = new QVBoxLayout(this);
    rows->setSpacing(8);
    rows->addWidget(autoStop_);
    rows->addWidget(SettingsForm::caption(QString::fromUtf8(autoStopCaption), this));

    auto* outputRow = new QHBoxLayout;
    auto* outputLabel = new QLabel(QString::fromUtf8(outputTitle), this);
    outputLabel->setBuddy(output_);
    output_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    output_->setMinimumContentsLength(12);
    outputRow->addWidget(outputLabel);
    outputRow->addStretch();
    outputRow->addWidget(output_);
    rows->addLayout(outputRow);
    rows->addWidget(SettingsForm::caption(QString::fromUtf8(outputCaption), this));

    connect(autoStop_, &QCheckBox::toggled, this, [this](bool on) {
        Preferences preferences = model_.preferences();
        preferences.autoStop = on;
        model_.setPreferences(std::move(preferences));
    });
    connect(output_, &QComboBox::currentIndexChanged, this, &PlaybackSettings::chooseOutput);
    // Preferences and the device list (whose notices the model forwards) both end in changed().
    connect(&model_, &AppModel::changed, this, &PlaybackSettings::refresh);
    // No notice has arrived yet, so the first fill is asked for here.
    refresh();
}

void PlaybackSettings::refresh() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const Preferences& preferences = model_.preferences();
    if (autoStop_->isChecked() != preferences.autoStop) {
        // Unblocked, setChecked() would emit toggled() and write the preferences from inside a
        // refresh.
        const QSignalBlocker quiet(autoStop_);
        autoStop_->setChecked(preferences.autoStop);
    }

    auto items = OutputChoices::items(model_.outputs().devices(), preferences.outputDeviceUID);
    // Worked out before the items are moved into the member below.
    const int chosen = static_cast<int>(OutputChoices::chosenIndex(items, preferences.outputDeviceUID));
    // Emptying and refilling the box moves its current index. Blocked for the rest of the
    // function, those moves can't reach chooseOutput() and store a device nobody picked.
    const QSignalBlocker quiet(output_);
    // The list is rebuilt only when it changed, so an open popup survives an unchanged poll.
    if (items != items_) {
        // The member list mirrors the box row for row; chooseOutput() relies on this to turn an
        // index into a UID.
        items_ = std::move(items);
        output_->clear();
        for (const auto& item : items_)
            output_->addItem(QString::fromStdString(item.title), QString::fromStdString(item.value));
    }
    if (output_->currentIndex() != chosen) output_->setCurrentIndex(chosen);
}

void PlaybackSettings::chooseOutput(int index) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // The box reports -1 when it has no current item; nothing is stored then.
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    Preferences preferences = model_.preferences();
    preferences.outputDeviceUID = items_[static_cast<std::size_t>(index)].value;
    // Choosing another item drops the gone device's item (the model's notice refreshes the list);
    // choosing it again changes nothing.
    model_.setPreferences(std::move(preferences));
}

}  // namespace quorvel

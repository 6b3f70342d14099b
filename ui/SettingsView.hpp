#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace quorvel {

class AppModel;
class AppearanceSettings;
class PlaybackSettings;
class PreparationSettings;

// The content of the settings window: a grouped form 500 points wide with the playback,
// appearance and music-preparation sections, the update section the shell hands in, and the
// version. It is 590 points high, or as high as the whole form needs at the font in use (the
// window follows), so nothing hides below the fold; only a screen too low for it makes it scroll.
// Keeps no state of its own: every control shows and writes the model. Each time it is shown it
// asks the output list to read the devices again.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 500;
    static constexpr int shortestHeight = 590;
    static constexpr const char* versionTitle = "Quorvel";
    static constexpr const char* platformSuffix = " · Linux";

    // `updateSection` (may be null) is the shell's update settings; the view takes it over.
    SettingsView(AppModel& model, QWidget* updateSection, QWidget* parent = nullptr);

    PlaybackSettings* playback() const { return playback_; }
    AppearanceSettings* appearance() const { return appearance_; }
    PreparationSettings* preparation() const { return preparation_; }
    QWidget* updateSection() const { return updates_; }
    QLabel* versionValue() const { return version_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // The version row's value: the version followed by the platform.
    static QString versionText(const QString& version);
    // The version this build was made as.
    static QString buildVersion();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes the height the form needs, within the screen.
    void fitForm();

    AppModel& model_;
    QScrollArea* scroll_;
    QWidget* form_;
    PlaybackSettings* playback_;
    AppearanceSettings* appearance_;
    PreparationSettings* preparation_;
    QWidget* updates_;
    QLabel* version_;
};

}  // namespace quorvel

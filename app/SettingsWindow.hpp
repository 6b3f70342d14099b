#pragma once

#include <QWidget>

namespace quorvel {

class AppModel;
class SettingsView;
class UpdateController;

// The settings window: the settings form with the update section of the controller. Its size is
// the form's; it declares no colour scheme of its own and remembers no frame. Escape and Ctrl+W
// close it.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* title = "Настройки";

    SettingsWindow(AppModel& model, UpdateController& updates, QWidget* parent = nullptr);

    SettingsView* view() const { return view_; }

signals:
    void closeRequested(QCloseEvent* event);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SettingsView* view_;
};

}  // namespace quorvel

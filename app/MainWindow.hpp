#pragma once

#include <QMainWindow>
#include <string>

namespace quorvel {

class AppModel;
class WindowConfiguration;

// The main window "Quorvel": its content shows the model, its menu bar carries the commands, and it
// wears the colour scheme of the appearance preference, re-read on every change of the model's
// preferences. Its window behaviour (pin, minimum size, frame memory) comes from the window
// configuration it places in itself, which sets up the frame when the window is first shown, its
// menu bar in place by then.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr const char* title = "Quorvel";

    // `content` becomes the central widget.
    MainWindow(AppModel& model, QWidget* content, QWidget* parent = nullptr);

    WindowConfiguration* configuration() const { return configuration_; }

signals:
    // The user closes the window; the shell decides what that means.
    void closeRequested(QCloseEvent* event);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showAppearance();

    AppModel& model_;
    WindowConfiguration* configuration_;
    std::string appearanceShown_;
    bool appearanceApplied_ = false;
};

}  // namespace quorvel

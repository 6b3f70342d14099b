#pragma once

#include <QWidget>
#include <functional>

namespace quorvel {

class AppModel;
class SymbolButton;

// The main window's header: the pin, which keeps the window above others, and the settings button
// at the trailing edge.
class WindowHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* pinTooltip = "Поверх всех окон";
    static constexpr const char* unpinTooltip = "Открепить окно";
    static constexpr const char* settingsTooltip = "Настройки";

    // `openSettings` asks the application to show its settings window.
    WindowHeader(AppModel& model, std::function<void()> openSettings, QWidget* parent = nullptr);

    SymbolButton* pinButton() const { return pin_; }
    SymbolButton* settingsButton() const { return settings_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showPinned();

    AppModel& model_;
    std::function<void()> openSettings_;
    SymbolButton* pin_;
    SymbolButton* settings_;
};

}  // namespace quorvel

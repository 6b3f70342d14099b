#pragma once

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quorvel {

class UpdateController;

// The "Обновления" section of the settings window: the automatic-check switch, the check button,
// the install button with its caption while an update waits, and the installation policy.
class UpdateSettings : public QGroupBox {
    Q_OBJECT

public:
    static constexpr const char* sectionTitle = "Обновления";
    static constexpr const char* automaticTitle = "Проверять обновления автоматически";
    static constexpr const char* checkTitle = "Проверить сейчас…";
    static constexpr const char* installTitle = "Установить и перезапустить";
    static constexpr const char* readyText = "Обновление готово. Установите его, когда будет удобно.";
    static constexpr const char* policyText = "Установка — только по вашему запросу, когда музыка на паузе.";

    explicit UpdateSettings(UpdateController& updates, QWidget* parent = nullptr);

private:
    void refresh();

    UpdateController& updates_;
    QCheckBox* automatic_;
    QPushButton* check_;
    QPushButton* install_;
    QLabel* ready_;
    QLabel* policy_;
};

}  // namespace quorvel

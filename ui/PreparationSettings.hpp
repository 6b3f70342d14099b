#pragma once

#include <QGroupBox>
#include <QUrl>
#include <string>

class QLabel;
class QPushButton;

namespace quorvel {

class AppModel;

// The "Подготовка музыки" section of the settings: how the instrumental is prepared (and, in a build
// without the vocal model, that there is none), a retry of the current song's preparation, the
// failure text of that preparation, the separation model's web page and its licences.
class PreparationSettings : public QGroupBox {
    Q_OBJECT

public:
    static constexpr const char* sectionTitle = "Подготовка музыки";
    static constexpr const char* explanation =
        "Вокал готовится только у воспроизводимой песни. При переходе временный звук удаляется; волна и "
        "BPM сохраняются. Повторный запуск требует новой подготовки вокала.";
    // Shown only in a build without the vocal model, which can never offer the instrumental.
    static constexpr const char* noModelText =
        "В этой сборке нет модели вокала, поэтому «Без вокала» недоступно. Модель добавляется при "
        "сборке Quorvel (см. README).";
    static constexpr const char* retryTitle = "Повторить подготовку текущей песни";
    static constexpr const char* modelLinkTitle = "Модель HTDemucs";
    static constexpr const char* licencesTitle = "Лицензии Demucs…";
    // A status is shown only when it contains this word (case-sensitive).
    static constexpr const char* failureWord = "Ошибка";
    // The attribution text among the application's resources.
    static constexpr const char* attributionName = "Demucs-ATTRIBUTION";
    static constexpr const char* attributionExtension = "md";
    static constexpr const char* attributionSubdirectory = "Resources";

    explicit PreparationSettings(AppModel& model, QWidget* parent = nullptr);

    // Null in a build with the vocal model.
    QLabel* noModelLine() const { return noModel_; }
    QPushButton* retryButton() const { return retry_; }
    QLabel* statusLine() const { return status_; }
    QPushButton* modelLink() const { return modelLink_; }
    QPushButton* licencesButton() const { return licences_; }

    // Whether the status line shows this status.
    static bool showsStatus(const std::string& status);
    // The web page of the separation model, a configuration value of the build.
    static QUrl modelPage();

    // Shows the status line for this preparation status: its text when it contains the failure
    // word, else nothing.
    void showStatus(const std::string& status);
    // Shows the model's current preparation status.
    void refresh();

private:
    void openLicences();

    AppModel& model_;
    QLabel* noModel_ = nullptr;
    QPushButton* retry_;
    QLabel* status_;
    QPushButton* modelLink_;
    QPushButton* licences_;
};

}  // namespace quorvel

#pragma once

#include <QObject>
#include <QPointer>

class QMessageBox;
class QPushButton;
class QString;
class QWidget;

namespace quorvel {

class AppModel;

// Shows the model's error text in an alert on the main window while there is one, long names cut
// in the middle (AlertText). "Понятно" (and Return) dismisses it; "Скопировать ошибку" puts the
// whole text on the clipboard first. However the alert is closed, the model's error is cleared; a
// new text while it is up replaces the one shown.
class ErrorAlert : public QObject {
    Q_OBJECT

public:
    static constexpr const char* title = "Quorvel";
    static constexpr const char* dismissTitle = "Понятно";
    static constexpr const char* copyTitle = "Скопировать ошибку";

    // `window` is the widget the alert belongs to (window-modal on its window).
    ErrorAlert(AppModel& model, QWidget& window);
    ~ErrorAlert() override;

    // The alert while it is shown; null otherwise.
    QMessageBox* box() const;
    QPushButton* dismissButton() const { return dismiss_; }
    QPushButton* copyButton() const { return copy_; }

private:
    void showError();
    void show(const QString& text);
    void closed();

    AppModel& model_;
    QPointer<QWidget> window_;
    QPointer<QMessageBox> box_;
    QPushButton* dismiss_ = nullptr;
    QPushButton* copy_ = nullptr;
};

}  // namespace quorvel

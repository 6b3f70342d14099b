#include "ui/ErrorAlert.hpp"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/AlertText.hpp"
#include "ui/SystemColors.hpp"

namespace quorvel {

ErrorAlert::ErrorAlert(AppModel& model, QWidget& window) : QObject(&window), model_(model), window_(&window) {
    QUORVEL_ASSERT_MAIN_THREAD();
    connect(&model_, &AppModel::errorMessageChanged, this, &ErrorAlert::showError);
    showError();
}

ErrorAlert::~ErrorAlert() {
    if (box_) box_->deleteLater();
}

QMessageBox* ErrorAlert::box() const { return box_ && box_->isVisible() ? box_.data() : nullptr; }

void ErrorAlert::showError() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const auto& message = model_.errorMessage();
    if (!message) {
        // Cleared elsewhere: the alert goes with the text.
        if (box_ && box_->isVisible()) box_->close();
        return;
    }
    const QString text = QString::fromStdString(*message);
    if (box_ && box_->isVisible()) {
        show(text);
        return;
    }
    if (!box_) {
        box_ = new QMessageBox(window_ ? window_->window() : nullptr);
        box_->setWindowTitle(QString::fromUtf8(title));
        box_->setIcon(QMessageBox::Warning);
        // The text as it stands: never read as rich text.
        box_->setTextFormat(Qt::PlainText);
        box_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        dismiss_ = box_->addButton(QString::fromUtf8(dismissTitle), QMessageBox::AcceptRole);
        copy_ = box_->addButton(QString::fromUtf8(copyTitle), QMessageBox::ActionRole);
        box_->setDefaultButton(dismiss_);
        box_->setEscapeButton(dismiss_);
        // Return closes the alert even while the copy button has the focus (a focused button of a
        // dialog takes Return unless told not to); copying stays a click or Space on it.
        copy_->setAutoDefault(false);
        box_->setWindowModality(Qt::WindowModal);
        SystemColors::followOwner(*box_);
        // Told before the box closes, while the model still holds the text.
        connect(box_, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
            if (button != copy_) return;
            const auto& shown = model_.errorMessage();
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(shown ? QString::fromStdString(*shown) : QString());
        });
        connect(box_, &QMessageBox::finished, this, &ErrorAlert::closed);
    }
    show(text);
    box_->open();
    // The alert is reused: the focus left on the copy button by the last time starts on
    // "Понятно" again.
    dismiss_->setFocus(Qt::OtherFocusReason);
}

void ErrorAlert::show(const QString& text) {
    // Long names are cut in the middle on screen; "Скопировать ошибку" copies the model's whole
    // text, so nothing is lost for a report.
    const QFontMetrics metrics = box_->fontMetrics();
    box_->setText(AlertText::elided(text, metrics, AlertText::nameWidth(metrics)));
}

void ErrorAlert::closed() {
    QUORVEL_ASSERT_MAIN_THREAD();
    model_.setErrorMessage(std::nullopt);
}

}  // namespace quorvel

#include "ui/DeleteConfirmation.hpp"

#include <QPushButton>
#include <utility>

#include "platform/async/MainThread.hpp"
#include "ui/SystemColors.hpp"

namespace quorvel {

DeleteConfirmation::DeleteConfirmation(QWidget* parent)
    : QMessageBox(parent),
      delete_(addButton(QString::fromUtf8(deleteTitle), QMessageBox::DestructiveRole)),
      cancel_(addButton(QString::fromUtf8(cancelTitle), QMessageBox::RejectRole)) {
    setWindowTitle(QStringLiteral("Quorvel"));
    setText(QString::fromUtf8(question));
    setTextFormat(Qt::PlainText);
    setIcon(QMessageBox::Warning);
    setDefaultButton(cancel_);
    setEscapeButton(cancel_);
    setWindowModality(Qt::WindowModal);
    SystemColors::followOwner(*this);
    // The model may put up an alert of its own next (the song playing from the collection), so
    // the answer is given once this one has gone.
    connect(this, &QMessageBox::buttonClicked, this,
            [this](QAbstractButton* button) { confirming_ = button == delete_; });
    connect(this, &QMessageBox::finished, this, [this] {
        if (std::exchange(confirming_, false)) emit confirmed();
    });
}

void DeleteConfirmation::ask() {
    QUORVEL_ASSERT_MAIN_THREAD();
    confirming_ = false;
    open();
}

}  // namespace quorvel

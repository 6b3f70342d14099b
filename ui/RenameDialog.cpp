/*
 * Builds a small window-modal dialog with one text field and turns its widgets' signals into its
 * own two. Its owner calls open() with the current text, follows typing through textEdited, and
 * acts on saveRequested once the dialog is accepted; a rejection emits neither.
 */
#include "ui/RenameDialog.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/async/MainThread.hpp"
#include "ui/SystemColors.hpp"
#include "ui/Typography.hpp"

namespace quorvel {

RenameDialog::RenameDialog(QWidget* parent)
    : QDialog(parent),
      field_(new QLineEdit(this)),
      save_(new QPushButton(QString::fromUtf8(saveTitle), this)),
      cancel_(new QPushButton(QString::fromUtf8(cancelTitle), this)) {
    setWindowTitle(QString::fromUtf8(title));
    setWindowModality(Qt::WindowModal);
    SystemColors::followOwner(*this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(12);
    auto* heading = new QLabel(QString::fromUtf8(title), this);
    heading->setFont(Typography::systemFont(13, QFont::DemiBold));
    column->addWidget(heading);
    field_->setPlaceholderText(QString::fromUtf8(placeholder));
    field_->setMinimumWidth(220);
    column->addWidget(field_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(save_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    // Return in the field triggers the default button and so saves.
    save_->setDefault(true);
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textEdited fires for user edits only, so the setText call in open() is not reported back to
    // the owner.
    connect(field_, &QLineEdit::textEdited, this, &RenameDialog::textEdited);
    connect(this, &QDialog::accepted, this, &RenameDialog::saveRequested);
}

void RenameDialog::open(const QString& text) {
    QUORVEL_ASSERT_MAIN_THREAD();
    field_->setText(text);
    field_->selectAll();
    field_->setFocus();
    // Qualified because the overload here hides the base one. It returns at once, and the outcome
    // arrives through signals.
    QDialog::open();
}

}  // namespace quorvel

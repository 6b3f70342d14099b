/*
 * Builds a message box owned by the given window and opens it without blocking. The returned
 * pointer is valid only until the box closes.
 */
#include "ui/AboutBox.hpp"

#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>

#include "platform/async/MainThread.hpp"
#include "ui/SystemColors.hpp"

namespace quorvel::AboutBox {

QMessageBox* open(QWidget& window, const QString& title, const QString& text) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, &window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Otherwise Qt guesses the format, and text that looks like markup would be rendered as such.
    box->setTextFormat(Qt::PlainText);
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull()) box->setIconPixmap(icon.pixmap(64, 64));
    box->setWindowModality(Qt::WindowModal);
    SystemColors::followOwner(*box);
    box->open();
    return box;
}

}  // namespace quorvel::AboutBox

#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace quorvel::AboutBox {

// Opens the about box on `window`, window-modal: the application's icon, `text` and an "OK"
// button, under `title`. It takes the window's colour scheme and follows it while it is open.
// Returns at once; the box deletes itself when closed. Main thread.
QMessageBox* open(QWidget& window, const QString& title, const QString& text);

}  // namespace quorvel::AboutBox

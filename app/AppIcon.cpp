#include "app/AppIcon.hpp"

#include <QApplication>
#include <QIcon>
#include <QImageReader>

#include "platform/async/MainThread.hpp"
#include "platform/desktop/QuorvelResources.hpp"

namespace quorvel::AppIcon {

void install() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const auto file = QuorvelResources::url("Quorvel", "svg", "Resources");
    if (!file) return;
    const QString path = QString::fromStdString(file->string());
    // Only a file that reads as an image replaces the icon; the header tells, without drawing it.
    if (!QImageReader(path).canRead()) return;
    QApplication::setWindowIcon(QIcon(path));
}

}  // namespace quorvel::AppIcon

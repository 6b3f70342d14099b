/*
 * Gives the window one shortcut object per key; each is a child of the window and is destroyed
 * along with it.
 */
#include "app/CloseKeys.hpp"

#include <QShortcut>
#include <QWidget>

namespace quorvel::CloseKeys {

void install(QWidget& window, std::initializer_list<QKeySequence> keys) {
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, &window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &window, [&window] { window.close(); });
    }
}

}  // namespace quorvel::CloseKeys

#include "platform/desktop/FileManagerReveal.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "platform/async/MainThread.hpp"

namespace quorvel::FileManagerReveal {
namespace {

// A file manager that is started by the request may take a while to answer.
constexpr int replyTimeoutMs = 10000;

// One connection per bus address for the run; the address is read at every call, not cached for
// the process as the default session connection would be.
QDBusConnection connectionFor(const std::string& busAddress) {
    QString address = QString::fromStdString(busAddress);
    if (address.isEmpty()) address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    const QString name = QStringLiteral("quorvel.fileManager:") + address;
    QDBusConnection connection = address.isEmpty()
                                     ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                     : QDBusConnection::connectToBus(address, name);
    // A failed connection would otherwise be handed out again under its name; the next call retries.
    if (!connection.isConnected()) QDBusConnection::disconnectFromBus(name);
    return connection;
}

}  // namespace

void showItems(const std::filesystem::path& file, QObject* context, std::function<void(bool shown)> done,
               const std::string& busAddress) {
    QUORVEL_ASSERT_MAIN_THREAD();
    QDBusConnection connection = connectionFor(busAddress);
    if (!connection.isConnected()) {
        // Answered at the next turn of the event loop, as a reply would be.
        QTimer::singleShot(0, context, [done = std::move(done)] { done(false); });
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromUtf8(service), QString::fromUtf8(objectPath),
                                       QString::fromUtf8(interface), QStringLiteral("ShowItems"));
    const QString uri =
        QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    // The second argument is the startup notification id, which we do not have.
    call << QStringList{uri} << QString();
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, replyTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         done(!finished->isError());
                     });
}

}  // namespace quorvel::FileManagerReveal

/*
 * Keeps one flag in step with the desktop's animation setting over a D-Bus connection of its own.
 * The constructor subscribes to changes before it sends the asynchronous read, so that a change
 * between the two is not missed. Both routes end in take, which inverts the value and signals only
 * when the flag really changes.
 */
#include "platform/desktop/DesktopMotion.hpp"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QUuid>

#include "platform/async/MainThread.hpp"

namespace quorvel {
namespace {

// The portal is started on demand by the bus; its first answer may take a moment.
constexpr int replyTimeoutMs = 10000;

// Qt keeps connections by name. The caller's name is unique to its object, so closing the
// connection later affects no other user of the bus.
QDBusConnection busConnection(const std::string& busAddress, const QString& name) {
    QString address = QString::fromStdString(busAddress);
    if (address.isEmpty()) address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                             : QDBusConnection::connectToBus(address, name);
}

// Read answers a variant inside a variant, ReadOne and SettingChanged a variant.
QVariant unwrapped(QVariant value) {
    // The exact type is compared as well, so the loop stops at the first value that is not itself
    // a D-Bus variant.
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

}  // namespace

// connectionName_ must be declared before connection_, since members are initialised in
// declaration order and the second uses the first.
DesktopMotion::DesktopMotion(const std::string& busAddress, QObject* parent)
    : QObject(parent),
      connectionName_(QStringLiteral("quorvel.desktopMotion.") + QUuid::createUuid().toString(QUuid::Id128)),
      connection_(busConnection(busAddress, connectionName_)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!connection_.isConnected()) return;
    // The slot takes the whole message, so it has to check the arguments itself.
    connection_.connect(QString::fromUtf8(service), QString::fromUtf8(objectPath),
                        QString::fromUtf8(interface), QStringLiteral("SettingChanged"), this,
                        SLOT(settingChanged(QDBusMessage)));
    read(QStringLiteral("ReadOne"));
}

// connection_ is only a handle; Qt holds the connection under its name until it is closed here.
DesktopMotion::~DesktopMotion() { QDBusConnection::disconnectFromBus(connectionName_); }

void DesktopMotion::read(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromUtf8(service), QString::fromUtf8(objectPath), QString::fromUtf8(interface), method);
    call << QString::fromUtf8(settingNamespace) << QString::fromUtf8(settingKey);
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, replyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* finished) { readFinished(*finished, method); });
}

void DesktopMotion::readFinished(QDBusPendingCallWatcher& call, const QString& method) {
    call.deleteLater();
    const QDBusMessage reply = call.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // Portals before version 2 know only Read.
        if (method == QLatin1String("ReadOne") &&
            reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod))
            read(QStringLiteral("Read"));
        // No portal, or a desktop without the setting: motion stays as it is.
        return;
    }
    if (changeSeen_ || reply.arguments().isEmpty()) return;
    take(reply.arguments().front());
}

void DesktopMotion::settingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The signal covers other settings too. The count is tested first because the indexing after
    // it relies on three arguments.
    if (arguments.size() != 3 || arguments[0].toString() != QLatin1String(settingNamespace) ||
        arguments[1].toString() != QLatin1String(settingKey))
        return;
    changeSeen_ = true;
    take(arguments[2]);
}

void DesktopMotion::take(const QVariant& value) {
    const QVariant setting = unwrapped(value);
    // Another type is ignored, not converted: toBool would make a flag out of a number or a text.
    if (setting.metaType() != QMetaType::fromType<bool>()) return;
    const bool reduce = !setting.toBool();
    if (reduce == reduceMotion_) return;
    // Stored before the signal, so a slot that calls reduceMotion() sees the new value.
    reduceMotion_ = reduce;
    emit reduceMotionChanged(reduce);
}

}  // namespace quorvel

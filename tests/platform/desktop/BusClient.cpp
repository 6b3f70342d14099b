#include "tests/platform/desktop/BusClient.hpp"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <atomic>
#include <chrono>

#include "platform/async/MainThread.hpp"

namespace quorvel::testing {

namespace {

const QString service = QStringLiteral("org.mpris.MediaPlayer2.quorvel");
const QString path = QStringLiteral("/org/mpris/MediaPlayer2");

QString nextName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("test-client-%1").arg(++counter);
}

QVariant unwrap(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::MapType) return qdbus_cast<QVariantMap>(argument);
    }
    return value;
}

}  // namespace

BusClient::BusClient(const std::string& address)
    : name_(nextName()), connection_(QDBusConnection::connectToBus(QString::fromStdString(address), name_)) {
    connection_.connect(service, path, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                        SLOT(propertiesChanged(QDBusMessage)));
    connection_.connect(service, path, "org.mpris.MediaPlayer2.Player", "Seeked", this,
                        SLOT(seeked(qlonglong)));
}

BusClient::~BusClient() { QDBusConnection::disconnectFromBus(name_); }

QDBusMessage BusClient::wait(const QDBusMessage& message) {
    QDBusPendingCall pending = connection_.asyncCall(message, 5000);
    async::runEventLoopUntil([&] { return pending.isFinished(); }, std::chrono::seconds(10));
    return pending.reply();
}

bool BusClient::hasOwner(const QString& name) {
    const QDBusMessage reply =
        wait(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner")
             << name);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

QDBusMessage BusClient::call(const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return wait(message);
}

QVariant BusClient::property(const QString& interface, const QString& name) {
    const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Get", {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return unwrap(reply.arguments().value(0).value<QDBusVariant>().variant());
}

QDBusMessage BusClient::setProperty(const QString& interface, const QString& name, const QVariant& value) {
    return call("org.freedesktop.DBus.Properties", "Set",
                {interface, name, QVariant::fromValue(QDBusVariant(value))});
}

void BusClient::propertiesChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    Change change{arguments.value(0).toString(), {}};
    const QVariantMap raw = qdbus_cast<QVariantMap>(arguments.value(1).value<QDBusArgument>());
    for (auto it = raw.begin(); it != raw.end(); ++it) change.properties.insert(it.key(), unwrap(it.value()));
    changes.push_back(std::move(change));
}

void BusClient::seeked(qlonglong position) { seeks.push_back(position); }

}  // namespace quorvel::testing

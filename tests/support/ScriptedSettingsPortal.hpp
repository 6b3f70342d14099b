#pragma once

// A stand-in for the desktop's settings portal on a test bus: it owns
// "org.freedesktop.portal.Desktop", answers Read and ReadOne of org.freedesktop.portal.Settings
// from the values the test sets, and signals SettingChanged when the test changes one. As an older
// portal it can know only Read. Header-only; needs Qt DBus.
//
//   ScriptedSettingsPortal portal(bus.address());
//   portal.set("org.gnome.desktop.interface", "enable-animations", false);

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QPair>
#include <QVariant>
#include <string>

namespace quorvel::testing {

class ScriptedSettingsPortal : public QDBusVirtualObject {
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

    // `knowsReadOne` false plays a portal before version 2.
    explicit ScriptedSettingsPortal(const std::string& address, bool knowsReadOne = true)
        : name_(QStringLiteral("quorvel.test.portal:") + QString::fromStdString(address)),
          connection_(QDBusConnection::connectToBus(QString::fromStdString(address), name_)),
          knowsReadOne_(knowsReadOne) {
        registered_ = connection_.isConnected() &&
                      connection_.registerVirtualObject(QString::fromLatin1(path), this) &&
                      connection_.registerService(QString::fromLatin1(service));
    }

    ~ScriptedSettingsPortal() override {
        if (connection_.isConnected()) {
            connection_.unregisterService(QString::fromLatin1(service));
            connection_.unregisterObject(QString::fromLatin1(path));
        }
        QDBusConnection::disconnectFromBus(name_);
    }

    ScriptedSettingsPortal(const ScriptedSettingsPortal&) = delete;
    ScriptedSettingsPortal& operator=(const ScriptedSettingsPortal&) = delete;

    bool registered() const { return registered_; }

    // Sets a value; a portal that is up tells its listeners.
    void set(const QString& group, const QString& key, const QVariant& value) {
        values_[{group, key}] = value;
        QDBusMessage signal = QDBusMessage::createSignal(
            QString::fromLatin1(path), QString::fromLatin1(interface), QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        connection_.send(signal);
    }

    // Sets a value as it stood before anyone asked, without a signal.
    void preset(const QString& group, const QString& key, const QVariant& value) {
        values_[{group, key}] = value;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(interface)) return false;
        const bool readOne = message.member() == QLatin1String("ReadOne");
        if (!(readOne && knowsReadOne_) && message.member() != QLatin1String("Read")) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        ++reads;
        const QVariantList arguments = message.arguments();
        if (message.signature() != QLatin1String("ss")) {
            connection.send(
                message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("s, s expected")));
            return true;
        }
        const auto found = values_.constFind({arguments[0].toString(), arguments[1].toString()});
        if (found == values_.constEnd()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("Requested setting not found")));
            return true;
        }
        const QVariant value = QVariant::fromValue(QDBusVariant(*found));
        // Read wraps the value in one more variant.
        connection.send(message.createReply(readOne ? value : QVariant::fromValue(QDBusVariant(value))));
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

    int reads = 0;

private:
    QString name_;
    QDBusConnection connection_;
    bool knowsReadOne_;
    bool registered_ = false;
    QMap<QPair<QString, QString>, QVariant> values_;
};

}  // namespace quorvel::testing

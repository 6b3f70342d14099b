#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <stdexcept>

namespace quorvel::testing {

// A private message bus for one test: its own dbus-daemon in a temporary folder, stopped (by its
// process id) when the object goes. Connections made with connect() are closed first.
class PackageKitPrivateBus {
public:
    PackageKitPrivateBus() {
        if (!folder_.isValid()) throw std::runtime_error("no temporary folder for the bus");
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                              QStringLiteral("--address=unix:dir=") + folder_.path()});
        daemon_.start(QIODevice::ReadOnly);
        if (!daemon_.waitForStarted(10'000)) throw std::runtime_error("dbus-daemon did not start");
        while (!daemon_.canReadLine()) {
            if (!daemon_.waitForReadyRead(10'000)) throw std::runtime_error("dbus-daemon printed no address");
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }

    ~PackageKitPrivateBus() {
        for (int i = 0; i < connections_; ++i) QDBusConnection::disconnectFromBus(connectionName(i));
        daemon_.kill();
        daemon_.waitForFinished(5'000);
    }

    PackageKitPrivateBus(const PackageKitPrivateBus&) = delete;
    PackageKitPrivateBus& operator=(const PackageKitPrivateBus&) = delete;

    const QString& address() const { return address_; }

    // A new connection of its own to the bus.
    QDBusConnection connect() {
        auto connection = QDBusConnection::connectToBus(address_, connectionName(connections_++));
        if (!connection.isConnected()) throw std::runtime_error("cannot connect to the private bus");
        return connection;
    }

private:
    QString connectionName(int index) const {
        return address_ + QStringLiteral("#") + QString::number(index);
    }

    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    int connections_ = 0;
};

}  // namespace quorvel::testing

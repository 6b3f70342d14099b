#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <string>
#include <vector>

namespace quorvel::testing {

// A D-Bus client of the media-player service on its own connection to the bus. Calls wait on the
// event loop, so a service in the same process answers them.
class BusClient : public QObject {
    Q_OBJECT
public:
    struct Change {
        QString interface;
        QVariantMap properties;
    };

    explicit BusClient(const std::string& address);
    ~BusClient() override;

    bool connected() const { return connection_.isConnected(); }
    // Whether a name is owned on the bus.
    bool hasOwner(const QString& name);

    // Calls a method of the service's object and returns the reply (an error reply on failure).
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {});
    // Reads a property; Metadata comes back as a map.
    QVariant property(const QString& interface, const QString& name);
    // Writes a property; the reply (an error reply on failure).
    QDBusMessage setProperty(const QString& interface, const QString& name, const QVariant& value);

    std::vector<Change> changes;
    std::vector<qlonglong> seeks;

private slots:
    void propertiesChanged(const QDBusMessage& message);
    void seeked(qlonglong position);

private:
    QDBusMessage wait(const QDBusMessage& message);

    QString name_;
    QDBusConnection connection_;
};

}  // namespace quorvel::testing

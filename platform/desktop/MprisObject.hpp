#pragma once

#include <QDBusVirtualObject>
#include <QString>
#include <vector>

class QDBusConnection;
class QDBusMessage;

namespace quorvel {

class MprisService;

// The object at the service's path as the desktop calls it: the methods, properties and signals of
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player, and their description for
// introspection. It answers org.freedesktop.DBus.Properties itself, so that a property written with
// a D-Bus type other than its own is refused as it arrives instead of being converted on the way
// to a setter; Qt answers Introspectable (with introspect()) and Peer.
//
// Main thread: Qt delivers the calls on the thread the object lives on.
class MprisObject : public QDBusVirtualObject {
    Q_OBJECT

public:
    explicit MprisObject(MprisService& service);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    struct Property;
    struct Method;
    // What the object offers, in the order introspection lists it.
    static const std::vector<Property>& properties();
    static const std::vector<Method>& methods();
    static const Property* findProperty(const QString& interface, const QString& name);
    static const Method* findMethod(const QString& interface, const QString& name);

    QDBusMessage call(const Method& method, const QDBusMessage& message);
    QDBusMessage getProperty(const QDBusMessage& message) const;
    QDBusMessage getAllProperties(const QDBusMessage& message) const;
    QDBusMessage setProperty(const QDBusMessage& message);

    MprisService& service_;
};

}  // namespace quorvel

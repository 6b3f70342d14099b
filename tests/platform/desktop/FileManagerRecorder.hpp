/*
 * Plays a file manager on a bus from inside the test process. The constructor opens its own
 * connection, registers a virtual object and only then takes the service name. QtDBus hands
 * messages for that path to handleMessage, which stores each well-formed ShowItems call and sends
 * the reply itself, so the event loop has to run before anything shows up in `calls`.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <string>
#include <vector>

namespace quorvel::testing {

// A stand-in for the desktop's file manager on a test bus: it owns "org.freedesktop.FileManager1",
// answers ShowItems and records what it was asked. Header-only, so the widget tests use it too.
class FileManagerRecorder : public QDBusVirtualObject {
public:
    struct Call {
        QStringList uris;
        QString startupId;
    };

    // The address is part of the connection name because QtDBus keeps connections by name:
    // recorders on different buses must not be given the same one.
    explicit FileManagerRecorder(const std::string& address)
        : name_(QStringLiteral("quorvel.test.fileManager:") + QString::fromStdString(address)),
          connection_(QDBusConnection::connectToBus(QString::fromStdString(address), name_)) {
        // The object goes first, so whoever sees the name owned can already call it. The chain
        // stops at the first failure.
        registered_ =
            connection_.isConnected() &&
            connection_.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), this) &&
            connection_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }

    ~FileManagerRecorder() override {
        if (connection_.isConnected()) {
            connection_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
            connection_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        }
        QDBusConnection::disconnectFromBus(name_);
    }

    FileManagerRecorder(const FileManagerRecorder&) = delete;
    FileManagerRecorder& operator=(const FileManagerRecorder&) = delete;

    bool registered() const { return registered_; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False leaves the message to QtDBus, which answers it with an error.
        if (message.interface() != QStringLiteral("org.freedesktop.FileManager1") ||
            message.member() != QStringLiteral("ShowItems"))
            return false;
        const QList<QVariant> arguments = message.arguments();
        // The signature is checked as well as the count, since QVariant would quietly convert
        // other types.
        if (arguments.size() != 2 || message.signature() != QStringLiteral("ass")) {
            connection.send(
                message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("as, s expected")));
            return true;
        }
        calls.push_back(Call{arguments[0].toStringList(), arguments[1].toString()});
        connection.send(message.createReply());
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

    std::vector<Call> calls;

private:
    // Must stay declared before connection_, whose initializer reads it.
    QString name_;
    QDBusConnection connection_;
    bool registered_ = false;
};

}  // namespace quorvel::testing

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>

#include "platform/desktop/PackageKitTransaction.hpp"
#include "platform/desktop/PackageKitTypes.hpp"

namespace quorvel::PackageKit {

// The desktop's package service on a bus (the system bus in the product; tests give a private one).
// Main thread. Runs each step in a transaction of its own; destroying the client cancels the
// transactions still running and reports nothing more.
class Client : public QObject {
    Q_OBJECT

public:
    explicit Client(QDBusConnection bus, QObject* parent = nullptr);

    const QDBusConnection& bus() const { return bus_; }

    // Runs `request`; `done` runs once with its outcome on the main thread.
    void run(Request request, Transaction::Done done);

    // Whether the service runs on the bus or the bus can start it; asks the bus only, so the
    // service is not started. Any failure to ask counts as absent.
    void queryAvailability(std::function<void(bool)> done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    QDBusConnection bus_;
};

// The steps the updater takes.
Request refreshCache(std::chrono::milliseconds timeout);
Request getUpdates(std::chrono::milliseconds timeout);
// Fetches the packages without installing them (only from trusted sources).
Request downloadPackages(const QStringList& packageIds, std::chrono::milliseconds timeout);
// Installs the updates (only from trusted sources).
Request updatePackages(const QStringList& packageIds, std::chrono::milliseconds timeout);

}  // namespace quorvel::PackageKit

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "platform/desktop/PackageKitTypes.hpp"

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace quorvel::PackageKit {

// One PackageKit transaction on the main thread: CreateTransaction, then SetHints and the
// request's method on the new object, then the Package, ErrorCode and Finished signals until it
// finishes. Every call is asynchronous. The whole transaction is bounded by the request's timeout:
// when it passes, the transaction is cancelled on the service and reported as timed out. `done`
// runs exactly once, on the main thread, unless the object is destroyed first (then the service
// is asked to cancel the transaction and nothing is reported).
class Transaction : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(Outcome)>;

    Transaction(QDBusConnection bus, Request request, Done done, QObject* parent = nullptr);
    ~Transaction() override;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Main thread, once.
    void start();
    bool isFinished() const { return finished_; }
    // The transaction's object path once created, else empty.
    const QString& objectPath() const { return objectPath_; }

private slots:
    void onPackage(const QDBusMessage& message);
    void onErrorCode(const QDBusMessage& message);
    void onFinished(const QDBusMessage& message);
    void onDestroy(const QDBusMessage& message);

private:
    void created(QDBusPendingCallWatcher* watcher);
    // Calls `method` on the transaction object; `next` runs after a successful reply.
    void callTransaction(const QString& method, const QVariantList& arguments, std::function<void()> next);
    void watchSignals(bool watch);
    bool fromService(const QDBusMessage& message) const;
    void timedOut();
    void finish(std::optional<Failure> failure);
    void cancelOnService();

    QDBusConnection bus_;
    Request request_;
    Done done_;
    QTimer deadline_;
    QString objectPath_;
    // The unique bus name that created the transaction; its signals are the only ones accepted.
    QString owner_;
    std::vector<Package> packages_;
    std::optional<Failure> reported_;
    bool started_ = false;
    bool watching_ = false;
    bool finished_ = false;
};

}  // namespace quorvel::PackageKit

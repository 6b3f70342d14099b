/*
 * Runs PackageKit steps over D-Bus and finds out whether the service can be reached. Each step
 * becomes a Transaction child of the client, which reports once and is then released. The
 * functions at the end only build Request values for that path. The availability check bypasses
 * transactions and questions the bus daemon with up to two calls, the second depending on the
 * first.
 */
#include "platform/desktop/PackageKitClient.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <memory>
#include <utility>

#include "platform/async/MainThread.hpp"

namespace quorvel::PackageKit {

namespace {

constexpr const char* busService = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr const char* busInterface = "org.freedesktop.DBus";

// A user who asked for the step may be asked by the system to authorise it.
const QStringList interactiveHints{QStringLiteral("interactive=true")};

}  // namespace

Client::Client(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

void Client::run(Request request, Transaction::Done done) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // The transaction reports once; it is released after its report has been handled.
    auto holder = std::make_shared<QPointer<Transaction>>();
    auto* transaction = new Transaction(
        bus_, std::move(request),
        [holder, done = std::move(done)](Outcome outcome) {
            // The report arrives from inside the transaction's own finish(), so deletion is left
            // to the event loop. The QPointer reads null if the object is already gone.
            if (*holder) (*holder)->deleteLater();
            if (done) done(std::move(outcome));
        },
        this);
    *holder = transaction;
    // Starting comes last, so the holder is filled before a report can read it.
    transaction->start();
}

// The timeout bounds each call, not the pair: with the default 10 s, two slow answers can take
// nearly 20 s. The watchers are children of the client, so destroying it drops the question
// without calling `done`.
void Client::queryAvailability(std::function<void(bool)> done, std::chrono::milliseconds timeout) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto ask = [this, timeout](const char* method, const QVariantList& arguments,
                               std::function<void(const QDBusMessage&)> answered,
                               std::function<void()> failed) {
        auto call =
            QDBusMessage::createMethodCall(busService, busPath, busInterface, QString::fromLatin1(method));
        call.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, int(timeout.count())), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [answered = std::move(answered), failed = std::move(failed)](QDBusPendingCallWatcher* self) {
                    self->deleteLater();
                    if (self->isError()) return failed();
                    answered(self->reply());
                });
    };
    auto report = [shared](bool available) {
        // Emptying the shared function before calling it keeps `done` to one run across all copies
        // of `report`.
        if (auto done = std::exchange(*shared, {})) done(available);
    };
    ask(
        "NameHasOwner", {QString::fromLatin1(service)},
        [ask, report](const QDBusMessage& reply) {
            // No current owner, or an empty reply, is not yet a "no": the bus may still be able to
            // start the service.
            if (!reply.arguments().isEmpty() && reply.arguments()[0].toBool()) return report(true);
            ask(
                "ListActivatableNames", {},
                [report](const QDBusMessage& names) {
                    report(!names.arguments().isEmpty() &&
                           names.arguments()[0].toStringList().contains(QString::fromLatin1(service)));
                },
                [report] { report(false); });
        },
        [report] { report(false); });
}

Request refreshCache(std::chrono::milliseconds timeout) {
    return Request{QStringLiteral("RefreshCache"), {QVariant(false)}, {}, timeout};
}

Request getUpdates(std::chrono::milliseconds timeout) {
    // The filter is 1 << 1 = 2. It is stored as qulonglong because Qt D-Bus marshals that type as
    // an unsigned 64-bit value, while uint64_t may be unsigned long.
    return Request{
        QStringLiteral("GetUpdates"), {QVariant::fromValue<qulonglong>(Filter::none)}, {}, timeout};
}

Request downloadPackages(const QStringList& packageIds, std::chrono::milliseconds timeout) {
    // The flags are 2 | 8 = 10. The onlyDownload bit is all that separates this request from
    // updatePackages, which calls the same method.
    const qulonglong flags = TransactionFlag::onlyTrusted | TransactionFlag::onlyDownload;
    return Request{QStringLiteral("UpdatePackages"),
                   {QVariant::fromValue(flags), QVariant(packageIds)},
                   interactiveHints,
                   timeout};
}

Request updatePackages(const QStringList& packageIds, std::chrono::milliseconds timeout) {
    const qulonglong flags = TransactionFlag::onlyTrusted;
    return Request{QStringLiteral("UpdatePackages"),
                   {QVariant::fromValue(flags), QVariant(packageIds)},
                   interactiveHints,
                   timeout};
}

}  // namespace quorvel::PackageKit

/*
 * Drives one PackageKit transaction as a chain of asynchronous replies and signals. start() asks
 * for a transaction object, created() subscribes to its signals and sends the optional hints and
 * then the request, and the signal slots collect packages and the first error. Finished, Destroy,
 * a failed call and the deadline all end in finish(), which delivers the outcome. The finished_
 * flag makes whatever arrives later harmless.
 */
#include "platform/desktop/PackageKitTransaction.hpp"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <algorithm>
#include <utility>

#include "platform/async/MainThread.hpp"

namespace quorvel::PackageKit {

namespace {

// The same list serves connecting and disconnecting. A name added here needs its own branch in
// slotFor, or its signal lands in onDestroy.
constexpr const char* signalNames[] = {"Package", "ErrorCode", "Finished", "Destroy"};

const char* slotFor(const QString& signal) {
    if (signal == QStringLiteral("Package")) return SLOT(onPackage(QDBusMessage));
    if (signal == QStringLiteral("ErrorCode")) return SLOT(onErrorCode(QDBusMessage));
    if (signal == QStringLiteral("Finished")) return SLOT(onFinished(QDBusMessage));
    return SLOT(onDestroy(QDBusMessage));
}

Failure busFailure(const QDBusError& error) {
    return Failure{Failure::Kind::bus, 0, error.name() + QStringLiteral(": ") + error.message()};
}

// A call's own D-Bus timeout: a little past the transaction's bound, so that the bound reports
// a silent service as timed out and cancels the transaction.
int callTimeoutMs(const QTimer& deadline) { return std::max(0, deadline.remainingTime()) + 1000; }

}  // namespace

Transaction::Transaction(QDBusConnection bus, Request request, Done done, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), request_(std::move(request)), done_(std::move(done)) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &Transaction::timedOut);
}

// An unfinished transaction is cancelled on the service, but `done` is not called.
Transaction::~Transaction() {
    if (started_ && !finished_) cancelOnService();
    watchSignals(false);
}

void Transaction::start() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (started_) return;
    started_ = true;
    // The clock starts before CreateTransaction, so creation and hints use up the same bound. With
    // a timeout of 60,000 ms the first call gets about 61,000 ms.
    deadline_.start(request_.timeout);
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CreateTransaction"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs(deadline_)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &Transaction::created);
}

void Transaction::created(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    if (finished_) return;
    QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) return finish(busFailure(reply.error()));
    objectPath_ = reply.value().path();
    // This is the unique name of the connection that replied. Signals carry the unique name too,
    // so comparing them with the well-known name would not match.
    owner_ = reply.reply().service();
    // Signals are watched before the method runs, so none of its signals can be missed.
    watchSignals(true);
    // Nothing follows a successful reply to the request's method, since the result comes with the
    // Finished signal.
    auto runRequest = [this] { callTransaction(request_.method, request_.arguments, [] {}); };
    if (request_.hints.isEmpty()) return runRequest();
    // The request waits for the reply to SetHints, and an error there ends the transaction before
    // the request is sent.
    callTransaction(QStringLiteral("SetHints"), {request_.hints}, runRequest);
}

void Transaction::callTransaction(const QString& method, const QVariantList& arguments,
                                  std::function<void()> next) {
    auto call = QDBusMessage::createMethodCall(service, objectPath_, transactionInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs(deadline_)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, next = std::move(next)](QDBusPendingCallWatcher* self) {
                self->deleteLater();
                // A reply can come after Finished or the timeout; it must neither start the next
                // call nor replace the outcome.
                if (finished_) return;
                const QDBusPendingReply<> reply = *self;
                if (reply.isError()) return finish(busFailure(reply.error()));
                next();
            });
}

void Transaction::watchSignals(bool watch) {
    // Repeated calls do nothing, so finish() and the destructor can both unsubscribe. Without an
    // object path there is nothing to watch.
    if (watching_ == watch || objectPath_.isEmpty()) return;
    watching_ = watch;
    // The sender is checked per message instead of in the match rule: matching on the well-known
    // name would make Qt look its owner up with a blocking call.
    for (const char* name : signalNames) {
        const QString signal = QString::fromLatin1(name);
        if (watch)
            bus_.connect(QString(), objectPath_, transactionInterface, signal, this, slotFor(signal));
        else
            bus_.disconnect(QString(), objectPath_, transactionInterface, signal, this, slotFor(signal));
    }
}

bool Transaction::fromService(const QDBusMessage& message) const {
    return !finished_ && (owner_.isEmpty() || message.service() == owner_);
}

void Transaction::onPackage(const QDBusMessage& message) {
    if (!fromService(message)) return;
    const auto arguments = message.arguments();
    if (arguments.size() < 3) return;
    packages_.push_back(Package{arguments[0].toUInt(), arguments[1].toString(), arguments[2].toString()});
}

void Transaction::onErrorCode(const QDBusMessage& message) {
    if (!fromService(message)) return;
    const auto arguments = message.arguments();
    if (reported_ || arguments.size() < 2) return;  // the first error is the cause
    // The error is only kept here; the transaction goes on until Finished or Destroy delivers it.
    reported_ = Failure{Failure::Kind::errorCode, arguments[0].toUInt(), arguments[1].toString()};
}

void Transaction::onFinished(const QDBusMessage& message) {
    if (!fromService(message)) return;
    const auto arguments = message.arguments();
    const std::uint32_t exit = arguments.isEmpty() ? 0 : arguments[0].toUInt();
    // A reported error outranks the exit value, even success. Without one, exit 3 becomes
    // Kind::exit with code 3, and a signal without arguments counts as exit 0, also a failure.
    if (reported_) return finish(reported_);
    if (exit == Exit::success) return finish(std::nullopt);
    finish(Failure{Failure::Kind::exit, exit, {}});
}

void Transaction::onDestroy(const QDBusMessage& message) {
    // The service dropped the transaction without finishing it.
    if (!fromService(message)) return;
    // A Destroy that follows Finished never gets here, because fromService rejects messages once
    // finished_ is set.
    finish(reported_ ? reported_ : Failure{Failure::Kind::exit, 0, QStringLiteral("transaction destroyed")});
}

void Transaction::timedOut() {
    if (finished_) return;
    // Cancelling comes before finish(), whose callback may destroy this object.
    cancelOnService();
    finish(Failure{Failure::Kind::timeout, 0, {}});
}

void Transaction::cancelOnService() {
    if (objectPath_.isEmpty()) return;
    // Nobody waits for the answer: the failure is already reported, and a service that does not
    // cancel ends the transaction on its own.
    bus_.send(
        QDBusMessage::createMethodCall(service, objectPath_, transactionInterface, QStringLiteral("Cancel")));
}

void Transaction::finish(std::optional<Failure> failure) {
    if (finished_) return;
    finished_ = true;
    deadline_.stop();
    watchSignals(false);
    // Packages gathered before a failure are delivered along with it.
    Outcome outcome{std::move(packages_), std::move(failure)};
    // The callback is moved to a local first, so it outlives the transaction if it destroys it. No
    // member may be touched after this call.
    if (auto done = std::exchange(done_, {})) done(std::move(outcome));
}

}  // namespace quorvel::PackageKit

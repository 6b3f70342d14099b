/*
 * Plays the PackageKit daemon over D-Bus for a test. One virtual object receives the calls to the
 * root path and to the transaction paths below it, and records each before deciding how to answer.
 * CreateTransaction hands out a new path; a later method call on that path picks a scripted step,
 * gets its reply, and then sees the step's signals. A step that does not finish parks its path in
 * a list, from which Cancel takes it to end the transaction.
 */
#include "PackageKitScriptedService.hpp"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <algorithm>
#include <stdexcept>

namespace quorvel::testing {

PackageKitScriptedService::PackageKitScriptedService(QDBusConnection connection)
    : connection_(std::move(connection)) {
    // SubPath routes calls for paths below the root here as well, so new transactions need no
    // registration of their own. The object is registered before the name, so a client that sees
    // the name appear already finds something behind it.
    if (!connection_.registerVirtualObject(PackageKit::path, this, QDBusConnection::SubPath))
        throw std::runtime_error("cannot register the scripted PackageKit object");
    if (!connection_.registerService(PackageKit::service))
        throw std::runtime_error("cannot own the PackageKit name on the private bus");
}

PackageKitScriptedService::~PackageKitScriptedService() {
    connection_.unregisterService(PackageKit::service);
    connection_.unregisterObject(PackageKit::path, QDBusConnection::UnregisterTree);
}

std::vector<PackageKitScriptedService::Call> PackageKitScriptedService::callsOf(const QString& method) const {
    std::vector<Call> found;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(found),
                 [&](const Call& call) { return call.method == method; });
    return found;
}

QStringList PackageKitScriptedService::roles() const {
    QStringList names;
    // CreateTransaction drops out through the path test, since it is called on the root object and
    // not on a transaction.
    for (const auto& call : calls_)
        if (call.path != PackageKit::path && call.method != QStringLiteral("SetHints") &&
            call.method != QStringLiteral("Cancel"))
            names.append(call.method);
    return names;
}

QString PackageKitScriptedService::introspect(const QString&) const { return {}; }

void PackageKitScriptedService::sendSignal(const QString& path, const QString& name,
                                           const QVariantList& arguments) {
    auto signal = QDBusMessage::createSignal(path, PackageKit::transactionInterface, name);
    signal.setArguments(arguments);
    connection_.send(signal);
}

bool PackageKitScriptedService::handleMessage(const QDBusMessage& message,
                                              const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    // Recorded before any branch, so calls that are refused, failed or left unanswered show up in
    // the records too.
    calls_.push_back(Call{message.path(), message.member(), message.arguments()});
    const QString& path = message.path();

    if (path == PackageKit::path) {
        if (message.member() != QStringLiteral("CreateTransaction")) return false;
        if (!answersCreate) return true;  // left unanswered on purpose
        // The counter is raised first, so the first transaction ends in /1 and paths do not repeat
        // within one service object.
        const QString transaction =
            QStringLiteral("/org/freedesktop/PackageKit/Transactions/") + QString::number(++created_);
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(transaction))));
        return true;
    }

    if (message.member() == QStringLiteral("SetHints")) {
        connection.send(message.createReply());
        return true;
    }
    if (message.member() == QStringLiteral("Cancel")) {
        connection.send(message.createReply());
        // Only a path still hanging gets the closing signals. It is erased first, so a second
        // Cancel, or one sent after the transaction finished, gets a plain reply and nothing more.
        if (auto it = std::find(hanging_.begin(), hanging_.end(), path); it != hanging_.end()) {
            hanging_.erase(it);
            sendSignal(path, QStringLiteral("ErrorCode"),
                       {transactionCancelledCode, QStringLiteral("cancelled")});
            sendSignal(path, QStringLiteral("Finished"), {PackageKit::Exit::cancelled, 0u});
            sendSignal(path, QStringLiteral("Destroy"), {});
        }
        return true;
    }

    Step script;
    // A used-up queue stays in the map but is empty, so it falls through to the lasting step. With
    // two queued steps and one lasting step, the third call and later ones get the lasting step.
    // With neither, the default Step reports success with no packages.
    if (auto queued = nextSteps.find(message.member());
        queued != nextSteps.end() && !queued->second.empty()) {
        script = queued->second.front();
        queued->second.pop_front();
    } else if (auto step = steps.find(message.member()); step != steps.end()) {
        script = step->second;
    }
    if (!script.replyError.isEmpty()) {
        connection.send(message.createErrorReply(script.replyError, QStringLiteral("refused by the script")));
        return true;
    }
    // The reply goes out before the signals, so the caller learns that its call was accepted
    // before the transaction reports anything.
    connection.send(message.createReply());
    runStep(path, script);
    return true;
}

void PackageKitScriptedService::runStep(const QString& path, const Step& step) {
    for (const auto& package : step.packages)
        sendSignal(path, QStringLiteral("Package"), {package.info, package.id, package.summary});
    // Packages have been sent by now, but the step's error code and exit value are not used: the
    // transaction stays open until Cancel closes it with its own.
    if (!step.finishes) {
        hanging_.push_back(path);
        return;
    }
    // The error precedes Finished, so a client already knows the reason when it learns the exit
    // value. Destroy comes last, as nothing more is sent for this path afterwards.
    if (step.errorCode)
        sendSignal(path, QStringLiteral("ErrorCode"), {step.errorCode->first, step.errorCode->second});
    sendSignal(path, QStringLiteral("Finished"), {step.exit, 10u});
    sendSignal(path, QStringLiteral("Destroy"), {});
}

}  // namespace quorvel::testing

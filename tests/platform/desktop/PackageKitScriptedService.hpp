#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/desktop/PackageKitTypes.hpp"

namespace quorvel::testing {

// A PackageKit service played by the test on a bus connection of its own: it owns the name
// org.freedesktop.PackageKit, creates transaction objects, records every call, and answers each
// transaction method as its script says.
class PackageKitScriptedService : public QDBusVirtualObject {
    Q_OBJECT

public:
    // What one transaction method does. A method without a step succeeds with nothing.
    struct Step {
        std::vector<PackageKit::Package> packages;  // sent as Package signals
        std::optional<std::pair<std::uint32_t, QString>> errorCode;
        std::uint32_t exit = PackageKit::Exit::success;
        bool finishes = true;  // false: the transaction never finishes (until cancelled)
        QString replyError;    // a D-Bus error name: the call itself fails
    };
    struct Call {
        QString path;
        QString method;
        QVariantList arguments;
    };

    static constexpr std::uint32_t transactionCancelledCode = 17;

    explicit PackageKitScriptedService(QDBusConnection connection);
    ~PackageKitScriptedService() override;

    std::map<QString, Step> steps;
    // Steps used once each, in order, before `steps` is consulted.
    std::map<QString, std::deque<Step>> nextSteps;
    // False: CreateTransaction is never answered.
    bool answersCreate = true;

    const std::vector<Call>& calls() const { return calls_; }
    // The calls of one method, in order.
    std::vector<Call> callsOf(const QString& method) const;
    // The transaction methods called, in order (SetHints and Cancel left out).
    QStringList roles() const;

    // Sends a signal of the transaction interface on `path` from this service.
    void sendSignal(const QString& path, const QString& name, const QVariantList& arguments);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void runStep(const QString& path, const Step& step);

    QDBusConnection connection_;
    std::vector<Call> calls_;
    std::vector<QString> hanging_;
    int created_ = 0;
};

}  // namespace quorvel::testing

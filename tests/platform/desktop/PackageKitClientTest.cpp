/*
 * Runs the PackageKit client against a scripted service on a private bus. A test sets in `steps`
 * how the service reacts to a method, starts a request that carries its own time limit, and pumps
 * the event loop until the outcome arrives. Client and service have separate connections, so what
 * the client really sent is read from the calls the service recorded.
 */
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

#include "PackageKitPrivateBus.hpp"
#include "PackageKitScriptedService.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/desktop/PackageKitClient.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::PackageKitPrivateBus;
using testing::PackageKitScriptedService;
using Kind = PackageKit::Failure::Kind;

// A package id has four fields separated by semicolons: name, version, architecture and origin.
// name() and version() are expected to read the first two, here "quorvel" and "0.2.0".
const PackageKit::Package newerQuorvel{5, QStringLiteral("quorvel;0.2.0;amd64;local"),
                                       QStringLiteral("Quorvel")};
const PackageKit::Package otherUpdate{5, QStringLiteral("libfoo1;2.1-1;amd64;debian"), QStringLiteral("Foo")};

class PackageKitClientTest : public ::testing::Test {
protected:
    // Declared first because the service and the client both connect to it, and destroyed after
    // them.
    PackageKitPrivateBus bus;
    std::unique_ptr<PackageKitScriptedService> service =
        std::make_unique<PackageKitScriptedService>(bus.connect());
    std::unique_ptr<PackageKit::Client> client = std::make_unique<PackageKit::Client>(bus.connect());

    // Runs one request to its outcome, pumping the event loop meanwhile.
    std::optional<PackageKit::Outcome> run(PackageKit::Request request,
                                           std::chrono::milliseconds wait = 10s) {
        std::optional<PackageKit::Outcome> outcome;
        client->run(std::move(request), [&](PackageKit::Outcome result) { outcome = std::move(result); });
        // The wait is a backstop for the test, apart from the limit inside the request. If it runs
        // out the optional is empty, so tests assert the outcome before they look into it.
        async::runEventLoopUntil([&] { return outcome.has_value(); }, wait);
        return outcome;
    }
};

TEST_F(PackageKitClientTest, FoundUpdatesArriveAsPackagesOfOneTransaction) {
    // The wanted package comes second, to show that the packages are kept in the order of the
    // signals and none is dropped.
    service->steps["GetUpdates"].packages = {otherUpdate, newerQuorvel};

    const auto outcome = run(PackageKit::getUpdates(5s));

    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->succeeded());
    ASSERT_EQ(outcome->packages.size(), 2u);
    EXPECT_EQ(outcome->packages[1].name(), QStringLiteral("quorvel"));
    EXPECT_EQ(outcome->packages[1].version(), QStringLiteral("0.2.0"));
    EXPECT_EQ(service->callsOf("CreateTransaction").size(), 1u);
    const auto calls = service->callsOf("GetUpdates");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments.at(0).toULongLong(), PackageKit::Filter::none);
}

TEST_F(PackageKitClientTest, NoUpdatesIsASuccessWithoutPackages) {
    // Nothing is scripted for GetUpdates, so the service finishes it normally without sending a
    // package.
    const auto outcome = run(PackageKit::getUpdates(5s));

    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->succeeded());
    EXPECT_TRUE(outcome->packages.empty());
}

TEST_F(PackageKitClientTest, EachStepRunsInATransactionOfItsOwn) {
    run(PackageKit::refreshCache(5s));
    run(PackageKit::getUpdates(5s));

    const auto refresh = service->callsOf("RefreshCache");
    const auto query = service->callsOf("GetUpdates");
    ASSERT_EQ(refresh.size(), 1u);
    ASSERT_EQ(query.size(), 1u);
    // The path names the transaction, so different paths mean that the second request did not
    // reuse the first one.
    EXPECT_NE(refresh[0].path, query[0].path);
    // The force flag: the service may keep a cache that is still valid.
    EXPECT_EQ(refresh[0].arguments.at(0).toBool(), false);
}

TEST_F(PackageKitClientTest, DownloadAndInstallAskForTrustedPackagesInteractively) {
    const QStringList ids{newerQuorvel.id};
    run(PackageKit::downloadPackages(ids, 5s));
    run(PackageKit::updatePackages(ids, 5s));

    const auto updates = service->callsOf("UpdatePackages");
    // A download is the same method as an installation with one more flag, so both requests show
    // up here, in the order they were made.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].arguments.at(0).toULongLong(),
              PackageKit::TransactionFlag::onlyTrusted | PackageKit::TransactionFlag::onlyDownload);
    EXPECT_EQ(updates[1].arguments.at(0).toULongLong(), PackageKit::TransactionFlag::onlyTrusted);
    EXPECT_EQ(updates[1].arguments.at(1).toStringList(), ids);
    // The hints reach each transaction before its method.
    const auto& calls = service->calls();
    for (const auto& update : updates) {
        auto hint = std::find_if(calls.begin(), calls.end(), [&](const auto& call) {
            return call.path == update.path && call.method == "SetHints";
        });
        auto method = std::find_if(calls.begin(), calls.end(), [&](const auto& call) {
            return call.path == update.path && call.method == "UpdatePackages";
        });
        ASSERT_NE(hint, calls.end());
        EXPECT_LT(hint, method);
        EXPECT_EQ(hint->arguments.at(0).toStringList(), QStringList{"interactive=true"});
    }
}

// A scripted failure and how the client should report it. `details` is only a fragment that the
// reported text must contain.
struct FailureCase {
    const char* name;
    PackageKitScriptedService::Step step;
    Kind kind;
    std::uint32_t code;
    const char* details;
};

class PackageKitFailureTest : public PackageKitClientTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PackageKitFailureTest, FailuresAreReportedWithTheServicesReason) {
    service->steps["RefreshCache"] = GetParam().step;

    const auto outcome = run(PackageKit::refreshCache(5s));

    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->succeeded());
    EXPECT_EQ(outcome->failure->kind, GetParam().kind);
    EXPECT_EQ(outcome->failure->code, GetParam().code);
    EXPECT_TRUE(outcome->failure->details.contains(QString::fromUtf8(GetParam().details)))
        << outcome->failure->details.toStdString();
}

// Ends the transaction with a failed exit, preceded by an error code if one is given. With nullopt
// the exit code is all the client has to go on.
PackageKitScriptedService::Step failingWith(std::optional<std::pair<std::uint32_t, QString>> error) {
    PackageKitScriptedService::Step step;
    step.errorCode = std::move(error);
    step.exit = PackageKit::Exit::failed;
    return step;
}

// Here the method call itself is answered with a D-Bus error, so the transaction never gets going.
PackageKitScriptedService::Step refusedWith(const QString& dbusError) {
    PackageKitScriptedService::Step step;
    step.replyError = dbusError;
    return step;
}

// The three ways a step can fail. An error code is reported as such, here 2. A bare failed exit
// gives Kind::exit with the exit as its code. A refused call gives Kind::bus with code 0 and the
// D-Bus error name in the details. The lambda turns `name` into the test's name, so it must be
// unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Steps, PackageKitFailureTest,
    ::testing::Values(FailureCase{"errorCode",
                                  failingWith(std::pair{2u, QStringLiteral("Network is unreachable")}),
                                  Kind::errorCode, 2, "Network is unreachable"},
                      FailureCase{"exitWithoutErrorCode", failingWith(std::nullopt), Kind::exit,
                                  PackageKit::Exit::failed, ""},
                      FailureCase{"refusedCall",
                                  refusedWith("org.freedesktop.PackageKit.Transaction.RefusedByPolicy"),
                                  Kind::bus, 0, "RefusedByPolicy"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageKitClientTest, ATransactionThatNeverFinishesIsCancelledAndReportedWithinItsBound) {
    service->steps["GetUpdates"].finishes = false;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // Fires every 10 ms on this thread, so it advances only while the event loop runs. The 400 ms
    // limit leaves room for about 40 ticks; the 10 required below allow for a busy machine.
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();

    const auto outcome = run(PackageKit::getUpdates(400ms));

    ASSERT_TRUE(outcome);
    EXPECT_LT(clock.elapsed(), 5'000);
    // Slightly less than 400, because Qt's coarse timers may fire a little early.
    EXPECT_GE(clock.elapsed(), 350);
    ASSERT_FALSE(outcome->succeeded());
    EXPECT_EQ(outcome->failure->kind, Kind::timeout);
    // The main thread kept running while the service stayed silent.
    EXPECT_GE(ticks, 10);
    // The service was asked to stop the stuck transaction.
    async::runEventLoopUntil([&] { return !service->callsOf("Cancel").empty(); }, 5s);
    const auto cancels = service->callsOf("Cancel");
    ASSERT_EQ(cancels.size(), 1u);
    // The cancellation must name the transaction that hangs, not a new one.
    EXPECT_EQ(cancels[0].path, service->callsOf("GetUpdates").at(0).path);
}

TEST_F(PackageKitClientTest, AServiceThatNeverCreatesTheTransactionIsBoundedToo) {
    // There is no transaction yet to cancel or listen to, so the limit has to cover the creating
    // call as well.
    service->answersCreate = false;

    const auto outcome = run(PackageKit::refreshCache(300ms));

    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->succeeded());
    EXPECT_EQ(outcome->failure->kind, Kind::timeout);
}

TEST_F(PackageKitClientTest, WithoutTheServiceTheCallFailsAtOnce) {
    // With the service gone nobody owns its name, and the bus daemon itself answers the call.
    service.reset();
    QElapsedTimer clock;
    clock.start();

    // The 30 s limit is longer than the wait in run(), so an outcome in time can only come from
    // the error reply, not from the timeout.
    const auto outcome = run(PackageKit::refreshCache(30s));

    ASSERT_TRUE(outcome);
    EXPECT_LT(clock.elapsed(), 5'000);
    ASSERT_FALSE(outcome->succeeded());
    EXPECT_EQ(outcome->failure->kind, Kind::bus);
    EXPECT_TRUE(outcome->failure->details.contains("ServiceUnknown"))
        << outcome->failure->details.toStdString();
}

TEST_F(PackageKitClientTest, SignalsFromAnotherSenderOnTheSamePathAreIgnored) {
    service->steps["UpdatePackages"].finishes = false;
    // Another connection to the same bus, and so a sender with a different unique name.
    auto impostor = bus.connect();
    std::optional<PackageKit::Outcome> outcome;
    client->run(PackageKit::updatePackages({newerQuorvel.id}, 1500ms),
                [&](PackageKit::Outcome result) { outcome = std::move(result); });
    // The path is known only once the service has been called on it. By then the client is waiting
    // for the end of this transaction.
    ASSERT_TRUE(async::runEventLoopUntil([&] { return !service->callsOf("UpdatePackages").empty(); }, 5s));
    const QString path = service->callsOf("UpdatePackages").at(0).path;

    // Path, interface and member are those of a real ending, and the arguments report success;
    // only the sender is wrong.
    auto forged = QDBusMessage::createSignal(path, PackageKit::transactionInterface, "Finished");
    forged.setArguments({PackageKit::Exit::success, 1u});
    impostor.send(forged);

    ASSERT_TRUE(async::runEventLoopUntil([&] { return outcome.has_value(); }, 5s));
    // The client went on waiting until its own limit of 1.5 s. Had it accepted the signal, the
    // outcome would have been a success.
    EXPECT_EQ(outcome->failure->kind, Kind::timeout);
}

TEST_F(PackageKitClientTest, ReleasingTheClientCancelsItsTransactionsAndReportsNothing) {
    service->steps["UpdatePackages"].finishes = false;
    bool reported = false;
    client->run(PackageKit::updatePackages({newerQuorvel.id}, 30s),
                [&](PackageKit::Outcome) { reported = true; });
    // Ensures that a transaction is really running; before that there would be nothing to cancel.
    ASSERT_TRUE(async::runEventLoopUntil([&] { return !service->callsOf("UpdatePackages").empty(); }, 5s));

    // Leaves the destructor to send the cancellation, since no client remains to do it later.
    client.reset();

    ASSERT_TRUE(async::runEventLoopUntil([&] { return !service->callsOf("Cancel").empty(); }, 5s));
    // Allows a late outcome time to arrive before its absence is checked.
    async::runEventLoopUntil([] { return false; }, 100ms);
    EXPECT_FALSE(reported);
}

TEST_F(PackageKitClientTest, AvailabilityFollowsTheServicesPresenceOnTheBus) {
    std::optional<bool> present;
    client->queryAvailability([&](bool available) { present = available; });
    ASSERT_TRUE(async::runEventLoopUntil([&] { return present.has_value(); }, 5s));
    EXPECT_TRUE(*present);

    // The same client is asked again, so its first answer must not be remembered.
    service.reset();
    std::optional<bool> absent;
    client->queryAvailability([&](bool available) { absent = available; });
    ASSERT_TRUE(async::runEventLoopUntil([&] { return absent.has_value(); }, 5s));
    EXPECT_FALSE(*absent);
}

}  // namespace
}  // namespace quorvel

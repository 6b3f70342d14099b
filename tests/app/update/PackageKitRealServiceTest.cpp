/*
 * Takes one complete update through the controller, the real updater, packagekitd and dpkg, and
 * then asks dpkg which version is installed. It is skipped unless an environment variable marks
 * the scratch system, because it changes an installed package. Prompts are answered by a recording
 * double and the relaunch is just counted, so the test process survives to check the outcome.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "UpdateTestDoubles.hpp"
#include "app/update/PackageKitUpdater.hpp"
#include "app/update/UpdateController.hpp"
#include "platform/async/MainThread.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Gives an empty string if the query prints nothing, which then fails the comparison with the
// expected version.
QString installedVersion() {
    QProcess query;
    query.start("dpkg-query", {"-W", "-f", "${Version}", "quorvel"});
    query.waitForFinished(30'000);
    return QString::fromUtf8(query.readAllStandardOutput());
}

// Runs inside the scratch system that PackageKitUpgrade.sh prepares: the installed quorvel, a
// repository with a newer one, and the real packagekitd on the system bus.
TEST(RealPackageKit, TheControllerUpdatesTheInstalledPackage) {
    if (qEnvironmentVariableIsEmpty("QUORVEL_REAL_PACKAGEKIT"))
        GTEST_SKIP() << "runs inside the scratch system of PackageKitUpgrade.sh";
    const QString expected = qEnvironmentVariable("QUORVEL_EXPECTED_VERSION");
    QTemporaryDir folder;
    auto prompts = std::make_shared<testing::RecordingPrompts>();
    prompts->answers = {true};
    int saves = 0;
    int relaunches = 0;

    UpdateController::Environment environment;
    environment.makeUpdater = [&](UpdaterDelegate& delegate) {
        PackageKitUpdater::Environment with;  // the system bus and dpkg, as in the application
        with.installedVersion = qEnvironmentVariable("QUORVEL_INSTALLED_VERSION");
        with.executable = "/usr/bin/quorvel";
        // Update settings go to a temporary folder, so no earlier check time or preference affects
        // the run.
        with.settings = std::make_shared<QSettings>(folder.filePath("updates.conf"), QSettings::IniFormat);
        with.prompts = prompts;
        with.relaunch = [&] { ++relaunches; };
        return std::unique_ptr<Updater>(std::make_unique<PackageKitUpdater>(std::move(with), delegate));
    };
    environment.isPlaying = [] { return false; };
    environment.saveLibrary = [&] { ++saves; };
    environment.prompts = prompts;
    // Declared after the folder, prompts and counters, so it is destroyed before the objects its
    // callbacks refer to.
    UpdateController controller(std::move(environment));

    ASSERT_TRUE(async::runEventLoopUntil([&] { return controller.canCheck(); }, 30s));
    controller.checkForUpdates();
    // Waiting for an alert too lets a failed update end the test at once instead of using up the
    // 300 seconds; its text is reported below.
    ASSERT_TRUE(async::runEventLoopUntil([&] { return relaunches > 0 || !prompts->alerts.empty(); }, 300s));

    for (const auto& alert : prompts->alerts) ADD_FAILURE() << alert.message << " " << alert.informativeText;
    ASSERT_EQ(relaunches, 1);
    ASSERT_EQ(prompts->offers.size(), 1u);
    EXPECT_EQ(QString::fromStdString(prompts->offers[0].version), expected);
    EXPECT_TRUE(controller.installationStarted());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(installedVersion(), expected);
}

}  // namespace
}  // namespace quorvel

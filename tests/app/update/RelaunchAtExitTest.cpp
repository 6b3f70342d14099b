/*
 * Starts a real shell through RelaunchAtExit and reads back the file it writes, which shows both
 * whether the program ran and which arguments it received. A second test compares the values taken
 * from the running process with those of QCoreApplication.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/update/RelaunchAtExit.hpp"
#include "platform/async/MainThread.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(RelaunchAtExit, StartsTheProgramWithItsArgumentsOnlyWhenRequested) {
    QTemporaryDir folder;
    const QString record = folder.filePath("started");
    // With sh -c, the first argument after the script becomes $0, so record is the output file.
    // The rest are joined by "$*" with a space, giving "--one two words".
    RelaunchAtExit relaunch("/bin/sh", {"-c", "printf '%s' \"$*\" > \"$0\"", record, "--one", "two words"});

    EXPECT_FALSE(relaunch.runIfRequested());
    async::runEventLoopUntil([] { return false; }, 100ms);
    EXPECT_FALSE(QFile::exists(record));

    relaunch.request();
    EXPECT_TRUE(relaunch.runIfRequested());
    ASSERT_TRUE(async::runEventLoopUntil([&] { return QFile(record).size() > 0; }, 5s));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "--one two words");

    // Once started, it is not started again.
    EXPECT_FALSE(relaunch.runIfRequested());
}

TEST(RelaunchAtExit, TakesTheRunningProgramAndItsArguments) {
    const auto relaunch = RelaunchAtExit::ofRunningProgram();
    EXPECT_EQ(relaunch.program(), QCoreApplication::applicationFilePath());
    EXPECT_EQ(relaunch.arguments(), QCoreApplication::arguments().mid(1));
    EXPECT_FALSE(relaunch.isRequested());
}

}  // namespace
}  // namespace quorvel

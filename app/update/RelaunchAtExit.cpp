/*
 * Starts a captured program again as a detached process, at most once for each request.
 */
#include "app/update/RelaunchAtExit.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <utility>

namespace quorvel {

RelaunchAtExit::RelaunchAtExit(QString program, QStringList arguments)
    : program_(std::move(program)), arguments_(std::move(arguments)) {}

RelaunchAtExit RelaunchAtExit::ofRunningProgram() {
    return RelaunchAtExit(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
}

bool RelaunchAtExit::runIfRequested() {
    if (!requested_ || program_.isEmpty()) return false;
    // Cleared before the start, so a second call starts nothing, even if this attempt fails.
    requested_ = false;
    return QProcess::startDetached(program_, arguments_, QDir::currentPath());
}

}  // namespace quorvel

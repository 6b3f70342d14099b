#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// The relaunch after an update: the same program with the same arguments, started only after the
// application has quit cleanly (the library written, the windows' frames saved), so the new
// version never runs beside the old one. The shell runs it at exit.
class RelaunchAtExit {
public:
    RelaunchAtExit(QString program, QStringList arguments);
    // The running program and its arguments, taken now: an upgrade replaces the program's file
    // later, and the process can no longer name it then.
    static RelaunchAtExit ofRunningProgram();

    const QString& program() const { return program_; }
    const QStringList& arguments() const { return arguments_; }

    // Main thread: the program is to start again once the application has quit.
    void request() { requested_ = true; }
    bool isRequested() const { return requested_; }

    // At exit, after the event loop returned and the termination steps ran: starts the program
    // detached if a relaunch was requested. Returns whether a program was started.
    bool runIfRequested();

private:
    QString program_;
    QStringList arguments_;
    bool requested_ = false;
};

}  // namespace quorvel

#pragma once

// A desktop of the benchmark's own for the real program: an X server with a window manager, a
// session bus and a sound server, and for each run of the program a fresh home holding the
// library the benchmark wrote. The program is driven only from outside, as a user and the desktop
// would: keys through xdotool, media keys over D-Bus.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/PrivateDisplay.hpp"
#include "tests/support/PrivatePulseServer.hpp"
#include "tests/support/PrivateSessionBus.hpp"
#include "tests/support/SongLibrary.hpp"

namespace quorvel::bench {

class PrivateDesktop {
public:
    PrivateDesktop();
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // Why the desktop could not be made; empty when it stands.
    const std::string& failure() const { return failure_; }
    const std::string& busAddress() const { return bus_.address(); }

    // Starts `program` on a fresh home whose library is one collection of `songs`, and waits until
    // its media keys are on the bus and its main window is shown. False when it did not come up.
    bool start(const QString& program, const std::vector<test::LibrarySong>& songs);
    // Ends the program (and its home).
    void stop();
    // The program's process id; 0 when it does not run.
    qint64 programPid() const { return program_.processId(); }

    // Runs a tool on the desktop; its standard output, trimmed.
    QString tool(const QString& name, const QStringList& arguments);
    // Gives the main window the focus through the window manager, as a click on it would.
    void focusMainWindow();
    // Presses a key (xdotool's name) in the focused window.
    void press(const QString& key);

private:
    std::string failure_;
    test::PrivateDisplay display_;
    test::PrivateSessionBus bus_;
    test::PrivatePulseServer pulse_;
    QProcessEnvironment environment_;
    QProcess windowManager_;
    std::unique_ptr<QTemporaryDir> home_;
    QProcess program_;
    QString mainWindow_;
};

}  // namespace quorvel::bench

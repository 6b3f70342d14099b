#pragma once

// The real quorvel program with a home, session bus and sound server of its own, driven from
// outside as the desktop would drive it: MPRIS calls over one connection to its bus.

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/PrivateDisplay.hpp"
#include "tests/support/PrivatePulseServer.hpp"
#include "tests/support/PrivateSessionBus.hpp"
#include "tests/support/SoundFiles.hpp"

namespace quorvel::bench {

class ProgramRun {
public:
    // Starts the servers, and an X server for the program's windows when asked (else they go to
    // Qt's offscreen platform); check ready().
    explicit ProgramRun(bool withDisplay = false);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool ready() const {
        return pulse.started() && bus.started() && root_.isValid() && (!display_ || display_->started());
    }

    // One collection of songs, "song 1", "song 2", ..., each written from its signal.
    void writeLibrary(const std::vector<testing::Signal>& songs, double seconds);
    // Starts `program` and waits until its media keys answer; false when they never do.
    bool start(const std::string& program);
    qint64 pid() const { return process_.processId(); }

    // A method of the MPRIS player interface without arguments ("Next", "PlayPause", ...).
    bool call(const char* method);
    bool setPosition(double seconds);
    std::optional<double> position();
    std::optional<QString> status();
    std::optional<QString> title();
    // Runs a tool in the program's environment (its display, bus and server); its standard output.
    std::optional<QString> tool(const QString& name, const QStringList& arguments);
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // The program's playback streams on the server now; none when pactl did not answer in time.
    std::optional<int> streams() const;

    test::PrivatePulseServer pulse;
    test::PrivateSessionBus bus;

private:
    std::filesystem::path base() const { return root_.path().toStdString(); }
    std::optional<test::PrivateDisplay> display_;
    QDBusMessage player(const char* method) const;
    std::optional<QString> trackId();

    QTemporaryDir root_;
    QProcessEnvironment environment_;
    QProcess process_;
    QString connectionName_;
};

}  // namespace quorvel::bench

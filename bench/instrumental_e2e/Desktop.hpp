#pragma once

// A desktop of the benchmark's own, as a new user's session has it: an X server, a session bus,
// the accessibility bus an assistive technology would turn on, and a sound server whose log
// records every underflow it reports to a client. For each run of the program a fresh home.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/e2e/PrivateDisplay.hpp"
#include "tests/support/PrivatePulseServer.hpp"
#include "tests/support/PrivateSessionBus.hpp"

namespace quorvel::bench {

class Desktop {
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Why the desktop could not be made; empty when it stands.
    const std::string& failure() const { return failure_; }
    // What every program on this desktop gets (display, buses, sound server).
    const QProcessEnvironment& environment() const { return environment_; }
    const std::string& busAddress() const { return bus_.address(); }
    std::string display() const { return display_.name().toStdString(); }
    // The accessibility bus's address, as the session bus hands it out.
    const QString& accessibilityBus() const { return accessibilityBus_; }
    test::PrivatePulseServer& sound() { return pulse_; }

    // Underflows the sound server reported to its clients since the log was this long.
    std::size_t soundLogLength() const;
    int underflowsSince(std::size_t logLength) const;

    // Lets another user reach the sound server (its folder and socket).
    void openSoundToAll() const;

private:
    // Set before the sound server starts, which reads it: its log at debug level, where the
    // underflows are.
    struct DebugSoundLog {
        DebugSoundLog();
    };

    std::string failure_;
    DebugSoundLog debugSoundLog_;
    test::PrivateDisplay display_;
    test::PrivateSessionBus bus_;
    test::PrivatePulseServer pulse_;
    QProcess accessibilityLauncher_;
    QString accessibilityBus_;
    QProcessEnvironment environment_;
};

// A home for one run of the program: the usual folders, the library file and optionally the
// models installed by an earlier run.
struct Home {
    std::filesystem::path base;
    // HOME, XDG_* and TMPDIR pointing into it.
    void addTo(QProcessEnvironment& environment) const;
    std::filesystem::path data() const { return base / "data"; }
    std::filesystem::path temporary() const { return base / "tmp"; }
};

Home makeHome(const std::filesystem::path& base);

// Tool run with `environment`; its standard output, trimmed; none when it failed.
std::optional<QString> runTool(const QProcessEnvironment& environment, const QStringList& command,
                               int timeoutMs = 20000);

}  // namespace quorvel::bench

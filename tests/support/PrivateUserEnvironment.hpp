#pragma once

// The environment a program started by a test or benchmark gets: the caller's own, pointed at a
// private session bus and sound server, with nothing left that would tie the program to the
// caller's desktop session; and a fresh user's folders. Header-only; needs Qt Core.

#include <QProcessEnvironment>
#include <QString>
#include <filesystem>
#include <string>

namespace quorvel::test {

inline QProcessEnvironment privateServersEnvironment(const std::string& busAddress,
                                                     const std::string& pulseServer) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "SESSION_MANAGER", "QT_QPA_PLATFORMTHEME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(busAddress));
    environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString(pulseServer));
    return environment;
}

// Makes home, data, config, cache, runtime (owner only), tmp and music below `base` and names
// them in `environment` as a new user's.
inline void usePrivateUserFolders(QProcessEnvironment& environment, const std::filesystem::path& base) {
    for (const char* folder : {"home", "data", "config", "cache", "runtime", "tmp", "music"})
        std::filesystem::create_directories(base / folder);
    std::filesystem::permissions(base / "runtime", std::filesystem::perms::owner_all);
    const auto set = [&](const char* name, const char* folder) {
        environment.insert(QString::fromLatin1(name), QString::fromStdString((base / folder).string()));
    };
    set("HOME", "home");
    set("XDG_DATA_HOME", "data");
    set("XDG_CONFIG_HOME", "config");
    set("XDG_CACHE_HOME", "cache");
    set("XDG_RUNTIME_DIR", "runtime");
    set("TMPDIR", "tmp");
}

}  // namespace quorvel::test

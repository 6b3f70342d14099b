#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <string>

namespace quorvel::FileManagerReveal {

// The desktop file manager's D-Bus interface (freedesktop.org "FileManager1").
inline constexpr const char* service = "org.freedesktop.FileManager1";
inline constexpr const char* objectPath = "/org/freedesktop/FileManager1";
inline constexpr const char* interface = "org.freedesktop.FileManager1";

// Main thread. Asks the file manager on the session bus to show the folder of `file` with the file
// selected (ShowItems), and returns at once. `done` runs later on the main thread with whether the
// file manager took the request: false without a session bus, without a file manager on it, or on
// an error reply. Nothing runs once `context` is gone. An empty `busAddress` means the session bus
// of the environment as it is at the call.
void showItems(const std::filesystem::path& file, QObject* context, std::function<void(bool shown)> done,
               const std::string& busAddress = {});

}  // namespace quorvel::FileManagerReveal

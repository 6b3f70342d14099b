#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "library/Track.hpp"

namespace quorvel::FileManager {

// Main thread. Shows the song's file selected in a file manager window: the file is found off the
// main thread, then the desktop's file manager is asked over the session bus; when none answers,
// the file's folder is opened with the desktop's default handler instead. When the file cannot be
// found, `failed` gets the error's text. Nothing runs once `context` is gone.
void reveal(const Track& track, QObject* context, std::function<void(const std::string& message)> failed);

}  // namespace quorvel::FileManager

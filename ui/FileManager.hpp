#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <string>

#include "library/Track.hpp"

namespace quorvel::FileManager {

// Main thread. Shows the song's file selected in a file manager window: the file is found off the
// main thread, then the desktop's file manager is asked over the session bus; when none answers,
// the file's folder is opened with the desktop's default handler instead. When the file cannot be
// found, `failed` gets the error's text; when nothing takes the folder either, it gets
// unansweredText of the file. Nothing runs once `context` is gone.
void reveal(const Track& track, QObject* context, std::function<void(const std::string& message)> failed);

// The failure when neither a file manager nor a handler of folders answers: the file's name and
// its folder, which the user can still open by hand.
std::string unansweredText(const std::filesystem::path& file);

}  // namespace quorvel::FileManager

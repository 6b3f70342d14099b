#pragma once

#include <filesystem>

namespace quorvel {

class AppModel;

// What the application does at termination, in this order: the library is written at once, every
// window with a frame autosave name saves its frame, and this run's preview folder is removed.
namespace ExitSteps {

// Main thread, while the windows still exist. A failed library write becomes the model's error
// text (nobody sees it any more); a failed removal is ignored.
void run(AppModel& model);

// Removes `folder` with everything in it; a missing folder or a failure is ignored.
void removeFolder(const std::filesystem::path& folder) noexcept;

}  // namespace ExitSteps
}  // namespace quorvel

#include "app/ExitSteps.hpp"

#include <system_error>

#include "app/WindowConfiguration.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "songcache/records/PreviewCache.hpp"

namespace quorvel::ExitSteps {

void run(AppModel& model) {
    QUORVEL_ASSERT_MAIN_THREAD();
    model.saveNow();
    // The write runs on the library writer's thread; the process must not end before it.
    model.waitForSaves();
    WindowConfiguration::saveFrames();
    removeFolder(PreviewCache::root());
}

void removeFolder(const std::filesystem::path& folder) noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace quorvel::ExitSteps

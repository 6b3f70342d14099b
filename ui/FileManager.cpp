/*
 * Reveals a track's file in two steps, one in the background and one on the desktop. reveal()
 * starts a coroutine that waits for the file to be resolved, passes the path to the file manager
 * and falls back to opening the folder. A resolving error travels back as a value in Found, and a
 * failure ends in one call of the callback if it is set.
 */
#include "ui/FileManager.hpp"

#include <QDesktopServices>
#include <QUrl>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/async/Background.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/async/Task.hpp"
#include "platform/desktop/FileManagerReveal.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel::FileManager {
namespace {

// Either file holds a path and error is empty, or file is empty and error holds the description.
struct Found {
    std::optional<std::filesystem::path> file;
    std::string error;
};

// The parameters are taken by value because they must live in the coroutine across the co_await.
async::Task<void> revealTask(Track track, QObject* context, std::function<void(const std::string&)> failed) {
    // Finding the file touches the disk (a bookmark, a mounted drive), so it never runs here.
    auto finding = async::runInBackground(async::Priority::userInitiated, [track = std::move(track)] {
        try {
            return Found{track.resolveURL(), {}};
        } catch (const std::exception& error) {
            return Found{std::nullopt, errorInfo(error).description};
        }
    });
    const Found found = co_await finding;
    if (!found.file) {
        if (failed) failed(found.error);
        co_return;
    }
    const std::filesystem::path file = *found.file;
    FileManagerReveal::showItems(file, context, [file, failed = std::move(failed)](bool shown) {
        if (shown) return;
        const QString folder = QString::fromStdString(file.parent_path().string());
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
        if (failed) failed(unansweredText(file));
    });
}

}  // namespace

std::string unansweredText(const std::filesystem::path& file) {
    return "Не удалось показать «" + file.filename().string() +
           "» в папке: файловый менеджер не ответил. Папка: " + file.parent_path().string();
}

void reveal(const Track& track, QObject* context, std::function<void(const std::string& message)> failed) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Captures a copy of the track, since the caller's reference may be gone when the task runs;
    // mutable lets the captures be moved on.
    async::spawn(context, [track, context, failed = std::move(failed)]() mutable {
        return revealTask(std::move(track), context, std::move(failed));
    });
}

}  // namespace quorvel::FileManager

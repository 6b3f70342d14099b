#include <QPointer>
#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/PlaybackOrder.hpp"
#include "model/AppModel.hpp"
#include "model/FileExamination.hpp"
#include "model/ImportExpansion.hpp"
#include "platform/async/Background.hpp"
#include "platform/async/MainThread.hpp"

// Files and folders brought into a collection. One import at a time; the folders are expanded and
// each file is examined off the main thread, and each song is inserted on it as soon as its file is
// examined, so the table grows while the import runs.

namespace quorvel {

namespace fs = std::filesystem;

void AppModel::setDialogs(std::unique_ptr<ModelDialogs> dialogs) {
    QUORVEL_ASSERT_MAIN_THREAD();
    dialogs_ = std::move(dialogs);
}

void AppModel::chooseFiles() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (isImporting_ || !dialogs_) return;
    OpenPanelRequest request;
    request.title = openPanelTitle;
    request.prompt = openPanelPrompt;
    request.allowsMultipleSelection = true;
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowedContentTypes = {"audio/*", "video/mp4"};
    dialogs_->chooseFiles(request, [model = QPointer<AppModel>(this)](ModelDialogs::ChosenFiles chosen) {
        if (!model || !chosen) return;
        model->importFiles(std::move(*chosen), model->selectedID_, std::nullopt);
    });
}

void AppModel::importFiles(std::vector<fs::path> urls, std::optional<QUuid> playlistID,
                           std::optional<QUuid> before) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!playlistID || isImporting_) return;
    setIsImporting(true);
    // No handle is kept: nothing cancels an import; it ends with the model at the latest.
    async::spawn(this, [this, urls = std::move(urls), id = *playlistID, before]() mutable {
        return runImport(std::move(urls), id, before);
    });
}

async::Task<void> AppModel::runImport(std::vector<fs::path> urls, QUuid playlistID,
                                      std::optional<QUuid> before) {
    try {
        auto expansion = async::runInBackground(async::Priority::userInitiated, [urls = std::move(urls)] {
            return ImportExpansion::expandedAudioURLs(urls);
        });
        const std::vector<fs::path> files = co_await expansion;

        // Taken once; afterwards it grows only by this import's own songs.
        std::unordered_set<std::string> knownPaths;
        for (const Playlist& playlist : playlists()) {
            if (playlist.id != playlistID) continue;
            for (const Track& track : playlist.tracks) knownPaths.insert(track.fallbackPath);
            break;
        }

        std::vector<std::string> failures;
        for (const fs::path& file : files) {
            if (knownPaths.contains(FileExamination::filePath(file))) continue;

            auto examination = async::runInBackground(async::Priority::userInitiated,
                                                      [file] { return FileExamination::examine(file); });
            FileExamination::Outcome outcome = co_await examination;
            if (!outcome.track) {
                failures.push_back(std::move(outcome.failure));
                continue;
            }

            // The library may have changed while the file was examined.
            const auto target = std::find_if(playlists().begin(), playlists().end(),
                                             [&](const Playlist& p) { return p.id == playlistID; });
            if (target == playlists().end()) {
                // The collection is gone: nothing more is added and nothing is reported.
                setIsImporting(false);
                co_return;
            }
            const auto index = static_cast<std::size_t>(target - playlists().begin());
            std::vector<QUuid> ids;
            ids.reserve(target->tracks.size());
            for (const Track& track : target->tracks) ids.push_back(track.id);
            const std::size_t at = PlaybackOrder::insertionIndex<QUuid>(before, ids);

            const Track& song = *outcome.track;
            knownPaths.insert(song.fallbackPath);
            // Publishing the collections also re-arms the deferred save.
            updatePlaylists([&](std::vector<Playlist>& playlists) {
                auto& tracks = playlists[index].tracks;
                tracks.insert(tracks.begin() + static_cast<std::ptrdiff_t>(at), song);
            });
            analyses_->enqueue({song});
        }

        if (!failures.empty()) {
            std::string summary = importFailurePrefix + std::to_string(failures.size()) + ".";
            for (std::size_t i = 0; i < std::min(failures.size(), importFailureLines); ++i)
                summary += "\n" + failures[i];
            setErrorMessage(std::move(summary));
        }
        setIsImporting(false);
    } catch (...) {
        // Nothing above is meant to throw; should it, the next import must still be possible.
        setIsImporting(false);
        throw;
    }
}

}  // namespace quorvel

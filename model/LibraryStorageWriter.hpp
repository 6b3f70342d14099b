#pragma once

#include <QUuid>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "library/Preferences.hpp"
#include "library/SharedPlaylists.hpp"

class QObject;

namespace quorvel {

// Writes the library file on a thread of its own, so that a save never holds up the main thread:
// the main thread hands over a snapshot, the writer encodes it and replaces the file atomically.
// Saves are written in the order they were made; a save still waiting when a newer one arrives is
// skipped, since the newer one holds everything it would have written. The library folder is
// created again when it went missing.
class LibraryStorageWriter {
public:
    struct Snapshot {
        SharedPlaylists::Snapshot playlists;
        std::optional<QUuid> selectedID;
        Preferences preferences;
    };

    // A failed save calls `onFailure` on the main thread with the error's description, unless
    // `context` is gone by then.
    LibraryStorageWriter(std::filesystem::path file, QObject* context,
                         std::function<void(const std::string&)> onFailure);
    // Writes every save still queued, then stops.
    ~LibraryStorageWriter();
    LibraryStorageWriter(const LibraryStorageWriter&) = delete;
    LibraryStorageWriter& operator=(const LibraryStorageWriter&) = delete;

    // Main thread: queues a save of `snapshot`.
    void save(Snapshot snapshot);

    // Main thread: returns once every save queued so far is written or has failed; failures have
    // been reported through onFailure by then. Waits on the disk: for the exit and its like only.
    void waitForSaves();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel

#include "model/LibraryStorageWriter.hpp"

#include <QPointer>
#include <mutex>
#include <vector>

#include "library/LibraryCodec.hpp"
#include "model/LibraryStorage.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/async/SerialExecutor.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel {

struct LibraryStorageWriter::Shared : std::enable_shared_from_this<Shared> {
    std::filesystem::path file;
    QPointer<QObject> context;  // read on the main thread only
    std::function<void(const std::string&)> onFailure;

    std::mutex mutex;
    std::optional<Snapshot> pending;    // the newest save not yet taken by the writer
    std::vector<std::string> failures;  // descriptions not yet reported

    // Declared last: its destructor runs the queued saves while everything above still exists.
    async::SerialExecutor executor{"library-writer"};

    // Writer thread: writes the newest pending snapshot.
    void writePending() {
        std::optional<Snapshot> snapshot;
        {
            std::lock_guard lock(mutex);
            snapshot.swap(pending);
        }
        if (!snapshot) return;
        try {
            LibraryStorage::createFolder(file.parent_path());
            // Encoded straight into the new file, piece by piece: a large library never sits in
            // memory as one text.
            LibraryStorage::writeAtomically(file, [&](const LibraryCodec::Sink& write) {
                LibraryCodec::encode(*snapshot->playlists, snapshot->selectedID, snapshot->preferences,
                                     write);
            });
        } catch (const std::exception& error) {
            {
                std::lock_guard lock(mutex);
                failures.push_back(errorInfo(error).description);
            }
            // Reported on the main thread; the writer and its context are checked there.
            async::postToMain(nullptr, [weak = weak_from_this()] {
                if (const std::shared_ptr<Shared> shared = weak.lock()) shared->reportFailures();
            });
        }
    }

    // Main thread: reports the failures collected so far, oldest first.
    void reportFailures() {
        std::vector<std::string> collected;
        {
            std::lock_guard lock(mutex);
            collected.swap(failures);
        }
        if (!context) return;
        for (const std::string& description : collected) onFailure(description);
    }
};

LibraryStorageWriter::LibraryStorageWriter(std::filesystem::path file, QObject* context,
                                           std::function<void(const std::string&)> onFailure)
    : shared_(std::make_shared<Shared>()) {
    shared_->file = std::move(file);
    shared_->context = context;
    shared_->onFailure = std::move(onFailure);
}

LibraryStorageWriter::~LibraryStorageWriter() = default;

void LibraryStorageWriter::save(Snapshot snapshot) {
    QUORVEL_ASSERT_MAIN_THREAD();
    bool queued = false;
    {
        std::lock_guard lock(shared_->mutex);
        queued = shared_->pending.has_value();
        shared_->pending = std::move(snapshot);
    }
    // A write already queued will take the newest snapshot when its turn comes.
    if (!queued) (void)shared_->executor.submit([shared = shared_.get()] { shared->writePending(); });
}

void LibraryStorageWriter::waitForSaves() {
    QUORVEL_ASSERT_MAIN_THREAD();
    shared_->executor.submit([] {}).get();
    shared_->reportFailures();
}

}  // namespace quorvel

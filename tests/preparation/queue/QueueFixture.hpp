#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/Track.hpp"
#include "platform/async/MainThread.hpp"
#include "preparation/queue/AnalysisQueue.hpp"
#include "preparation/separation/StemWorker.hpp"
#include "songcache/records/PreviewCache.hpp"
#include "tests/support/SoundFiles.hpp"
#include "tests/support/TestModels.hpp"

namespace quorvel::testing {

inline void writeTextFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One callback of the queue, as it came.
struct QueueEvent {
    enum class Kind { ready, chunk, failure };
    Kind kind;
    QUuid id;
    PreparedTrack record;
    std::vector<StemChunk> chunks;
    std::string text;
};

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A data folder of its own: records, the analysis cache and its cleanup start empty.
        dataHome = freshFolder("data");
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        songs = freshFolder("songs");
        earlierFolders = previewFolders();
    }

    void TearDown() override {
        // Let a job still in flight end before the next test changes the data folder under it.
        queue.reset();
        async::runEventLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    // A queue that logs its callbacks into `events`.
    AnalysisQueue& makeQueue(StemWorker& worker = passThroughWorker()) {
        queue = std::make_unique<AnalysisQueue>(worker);
        queue->onReady = [this](const QUuid& id, const PreparedTrack& record) {
            events.push_back({QueueEvent::Kind::ready, id, record, {}, {}});
        };
        queue->onChunk = [this](const QUuid& id, const PreparedTrack& record,
                                const std::vector<StemChunk>& chunks) {
            events.push_back({QueueEvent::Kind::chunk, id, record, chunks, {}});
        };
        queue->onFailure = [this](const QUuid& id, const std::string& text) {
            events.push_back({QueueEvent::Kind::failure, id, {}, {}, text});
        };
        return *queue;
    }

    // A song file of noise, `seconds` long, and its library record.
    Track song(const std::string& name, double seconds) {
        static std::uint32_t seed = 1;
        const auto path = songs / (name + ".wav");
        writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                   static_cast<std::int64_t>(seconds * 44100), noise(++seed, 0.3f));
        Track track;
        track.id = QUuid::createUuid();
        track.fallbackPath = path.string();
        track.title = name;
        track.duration = seconds;
        return track;
    }

    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        return async::runEventLoopUntil(condition, timeout);
    }

    // Index of the first event of `kind` for `id` that satisfies `test`; -1 when none came.
    long indexOf(QueueEvent::Kind kind, const QUuid& id,
                 const std::function<bool(const QueueEvent&)>& test = {}) const {
        for (std::size_t i = 0; i < events.size(); ++i) {
            const QueueEvent& event = events[i];
            if (event.kind == kind && event.id == id && (!test || test(event))) return static_cast<long>(i);
        }
        return -1;
    }
    long count(QueueEvent::Kind kind, const QUuid& id) const {
        return std::count_if(events.begin(), events.end(),
                             [&](const QueueEvent& e) { return e.kind == kind && e.id == id; });
    }

    static bool prepared(const QueueEvent& event) { return event.record.audioPath.has_value(); }
    static bool finished(const QueueEvent& event) { return event.record.stemsReady; }

    bool isPrepared(const QUuid& id) const { return indexOf(QueueEvent::Kind::ready, id, prepared) >= 0; }
    bool isFinished(const QUuid& id) const { return indexOf(QueueEvent::Kind::ready, id, finished) >= 0; }
    bool isAnalysed(const QUuid& id) const { return queue->records().contains(id); }

    // Song folders of the run's preview folder that exist now and did not when the test began
    // (earlier tests leave their current songs' folders).
    std::vector<std::filesystem::path> newPreviewFolders() const {
        std::vector<std::filesystem::path> folders;
        for (auto& folder : previewFolders())
            if (std::find(earlierFolders.begin(), earlierFolders.end(), folder) == earlierFolders.end())
                folders.push_back(std::move(folder));
        return folders;
    }
    static std::vector<std::filesystem::path> previewFolders() {
        std::vector<std::filesystem::path> folders;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(PreviewCache::root(), error))
            folders.push_back(entry.path());
        return folders;
    }

    std::filesystem::path dataHome;
    std::filesystem::path songs;
    std::vector<std::filesystem::path> earlierFolders;
    std::unique_ptr<AnalysisQueue> queue;
    std::vector<QueueEvent> events;
};

}  // namespace quorvel::testing

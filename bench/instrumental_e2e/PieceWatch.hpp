#pragma once

// When the program writes its pieces of instrumental: every folder under the program's temporary
// folder is watched with inotify, and a piece is a file "<frame>.caf" in a folder "chunks", noted
// when it is first closed after writing.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::bench {

class PieceWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit PieceWatch(std::filesystem::path root);
    ~PieceWatch();
    PieceWatch(const PieceWatch&) = delete;
    PieceWatch& operator=(const PieceWatch&) = delete;

    bool watching() const { return descriptor_ >= 0; }
    // The times the pieces of the first song that had one were written, in the order of the song
    // (by their first frame).
    std::vector<Clock::time_point> pieces() const;

private:
    void watchTree(const std::filesystem::path& folder);
    void run();

    int descriptor_ = -1;
    std::atomic<bool> stopping_{false};
    std::map<int, std::filesystem::path> folders_;
    mutable std::mutex mutex_;
    void note(const std::filesystem::path& piece, Clock::time_point time);

    // Per song folder, the pieces by their first frame.
    std::map<std::filesystem::path, std::map<long long, Clock::time_point>> written_;
    std::thread thread_;
};

}  // namespace quorvel::bench

/*
 * Records when piece files beneath a folder are closed after writing, with inotify read on a
 * thread of its own. An inotify watch covers a single folder, so watchTree() adds one for each
 * folder it walks and run() calls it again for new ones. The constructor walks the tree before it
 * starts the thread; from then on just the thread uses folders_, which therefore has no lock.
 * written_ is shared with pieces() and guarded by mutex_.
 */
#include "bench/instrumental_e2e/PieceWatch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>

namespace quorvel::bench {

namespace fs = std::filesystem;

namespace {

// New folders, and files closed after writing in the folders watched.
constexpr std::uint32_t events = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE;

// "song/chunks/441000.caf" is a piece, "song/441000.caf" is not.
bool isPiece(const fs::path& path) {
    return path.parent_path().filename() == "chunks" && path.extension() == ".caf";
}

}  // namespace

PieceWatch::PieceWatch(fs::path root) : descriptor_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (descriptor_ < 0) return;
    watchTree(root);
    thread_ = std::thread([this] { run(); });
}

PieceWatch::~PieceWatch() {
    // The thread notices this within one poll of 50 ms. The descriptor is closed after the join,
    // since run() uses it until then.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (descriptor_ >= 0) close(descriptor_);
}

// Picks the folder with the earliest time, then lists its times by frame. They need not ascend:
// frame 0 written at 3 s and frame 500 at 2 s give 3 s, 2 s.
std::vector<PieceWatch::Clock::time_point> PieceWatch::pieces() const {
    std::lock_guard lock(mutex_);
    const std::map<long long, Clock::time_point>* first = nullptr;
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& [folder, pieces] : written_)
        for (const auto& [frame, time] : pieces)
            if (time < earliest) {
                earliest = time;
                first = &pieces;
            }
    std::vector<Clock::time_point> times;
    if (first)
        for (const auto& [frame, time] : *first) times.push_back(time);
    return times;
}

void PieceWatch::note(const fs::path& piece, Clock::time_point time) {
    std::lock_guard lock(mutex_);
    // try_emplace keeps the first time when a piece is written again. Frames are numeric keys, so
    // 90000 sorts before 441000, which it would not as text.
    written_[piece.parent_path()].try_emplace(std::atoll(piece.stem().c_str()), time);
}

// A folder made before its watch was added is walked, so nothing created inside it meanwhile is
// missed.
void PieceWatch::watchTree(const fs::path& folder) {
    // The watch comes before the listing: what appears later raises an event, what was there is
    // listed. Seen both ways, a piece is still noted once, and a folder gets the same watch number
    // again.
    const int watch = inotify_add_watch(descriptor_, folder.c_str(), events);
    if (watch < 0) return;
    folders_[watch] = folder;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code kind;
        if (entry.is_directory(kind)) {
            watchTree(entry.path());
        } else if (isPiece(entry.path())) {
            note(entry.path(), Clock::now());
        }
    }
}

void PieceWatch::run() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (!stopping_) {
        pollfd ready{descriptor_, POLLIN, 0};
        // The timeout lets the loop look at stopping_ while nothing happens.
        if (poll(&ready, 1, 50) <= 0) continue;
        const auto now = Clock::now();
        const ssize_t length = read(descriptor_, buffer, sizeof buffer);
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events vary in length: the fixed header is followed by len bytes of padded name. The
            // offset moves on before the checks below, so a skipped event cannot stall the loop.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const auto folder = folders_.find(event->wd);
            // Events without a name concern the watched folder itself.
            if (folder == folders_.end() || event->len == 0) continue;
            const fs::path path = folder->second / event->name;
            if (event->mask & IN_ISDIR) {
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) watchTree(path);
                continue;
            }
            if ((event->mask & IN_CLOSE_WRITE) && isPiece(path)) note(path, now);
        }
    }
}

}  // namespace quorvel::bench

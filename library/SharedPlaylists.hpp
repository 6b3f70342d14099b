#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "library/Playlist.hpp"

namespace quorvel {

// The collections of the library, shared copy-on-write between the main thread and the threads that
// read a snapshot of them (the library writer): taking a snapshot costs one reference count, and an
// edit copies the collections only while a snapshot is still held elsewhere. Reads look like a
// const std::vector<Playlist>. Main thread only, except that a snapshot may go to any thread.
class SharedPlaylists {
public:
    using Snapshot = std::shared_ptr<const std::vector<Playlist>>;

    SharedPlaylists() : data_(std::make_shared<Block>()) {}

    SharedPlaylists& operator=(std::vector<Playlist> playlists) {
        data_ = std::make_shared<Block>(std::move(playlists));
        return *this;
    }

    const std::vector<Playlist>& get() const { return data_->playlists; }
    operator const std::vector<Playlist>&() const { return data_->playlists; }

    auto begin() const { return data_->playlists.cbegin(); }
    auto end() const { return data_->playlists.cend(); }
    std::size_t size() const { return data_->playlists.size(); }
    bool empty() const { return data_->playlists.empty(); }
    const Playlist& operator[](std::size_t index) const { return data_->playlists[index]; }
    const Playlist& front() const { return data_->playlists.front(); }
    const Playlist& back() const { return data_->playlists.back(); }

    // The collections as they are now, unchanged by later edits, for any thread to read.
    Snapshot snapshot() const {
        data_->readers.fetch_add(1, std::memory_order_relaxed);
        return Snapshot(&data_->playlists, Lease{data_});
    }

    // The collections for an edit in place. References obtained before stay valid unless a snapshot
    // was held elsewhere, in which case the edit works on a copy.
    std::vector<Playlist>& edit() {
        // Acquire pairs with the release of the last snapshot let go: its reads, on whatever thread,
        // are finished before this edit writes.
        if (data_->readers.load(std::memory_order_acquire) != 0)
            data_ = std::make_shared<Block>(std::vector<Playlist>(data_->playlists));
        return data_->playlists;
    }

private:
    struct Block {
        Block() = default;
        explicit Block(std::vector<Playlist> list) : playlists(std::move(list)) {}
        std::vector<Playlist> playlists;
        // Snapshots of these collections still held.
        std::atomic<std::size_t> readers{0};
    };

    // Ends a snapshot: the last of its copies to go, on any thread, counts it off with release order.
    // The hand-off is an explicit atomic so that race checkers see it (a reference count read with a
    // fence is invisible to them).
    struct Lease {
        std::shared_ptr<Block> block;
        void operator()(const std::vector<Playlist>*) const {
            block->readers.fetch_sub(1, std::memory_order_release);
        }
    };

    std::shared_ptr<Block> data_;
};

}  // namespace quorvel

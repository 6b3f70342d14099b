#pragma once

#include <atomic>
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

    SharedPlaylists() : data_(std::make_shared<std::vector<Playlist>>()) {}

    SharedPlaylists& operator=(std::vector<Playlist> playlists) {
        data_ = std::make_shared<std::vector<Playlist>>(std::move(playlists));
        return *this;
    }

    const std::vector<Playlist>& get() const { return *data_; }
    operator const std::vector<Playlist>&() const { return *data_; }

    auto begin() const { return data_->cbegin(); }
    auto end() const { return data_->cend(); }
    std::size_t size() const { return data_->size(); }
    bool empty() const { return data_->empty(); }
    const Playlist& operator[](std::size_t index) const { return (*data_)[index]; }
    const Playlist& front() const { return data_->front(); }
    const Playlist& back() const { return data_->back(); }

    // The collections as they are now, unchanged by later edits, for any thread to read.
    Snapshot snapshot() const { return data_; }

    // The collections for an edit in place. References obtained before stay valid unless a snapshot
    // was held elsewhere, in which case the edit works on a copy.
    std::vector<Playlist>& edit() {
        if (data_.use_count() != 1) {
            data_ = std::make_shared<std::vector<Playlist>>(*data_);
        } else {
            // The last other owner may have just let go on its thread: see its reads finished.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *data_;
    }

private:
    std::shared_ptr<std::vector<Playlist>> data_;
};

}  // namespace quorvel

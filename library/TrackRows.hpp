#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "library/Track.hpp"

namespace quorvel {

// Some songs of one collection, in stored order, read in place: the rows of the song table. Made
// without copying a song, so a search over a large collection costs what the search costs. Like any
// reference into the collections, valid only until they change; `version` is the collections'
// change counter, and a use after a change stops the program (it would read songs that moved).
class TrackRows {
public:
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Track;
        using difference_type = std::ptrdiff_t;
        using pointer = const Track*;
        using reference = const Track&;

        Iterator() = default;
        Iterator(const TrackRows* rows, std::size_t index) : rows_(rows), index_(index) {}

        reference operator*() const { return (*rows_)[index_]; }
        pointer operator->() const { return &(*rows_)[index_]; }
        reference operator[](difference_type n) const {
            return (*rows_)[static_cast<std::size_t>(index_ + n)];
        }
        Iterator& operator++() { return ++index_, *this; }
        Iterator operator++(int) { return Iterator(rows_, index_++); }
        Iterator& operator--() { return --index_, *this; }
        Iterator operator--(int) { return Iterator(rows_, index_--); }
        Iterator& operator+=(difference_type n) { return index_ += static_cast<std::size_t>(n), *this; }
        Iterator& operator-=(difference_type n) { return index_ -= static_cast<std::size_t>(n), *this; }
        friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
        friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
        friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.index_ <=> b.index_; }

    private:
        const TrackRows* rows_ = nullptr;
        std::size_t index_ = 0;
    };

    TrackRows() = default;
    // Every song of `tracks`.
    TrackRows(const std::vector<Track>& tracks, const std::uint64_t& version)
        : tracks_(&tracks), version_(&version), madeAt_(version) {}
    // The songs of `tracks` at `positions` (ascending).
    TrackRows(const std::vector<Track>& tracks, std::vector<std::size_t> positions,
              const std::uint64_t& version)
        : tracks_(&tracks),
          positions_(std::move(positions)),
          all_(false),
          version_(&version),
          madeAt_(version) {}

    std::size_t size() const {
        if (tracks_ == nullptr) return 0;
        return all_ ? tracks_->size() : positions_.size();
    }
    bool empty() const { return size() == 0; }

    const Track& operator[](std::size_t row) const {
        if (*version_ != madeAt_) usedAfterChange();
        return (*tracks_)[all_ ? row : positions_[row]];
    }
    const Track& front() const { return (*this)[0]; }
    const Track& back() const { return (*this)[size() - 1]; }

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

    // Copies of the songs, for keeping beyond the next change.
    std::vector<Track> copies() const { return std::vector<Track>(begin(), end()); }

private:
    [[noreturn]] static void usedAfterChange();

    const std::vector<Track>* tracks_ = nullptr;
    std::vector<std::size_t> positions_;
    bool all_ = true;
    const std::uint64_t* version_ = nullptr;
    std::uint64_t madeAt_ = 0;
};

}  // namespace quorvel

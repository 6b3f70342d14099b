#pragma once

#include <QUuid>
#include <string>
#include <vector>

#include "library/Track.hpp"

namespace quorvel {

// A collection: its songs by value, in stored (and playback) order.
struct Playlist {
    QUuid id;
    std::string name;
    std::vector<Track> tracks;

    // A new collection with a fresh random id and no songs.
    static Playlist make(std::string name) { return Playlist{QUuid::createUuid(), std::move(name), {}}; }
};

}  // namespace quorvel

#pragma once

#include <QByteArray>
#include <QUuid>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>

#include "library/TrackColor.hpp"
#include "library/Uuid.hpp"

namespace quorvel {

// One song of a collection. Texts are UTF-8.
struct Track {
    QUuid id;
    QByteArray bookmark;       // opaque file bookmark made at import
    std::string fallbackPath;  // absolute path at import; tried when the bookmark leads nowhere
    std::string title;
    std::string artist;
    double duration = 0;  // seconds
    std::int64_t rating = 0;
    TrackColor color = TrackColor::none;

    // The song's audio file: the bookmark's file if an item exists there, else fallbackPath if it
    // is an absolute path without a NUL byte and an item exists there. Never prompts. Throws
    // QuorvelError when neither leads to an item.
    std::filesystem::path resolveURL() const;

    friend bool operator==(const Track&, const Track&) = default;
};

// Collections are republished as whole lists; growing them must move songs, not copy them.
static_assert(std::is_nothrow_move_constructible_v<Track>);

}  // namespace quorvel

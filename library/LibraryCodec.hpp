#pragma once

#include <string>
#include <string_view>

#include "library/LibraryState.hpp"

// The JSON form of the library file: pretty-printed UTF-8 with the keys of every object in ascending
// order, upper-case UUIDs, Base64 bookmarks. Reading takes all of the file or nothing.
namespace quorvel::LibraryCodec {

// Throws PlatformError when the bytes are not JSON, a required key is missing or null, a value has
// the wrong type, a UUID or Base64 text cannot be read, an integer key holds a non-integer or
// "repeatMode" is not one of its raw strings. Unknown keys are ignored; the clamps of the
// preferences apply here.
LibraryState decode(std::string_view bytes);

// Throws PlatformError when a number is not finite, since JSON cannot carry it.
std::string encode(const LibraryState& state);

// The same for the parts of a state that are held elsewhere (schemaVersion is always written as 1).
std::string encode(const std::vector<Playlist>& playlists, const std::optional<QUuid>& selectedID,
                   const Preferences& preferences);

}  // namespace quorvel::LibraryCodec

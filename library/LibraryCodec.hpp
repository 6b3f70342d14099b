#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "library/LibraryState.hpp"
#include "library/RegularFile.hpp"

// The JSON form of the library file: pretty-printed UTF-8 with the keys of every object in ascending
// order, upper-case UUIDs, Base64 bookmarks. Reading takes all of the file or nothing.
namespace quorvel::LibraryCodec {

// Throws PlatformError when the bytes are not JSON, a required key is missing or null, a value has
// the wrong type, a UUID or Base64 text cannot be read, an integer key holds a non-integer or
// "repeatMode" is not one of its raw strings. Unknown keys are ignored; the clamps of the
// preferences apply here.
LibraryState decode(std::string_view bytes);

// The same for a file's whole content: the parser reads ahead into the room that follows it
// instead of copying a large file first.
LibraryState decodeFileContent(const RegularFile::Content& content);

// Throws PlatformError when a number is not finite, since JSON cannot carry it.
std::string encode(const LibraryState& state);

// The same for the parts of a state that are held elsewhere (schemaVersion is always written as 1).
std::string encode(const std::vector<Playlist>& playlists, const std::optional<QUuid>& selectedID,
                   const Preferences& preferences);

// Receives the text in pieces, in order.
using Sink = std::function<void(std::string_view)>;

// The same text handed to `sink` piece by piece as it is made, so that a large library is never
// held as one text. A failure (a number that is not finite) throws part way: whatever was handed
// over by then must be thrown away.
void encode(const std::vector<Playlist>& playlists, const std::optional<QUuid>& selectedID,
            const Preferences& preferences, const Sink& sink);

}  // namespace quorvel::LibraryCodec

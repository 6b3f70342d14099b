#pragma once

// Writes the program's library file holding one collection "Сет", shown, of songs whose files the
// caller made, as an import would have recorded them. Header-only.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/Bookmark.hpp"
#include "library/LibraryCodec.hpp"

namespace quorvel::test {

struct LibrarySong {
    std::filesystem::path file;
    std::string title;
    double seconds = 0;  // the length the import measured
};

inline void writeSongLibrary(const std::filesystem::path& libraryFile,
                             const std::vector<LibrarySong>& songs) {
    LibraryState state;
    Playlist playlist = Playlist::make("Сет");
    for (const LibrarySong& song : songs) {
        Track track;
        track.id = QUuid::createUuid();
        track.bookmark = Bookmark::create(song.file);
        track.fallbackPath = song.file.string();
        track.title = song.title;
        track.artist = "Оркестр";
        track.duration = song.seconds;
        playlist.tracks.push_back(track);
    }
    state.playlists.push_back(playlist);
    state.selectedID = playlist.id;
    std::filesystem::create_directories(libraryFile.parent_path());
    std::ofstream(libraryFile, std::ios::binary | std::ios::trunc) << LibraryCodec::encode(state);
}

}  // namespace quorvel::test

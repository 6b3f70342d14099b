/*
 * Helpers for the library tests: whole files read and written as raw bytes, song records built
 * from a title, and a temporary data home. TemporaryDataHome points the process-wide XDG_DATA_HOME
 * at a folder of its own, so it has to exist before the code that looks the variable up. Its paths
 * all derive from that folder, and writeLibrary makes the library folder first because an output
 * stream does not create missing parents.
 */
#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "library/Track.hpp"

namespace quorvel::testing {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A song record with a fresh id; the file need not exist.
inline Track makeTrack(std::string title, std::string artist = "", std::string path = "") {
    Track track;
    track.id = QUuid::createUuid();
    track.bookmark = QByteArray("token");
    // Reads the title before the next line moves it away: makeTrack("A") gets /music/A.mp3.
    track.fallbackPath = path.empty() ? "/music/" + title + ".mp3" : std::move(path);
    track.title = std::move(title);
    track.artist = std::move(artist);
    track.duration = 180.5;
    return track;
}

// A temporary folder that is the XDG data home while the object lives.
class TemporaryDataHome {
public:
    TemporaryDataHome() {
        if (const char* old = std::getenv("XDG_DATA_HOME")) previous_ = old;
        ::setenv("XDG_DATA_HOME", dir_.path().toStdString().c_str(), 1);
    }
    // The body runs before the members are destroyed, so the variable has its old value back, or
    // is unset again, before the folder goes.
    ~TemporaryDataHome() {
        if (previous_) {
            ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    TemporaryDataHome(const TemporaryDataHome&) = delete;
    TemporaryDataHome& operator=(const TemporaryDataHome&) = delete;

    std::filesystem::path path() const { return dir_.path().toStdString(); }
    std::filesystem::path libraryFolder() const { return path() / "Quorvel"; }
    std::filesystem::path libraryFile() const { return libraryFolder() / "library.json"; }
    std::filesystem::path backupFile() const { return libraryFolder() / "library-before-filenames-v1.json"; }

    void writeLibrary(const std::string& bytes) const {
        std::filesystem::create_directories(libraryFolder());
        writeFile(libraryFile(), bytes);
    }

private:
    QTemporaryDir dir_;
    std::optional<std::string> previous_;
};

}  // namespace quorvel::testing

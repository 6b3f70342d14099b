/*
 * Examines one audio file and packs the result into an Outcome: a filled Track on success,
 * otherwise a line of text for the user. Errors inside the examination, its own refusal included,
 * are thrown and turned into that line in one place.
 */
#include "model/FileExamination.hpp"

#include <QUuid>
#include <exception>

#include "library/Bookmark.hpp"
#include "library/FileNameTitle.hpp"
#include "platform/errors/Error.hpp"
#include "platform/media/AudioFileInfo.hpp"
#include "platform/media/TagReader.hpp"

namespace quorvel::FileExamination {

namespace fs = std::filesystem;

// "/music/a.mp3//" becomes "/music/a.mp3"; the root "/" stays, as the last character is never
// removed.
std::string filePath(const fs::path& url) {
    std::string text = url.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The separators go first because filename() of "a/b/" would be empty.
std::string lastPathComponent(const fs::path& path) { return fs::path(filePath(path)).filename().string(); }

Outcome examine(const fs::path& url) {
    // Taken before the try block, since both handlers need it.
    const std::string name = lastPathComponent(url);
    try {
        const media::AudioFileInfo info = media::AudioFileInfo::read(url);
        // A container that states no length (FLAC written to a pipe) was looked into for audio.
        if (!info.hasAudio || info.channelCount > 2) throw QuorvelError(notMonoOrStereoMessage);

        Track track;
        track.id = QUuid::createUuid();
        track.title = fileNameTitle(name);
        track.artist = media::readTags(url).artist.value_or(unknownArtist);
        track.bookmark = Bookmark::create(url);
        track.fallbackPath = filePath(url);
        // 0 when not even the packets tell; the song's analysis fills it in (AppModelEngines.cpp).
        track.duration = static_cast<double>(info.frames) / info.sampleRate;
        return Outcome{std::move(track), {}};
    } catch (const std::exception& error) {
        return Outcome{std::nullopt, name + ": " + errorInfo(error).description};
    } catch (...) {
        // Catches what is thrown without deriving from std::exception.
        return Outcome{std::nullopt, name + ": " + errorInfo(std::current_exception()).description};
    }
}

}  // namespace quorvel::FileExamination

#include "platform/media/TagReader.hpp"

#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <string>
#include <system_error>

namespace quorvel::media {

SongTags readTags(const std::filesystem::path& path) {
    SongTags tags;
    // TagLib opens whatever it is given: a FIFO or a device named like a song would block it.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return tags;
    try {
        TagLib::FileRef file(path.c_str(), false);
        if (file.isNull()) return tags;
        // Every artist value in the file's order; the last non-empty one names the song, so a
        // later artist item overrides an earlier one.
        const TagLib::PropertyMap all = file.file()->properties();
        if (auto found = all.find("ARTIST"); found != all.end())
            for (const TagLib::String& value : found->second)
                if (!value.isEmpty()) tags.artist = value.to8Bit(true);

        if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file.file()); mp4 != nullptr && mp4->hasMP4Tag()) {
            const TagLib::MP4::Tag* tag = mp4->tag();
            if (tag->contains("tmpo")) {
                const int value = tag->item("tmpo").toInt();
                tags.tempo.push_back({static_cast<double>(value), std::to_string(value)});
            }
            return tags;
        }
        if (auto found = all.find("BPM"); found != all.end())
            for (const TagLib::String& value : found->second)
                tags.tempo.push_back({std::nullopt, value.to8Bit(true)});
    } catch (...) {
        // TagLib reports problems through null objects; anything else still means "no tags".
    }
    return tags;
}

}  // namespace quorvel::media

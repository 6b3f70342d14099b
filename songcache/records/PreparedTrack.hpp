#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The analysis record of one song file. Stored as "analysis.json" in its key folder of the
// analysis cache; `stemsReady` and `audioPath` describe the current run only and never reach
// the disk.
struct PreparedTrack {
    static constexpr std::int64_t currentVersion = 3;

    std::int64_t version = currentVersion;
    std::string key;
    std::int64_t frames = 0;
    std::vector<float> rms;
    std::vector<float> peaks;
    std::optional<double> bpm;
    std::optional<double> beatAnchor;
    std::optional<bool> tempoFromTag;
    bool stemsReady = false;
    std::optional<std::string> audioPath;

    // <analysis cache root>/<key>/ (not created here).
    std::filesystem::path folder() const;
    // `audioPath` when set, else folder(): where "original.caf" and "music.caf" live.
    std::filesystem::path audioFolder() const;

    // Writes "analysis.json" into folder(), which must exist and must not be a link, atomically;
    // `stemsReady` is written false and `audioPath` left out. Throws QuorvelError for a
    // non-finite number (nothing written) and PlatformError ("POSIX") for a failed write.
    void save() const;

    // The compact JSON text of the stored form; throws QuorvelError for a non-finite number.
    std::string encoded() const;
    // Decodes a stored form; nothing when the text is not JSON or a required member is
    // missing or of the wrong type. `stemsReady` and `audioPath` are reset.
    static std::optional<PreparedTrack> decode(std::string_view text);
    // The reuse rule: version 3, the expected key, at least one frame, equal envelopes.
    bool isReusable(std::string_view expectedKey) const;
    // The stored record of `key` when it exists, decodes and may be reused; never throws. A
    // record reached through a link, or far larger than any real one, counts as damaged.
    static std::optional<PreparedTrack> loadReusable(const std::string& key);

    friend bool operator==(const PreparedTrack&, const PreparedTrack&) = default;
};

}  // namespace quorvel

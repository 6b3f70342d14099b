#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "platform/media/TagReader.hpp"

namespace quorvel::BPMMetadata {

// Accepted tag tempos, inclusive.
inline constexpr double minimumBPM = 30;
inline constexpr double maximumBPM = 300;

// The tempo tag of a song file (ID3v2 TBPM, MP4 tmpo, Vorbis/FLAC BPM): the first item with
// a usable value, its number before its text. Never throws.
std::optional<double> read(const std::filesystem::path& url);

// The rule on items already read, in order.
std::optional<double> pick(std::span<const media::TempoTagItem> items);

// A tag text as a tempo: trimmed, "," read as ".", the whole rest one C-locale number.
std::optional<double> parseText(std::string_view text);

}  // namespace quorvel::BPMMetadata

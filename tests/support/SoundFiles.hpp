#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace quorvel::testing {

// Sample of channel `channel` at frame `frame`.
using Signal = std::function<float(std::int64_t frame, int channel)>;

// Writes a sound with libsndfile in `sndfileFormat` (e.g. SF_FORMAT_WAV | SF_FORMAT_FLOAT).
void writeSound(const std::filesystem::path& path, int sndfileFormat, int sampleRate, int channels,
                std::int64_t frames, const Signal& signal);

// Writes what the ffmpeg tool reads with `input` (its input options, e.g. "-f lavfi -i
// sine=duration=3" or "-i song.wav") as stereo FLAC through a pipe, as streaming encoders write
// it: the header states no length. False when ffmpeg failed.
bool writePipedFlac(const std::filesystem::path& path, const std::string& input);
// The same in the container of ffmpeg's muxer `format` (e.g. "matroska", FLAC inside).
bool writePiped(const std::filesystem::path& path, const std::string& input, const std::string& format);

Signal sine(double frequency, double sampleRate, float amplitude);
Signal constant(float value);
// Short 2 kHz bursts of 10 ms every 60/bpm seconds, the first at `firstBeat` seconds.
Signal clicks(double bpm, double firstBeat, double sampleRate);
// White noise of the given peak level; the same seed gives the same noise, so a stretch of it names
// its place in the song.
Signal noise(std::uint32_t seed, float level);

}  // namespace quorvel::testing

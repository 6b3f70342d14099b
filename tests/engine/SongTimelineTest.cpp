#include <gtest/gtest.h>
#include <sndfile.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "engine/FilePlayer.hpp"
#include "platform/media/SongDecoder.hpp"
#include "platform/media/SongReader.hpp"
#include "songcache/pcm/PCMCache.hpp"
#include "tests/support/ManualOutput.hpp"
#include "tests/support/MediaFixtures.hpp"

namespace quorvel {
namespace {

constexpr int mp3Format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

// A song in which every stretch is unique (quiet noise) and 2 kHz bursts of 5 ms mark known
// times, 0.37 s apart, so that a shifted decode shows both as different samples and as bursts
// in the wrong place.
constexpr double burstPeriod = 0.37;
constexpr double firstBurst = 0.2;

testing::Signal markedNoise(double sampleRate, float noiseLevel = 0.05f) {
    return [sampleRate, noiseLevel](std::int64_t frame, int channel) {
        std::uint32_t state =
            static_cast<std::uint32_t>(frame) * 2654435761u + static_cast<std::uint32_t>(channel);
        state ^= state >> 15;
        state *= 2246822519u;
        state ^= state >> 13;
        const float noise = noiseLevel * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        const double t = static_cast<double>(frame) / sampleRate - firstBurst;
        const double phase = t < 0 ? 1.0 : std::fmod(t, burstPeriod);
        const float burst =
            phase < 0.005 ? 0.7f * static_cast<float>(std::sin(2 * M_PI * 2000.0 * phase)) : 0.0f;
        return noise + burst;
    };
}

struct SongCase {
    const char* name;
    int sndfileFormat;
    const char* extension;
    int sampleRate;
    int channels;
    double seconds;
    float noiseLevel = 0.05f;  // none: silence between the bursts, an MP3 of tiny frames
    bool piped = false;        // FLAC written through a pipe: its header states no length
};

void PrintTo(const SongCase& song, std::ostream* out) { *out << song.name; }

// Resampling after a seek may round differently in the last bits, never more.
float seekTolerance(const SongCase& song) { return song.sampleRate == 44100 ? 0.0f : 1e-6f; }

std::filesystem::path writeSong(const SongCase& song) {
    const auto folder = testing::freshFolder(song.name);
    const auto path = folder / (std::string("song.") + song.extension);
    const auto written = song.piped ? folder / "source.wav" : path;
    testing::writeSound(written, song.sndfileFormat, song.sampleRate, song.channels,
                        static_cast<std::int64_t>(song.seconds * song.sampleRate),
                        markedNoise(song.sampleRate, song.noiseLevel));
    if (song.piped) {
        EXPECT_TRUE(testing::writePipedFlac(path, "-i '" + written.string() + "'")) << "ffmpeg failed";
    }
    return path;
}

std::unique_ptr<media::SongDecoder> openDecoder(const std::filesystem::path& path, std::uint32_t channels) {
    std::unique_ptr<media::SongDecoder> decoder;
    EXPECT_EQ(media::SongDecoder::open(path, decoder), 0);
    EXPECT_EQ(decoder->setClientFormat(media::standardFormat(44100, channels)), 0);
    return decoder;
}

// Up to `frames` frames (all when negative) from the decoder's position, one array per channel.
std::vector<std::vector<float>> readFrames(media::SongDecoder& decoder, std::uint32_t channels,
                                           std::int64_t frames = -1) {
    auto block = media::PCMBuffer::make(media::standardFormat(44100, channels), 8192);
    std::vector<std::vector<float>> out(channels);
    while (frames < 0 || static_cast<std::int64_t>(out[0].size()) < frames) {
        const auto wanted = static_cast<std::uint32_t>(
            frames < 0 ? 8192
                       : std::min<std::int64_t>(8192, frames - static_cast<std::int64_t>(out[0].size())));
        std::uint32_t got = 0;
        EXPECT_EQ(decoder.read(*block, wanted, got), 0);
        if (got == 0) break;
        for (std::uint32_t c = 0; c < channels; ++c)
            out[c].insert(out[c].end(), block->floatChannelData(c), block->floatChannelData(c) + got);
    }
    return out;
}

// First frame of each burst: a sample above half the bursts' level after a quiet stretch.
std::vector<std::int64_t> burstOnsets(const std::vector<float>& samples) {
    std::vector<std::int64_t> onsets;
    std::int64_t quiet = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.3f) {
            if (quiet > 2000) onsets.push_back(static_cast<std::int64_t>(i));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

class SongTimeline : public ::testing::TestWithParam<SongCase> {};

// The decoded song lies on the source's timeline: the bursts sound where they were written
// (within 1 ms), and an MP3's encoder delay and padding are not part of the song.
TEST_P(SongTimeline, DecodeFromTheStartKeepsTheSourceTimes) {
    const SongCase song = GetParam();
    const auto path = writeSong(song);
    auto decoder = openDecoder(path, static_cast<std::uint32_t>(song.channels));
    const auto decoded = readFrames(*decoder, static_cast<std::uint32_t>(song.channels));
    const auto expectedFrames = static_cast<std::int64_t>(std::llround(song.seconds * 44100));
    EXPECT_EQ(static_cast<std::int64_t>(decoded[0].size()), expectedFrames);

    const auto onsets = burstOnsets(decoded[0]);
    const auto bursts = static_cast<std::size_t>((song.seconds - firstBurst) / burstPeriod) + 1;
    ASSERT_EQ(onsets.size(), bursts);
    for (std::size_t b = 0; b < bursts; ++b) {
        const double written = (firstBurst + burstPeriod * static_cast<double>(b)) * 44100;
        EXPECT_NEAR(static_cast<double>(onsets[b]), written, 44.1) << "burst " << b;
    }
}

// A seek to frame t gives the very frames a decode from the start gives at t: at the start,
// inside the codec's and the resampler's preroll, in the middle, backwards, near the end, on a
// fresh decoder (an MP3 then has no packet index yet) and past the end.
TEST_P(SongTimeline, SeeksLandOnTheFramesOfADecodeFromTheStart) {
    const SongCase song = GetParam();
    const auto path = writeSong(song);
    const auto channels = static_cast<std::uint32_t>(song.channels);
    auto reference = readFrames(*openDecoder(path, channels), channels);
    const auto length = static_cast<std::int64_t>(reference[0].size());
    const float tolerance = seekTolerance(song);

    auto decoder = openDecoder(path, channels);
    const std::int64_t targets[] = {length / 2,     0,    1,          777,           5000,
                                    44100 * 2 + 17, 1000, length - 1, length - 4000, length / 3,
                                    length + 10};
    for (const bool fresh : {false, true}) {
        for (const std::int64_t target : targets) {
            if (fresh) decoder = openDecoder(path, channels);
            ASSERT_EQ(decoder->seek(target), 0);
            const auto got = readFrames(*decoder, channels, 3000);
            const std::int64_t expected = std::clamp<std::int64_t>(length - target, 0, 3000);
            ASSERT_EQ(static_cast<std::int64_t>(got[0].size()), expected) << target;
            for (std::uint32_t c = 0; c < channels; ++c)
                for (std::int64_t i = 0; i < expected; ++i)
                    ASSERT_NEAR(got[c][i], reference[c][target + i], tolerance)
                        << "seek to " << target << ", frame " << i << ", channel " << c
                        << (fresh ? ", fresh" : "");
        }
    }
}

// Measured ahead (MP3: its packets read once), and after a reader's background index is read (a
// player's first read starts it), an MP3's length is the decoded one: the container's own figure
// counts the encoder's delay and padding. Other formats know it from the start; a FLAC whose
// header states no length is measured when the reader opens it.
TEST_P(SongTimeline, ReaderLengthMatchesTheDecodedLength) {
    const SongCase song = GetParam();
    const auto path = writeSong(song);
    const auto expected = static_cast<std::int64_t>(std::llround(song.seconds * 44100));
    EXPECT_EQ(openDecoder(path, static_cast<std::uint32_t>(song.channels))->measureLength(), expected);
    media::SongReader reader(path);
    if (song.piped) {
        EXPECT_EQ(reader.lengthFrames(), expected) << "a player needs the length at once";
    }
    std::vector<float> first;
    ASSERT_EQ(reader.read(first, 4096), 4096u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reader.lengthFrames() != expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(reader.lengthFrames(), expected);
}

// The direct path (the file player on the song's own file) and the engine path (the decoded
// cache) play the same samples, from the start and after a seek. The cache alone fades the
// song's first and last 220 frames in and out.
TEST_P(SongTimeline, FilePlayerAndCachePlayTheSameSamples) {
    const SongCase song = GetParam();
    const auto path = writeSong(song);
    const auto cache = path.parent_path() / "original.caf";
    PCMCache::convert(path, cache);
    const testing::Sound cached = testing::readSound(cache);
    const std::int64_t length = cached.frames();
    ASSERT_EQ(length, static_cast<std::int64_t>(std::llround(song.seconds * 44100)));

    // The file player belongs to the application's main thread, as in the program.
    static int argc = 1;
    static char name[] = "test_media";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    audio::ManualOutput* output = nullptr;
    audio::FilePlayer player(path, [&output] {
        auto made = std::make_unique<audio::ManualOutput>();
        output = made.get();
        return std::unique_ptr<audio::OutputBackend>(std::move(made));
    });
    ASSERT_TRUE(player.play());
    ASSERT_NE(output, nullptr);
    // In steps the decoder keeps ahead of, as a sound card would pull them.
    std::vector<float> whole;
    while (static_cast<std::int64_t>(whole.size()) < 2 * length) {
        const std::vector<float> step = output->render(4096);
        whole.insert(whole.end(), step.begin(), step.end());
    }
    for (std::int64_t i = 220; i < length - 220; ++i) {
        ASSERT_EQ(whole[2 * i], cached.samples[0][i]) << "frame " << i;
        ASSERT_EQ(whole[2 * i + 1], cached.samples[1][i]) << "frame " << i;
    }

    for (const double seconds : {1.2345, 0.05, 2.5}) {
        player.pause();
        output->render(256);  // the pause fades out
        player.setCurrentTime(seconds);
        const auto target = static_cast<std::int64_t>(std::llround(seconds * 44100));
        ASSERT_TRUE(player.play());
        const std::vector<float> after = output->render(4000);
        // A resumed play fades in over its first 64 frames.
        for (std::int64_t i = 64; i < 4000; ++i) {
            ASSERT_NEAR(after[2 * i], cached.samples[0][target + i], seekTolerance(song))
                << seconds << " s, frame " << i;
            ASSERT_NEAR(after[2 * i + 1], cached.samples[1][target + i], seekTolerance(song))
                << seconds << " s, frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SongTimeline,
    ::testing::Values(SongCase{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", 44100, 2, 3.0},
                      SongCase{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", 44100, 2, 3.0},
                      SongCase{"mp3", mp3Format, "mp3", 44100, 2, 3.0},
                      SongCase{"mp3At22k", mp3Format, "mp3", 22050, 2, 3.0},
                      SongCase{"quietMp3At22k", mp3Format, "mp3", 22050, 2, 3.0, 0.0f},
                      SongCase{"flac48k", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac", 48000, 2, 3.0},
                      SongCase{"pipedFlac", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "flac", 44100, 2, 3.0, 0.05f,
                               true},
                      SongCase{"mp3Mono48k", mp3Format, "mp3", 48000, 1, 3.0}),
    [](const auto& info) { return std::string(info.param.name); });

// A mono song plays on both sides at full level, as the cache holds it; more channels are
// mixed down to stereo for the file player (the cache refuses them).
TEST(SongReader, DoublesMonoAndMixesDownMoreChannels) {
    const auto folder = testing::freshFolder("readerChannels");
    testing::writeSound(folder / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 10000,
                        markedNoise(44100));
    media::SongReader mono(folder / "mono.wav");
    std::vector<float> out;
    ASSERT_EQ(mono.read(out, 10000), 10000u);
    const testing::Sound source = testing::readSound(folder / "mono.wav");
    for (std::size_t i = 0; i < 10000; ++i) {
        ASSERT_EQ(out[2 * i], source.samples[0][i]) << i;
        ASSERT_EQ(out[2 * i + 1], source.samples[0][i]) << i;
    }

    testing::writeSound(folder / "surround.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 6, 48000,
                        [](std::int64_t, int channel) { return channel == 0 ? 0.5f : 0.0f; });
    media::SongReader surround(folder / "surround.wav");
    EXPECT_EQ(surround.lengthFrames(), 44100);
    out.clear();
    EXPECT_EQ(surround.read(out, 50000), 44100u);
    // Front left reaches the left side only.
    EXPECT_GT(out[2 * 20000], 0.2f);
    EXPECT_EQ(out[2 * 20000 + 1], 0.0f);
}

}  // namespace
}  // namespace quorvel

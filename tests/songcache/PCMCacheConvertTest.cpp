/*
 * Runs PCMCache::convert on generated songs and checks the cache file it writes. Constant signals
 * show the exact fade gains, and sines show that rate, length, channels and pitch survive decoding
 * and resampling. Further tests cover inputs that are refused, cut short or cancelled. Sources are
 * written with libsndfile, and for MP4 with an outside encoder, while failures are compared as the
 * text that AudioDiagnostics makes of them. A refused input leaves no output file, but a cancelled
 * conversion leaves a partial one.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <thread>

#include "platform/errors/AudioDiagnostics.hpp"
#include "songcache/pcm/PCMCache.hpp"
#include "tests/support/MediaFixtures.hpp"

namespace quorvel {
namespace {

using testing::Signal;

// Works out the gain for one frame, on its own terms, from the position in the song and in the
// last block. The two ramps multiply where they overlap: in a song of 150 frames, frame 75 gets 75
// / 220 times 74 / 220, about 0.115.
float expectedGain(std::int64_t frame, std::int64_t total, std::int64_t lastBlockStart) {
    float gain = std::min(static_cast<float>(frame) / 220.0f, 1.0f);
    if (frame >= lastBlockStart) {
        // k is the length of the last block. With 32,868 frames it is 100, so the fade-out begins
        // at 99 / 220, or 0.45, instead of 1, and still reaches zero on the last frame.
        const std::int64_t k = total - lastBlockStart;
        gain *= std::min(static_cast<float>(k - 1 - (frame - lastBlockStart)) / 220.0f, 1.0f);
    }
    return gain;
}

// The name becomes part of the test name, where GoogleTest accepts no spaces or punctuation.
struct EdgeCase {
    const char* name;
    std::int64_t frames;
};

class ConvertEdges : public ::testing::TestWithParam<EdgeCase> {};

// A constant float source shows the exact gains: fade-in from frame 0, fade-out only in the
// last block read, whatever its size.
TEST_P(ConvertEdges, AppliesFadeInAndFadeOutOfTheLastBlock) {
    const EdgeCase edge = GetParam();
    const auto folder = testing::freshFolder("edges");
    const auto source = folder / "source.wav";
    testing::writeSound(source, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, edge.frames,
                        [](std::int64_t, int c) { return c == 0 ? 0.5f : -0.25f; });
    // The source already has the rate and channel count of the cache, so nothing but the fades
    // should change its samples.
    PCMCache::convert(source, folder / "out.caf");
    const testing::Sound sound = testing::readSound(folder / "out.caf");
    ASSERT_EQ(sound.sampleRate, 44100);
    ASSERT_EQ(sound.channels, 2);
    ASSERT_EQ(sound.frames(), edge.frames);
    // Subtracting 1 keeps a song of whole blocks from getting an empty last one: 65,536 frames
    // give 65,535 / 32,768 = 1, so the last block starts at 32,768 and not at 65,536. For 32,868
    // frames the result is 32,768 too, and for 150 it is 0.
    const std::int64_t lastBlockStart = ((edge.frames - 1) / 32768) * 32768;
    for (std::int64_t i = 0; i < edge.frames; ++i) {
        const float gain = expectedGain(i, edge.frames, lastBlockStart);
        // Exact comparison works because 0.5 and -0.25 are powers of two, so multiplying by them
        // adds no rounding to the gain.
        ASSERT_EQ(sound.samples[0][i], 0.5f * gain) << "frame " << i;
        ASSERT_EQ(sound.samples[1][i], -0.25f * gain) << "frame " << i;
    }
    // Both ends must be true silence, or playback would click. For the song of one frame these two
    // lines check the same sample.
    EXPECT_EQ(sound.samples[0][0], 0.0f);
    EXPECT_EQ(sound.samples[0][edge.frames - 1], 0.0f);
}

// The lengths cover a full last block, one too short for a complete fade-out, a song in which both
// fades overlap, a single block holding both edges, and one frame that is first and last at once.
INSTANTIATE_TEST_SUITE_P(Lengths, ConvertEdges,
                         ::testing::Values(EdgeCase{"wholeBlocks", 2 * 32768},
                                           EdgeCase{"shortLastBlock", 32768 + 100},
                                           EdgeCase{"shorterThanFade", 150}, EdgeCase{"oneBlock", 5000},
                                           EdgeCase{"oneFrame", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// sndfileFormat is what the source is written in; lossless selects how closely length and signal
// must match.
struct FormatCase {
    const char* name;
    int sndfileFormat;
    const char* extension;
    int sampleRate;
    int channels;
    bool lossless;
};

class ConvertFormats : public ::testing::TestWithParam<FormatCase> {};

// Every format reaches the cache as 44.1 kHz stereo float of the converted length, and the
// signal survives (exactly for lossless 44.1 kHz files, closely otherwise).
TEST_P(ConvertFormats, DecodesToStereo44100) {
    const FormatCase format = GetParam();
    const auto folder = testing::freshFolder(format.name);
    const auto source = folder / (std::string("song.") + format.extension);
    const std::int64_t frames = format.sampleRate * 3;
    const Signal signal = testing::sine(441.0, format.sampleRate, 0.5f);
    testing::writeSound(source, format.sndfileFormat, format.sampleRate, format.channels, frames, signal);
    PCMCache::convert(source, folder / "out.caf");
    const testing::Sound sound = testing::readSound(folder / "out.caf");
    ASSERT_EQ(sound.sampleRate, 44100);
    ASSERT_EQ(sound.channels, 2);
    // Three seconds give 132,300 frames at any source rate: 144,000 frames at 48 kHz times 44,100
    // / 48,000. Lossy formats get 2,048 frames of room for the padding their coders add.
    const double expected = static_cast<double>(frames) * 44100.0 / format.sampleRate;
    EXPECT_NEAR(static_cast<double>(sound.frames()), expected, format.lossless ? 2.0 : 2048.0);
    // A mono song is copied to both sides, so the channels must agree exactly and not just
    // closely.
    if (format.channels == 1) {
        EXPECT_EQ(sound.samples[0], sound.samples[1]);
    }
    // Compare the middle second against the same sine at 44.1 kHz.
    const Signal reference = testing::sine(441.0, 44100.0, 0.5f);
    // The first and last seconds are left out, which keeps the fades and any padding at the ends
    // out of the comparison.
    double error = 0;
    for (std::int64_t i = 44100; i < 88200; ++i)
        error = std::max<double>(error, std::fabs(sound.samples[0][i] - reference(i, 0)));
    // A 16-bit step is about 3e-5, so 1e-4 leaves room for rounding only; resampling gets 2e-3.
    // The sine moves by at most 0.031 a frame (0.5 times 2 pi / 100), so the lossy limit of 0.15
    // allows a shift of some four frames.
    if (format.lossless && format.sampleRate == 44100)
        EXPECT_LT(error, 1e-4);
    else if (format.lossless)
        EXPECT_LT(error, 2e-3);
    else
        EXPECT_LT(error, 0.15);  // lossy codecs may shift the signal by their delay
}

// Between them the cases take the direct path at 44.1 kHz, the resampled one at 48 kHz, and mono
// input.
INSTANTIATE_TEST_SUITE_P(
    Formats, ConvertFormats,
    ::testing::Values(FormatCase{"wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", 44100, 2, true},
                      FormatCase{"flacMono48k", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", 48000, 1, true},
                      FormatCase{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "aiff", 44100, 2, true},
                      FormatCase{"cafFloat48k", SF_FORMAT_CAF | SF_FORMAT_FLOAT, "caf", 48000, 2, true},
                      FormatCase{"alacCaf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, "caf", 44100, 2, true},
                      FormatCase{"vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", 44100, 2, false},
                      FormatCase{"opus48k", SF_FORMAT_OGG | SF_FORMAT_OPUS, "opus", 48000, 2, false},
                      FormatCase{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", 44100, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertMP4, DecodesAACAndALACInMP4) {
    for (const char* codec : {"aac", "alac"}) {
        const auto folder = testing::freshFolder(codec);
        testing::writeSound(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 48000 * 2,
                            testing::sine(300, 48000, 0.4f));
        // libsndfile does not write MP4, so a WAV is made first and the tool encodes it.
        testing::encodeWithTool(folder / "song.wav", folder / "song.m4a", codec);
        PCMCache::convert(folder / "song.m4a", folder / "out.caf");
        const testing::Sound sound = testing::readSound(folder / "out.caf");
        EXPECT_EQ(sound.sampleRate, 44100);
        // Two seconds at 48 kHz become 88,200 frames. Only length and rate are checked here, not
        // the signal.
        EXPECT_NEAR(static_cast<double>(sound.frames()), 88200.0, 2048.0) << codec;
    }
}

// Two MP3s of different rates joined into one file: the second part is resampled from its own
// rate, so it keeps its length and pitch.
TEST(ConvertMP3, FollowsARateChangeInsideTheStream) {
    const auto folder = testing::freshFolder("joined");
    const int mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    testing::writeSound(folder / "a.mp3", mp3, 44100, 2, 44100 * 2, testing::sine(441, 44100, 0.4f));
    testing::writeSound(folder / "b.mp3", mp3, 48000, 2, 48000 * 2, testing::sine(441, 48000, 0.4f));
    // Joining the raw bytes gives a playable stream because each MP3 frame carries its own header,
    // including the sample rate.
    testing::writeText(folder / "ab.mp3",
                       testing::readText(folder / "a.mp3") + testing::readText(folder / "b.mp3"));
    PCMCache::convert(folder / "ab.mp3", folder / "out.caf");
    const testing::Sound sound = testing::readSound(folder / "out.caf");
    // Both parts last 2 s at 44.1 kHz plus the coder's padding (under 2,500 frames each); read
    // at the wrong rate the second would last 96,000 frames.
    EXPECT_GE(sound.frames(), 4 * 44100);
    // The limit is 181,400 frames. At the wrong rate the parts would give at least 88,200 + 96,000
    // = 184,200, which is over it.
    EXPECT_LT(sound.frames(), 4 * 44100 + 5000);
    // One second inside the second part: 441 periods, so 882 sign changes.
    ASSERT_GT(sound.frames(), 44100 * 3 + 44100 / 2);
    int crossings = 0;
    // Starting half a second after the nominal join at frame 88,200 keeps the join and its padding
    // out of the count.
    for (std::int64_t i = 44100 * 2 + 22050; i < 44100 * 3 + 22050; ++i)
        if ((sound.samples[0][i] >= 0) != (sound.samples[0][i + 1] >= 0)) ++crossings;
    // A second part played at the wrong rate would sound at about 405 Hz and give some 810
    // changes, far outside the tolerance of 10.
    EXPECT_NEAR(crossings, 882, 10);
}

// Runs the conversion and returns the text a user would see. If nothing is thrown the result is
// "no error", which matches none of the expected texts.
std::string failureText(const std::filesystem::path& source, const std::filesystem::path& destination) {
    try {
        PCMCache::convert(source, destination);
    } catch (const std::exception& error) {
        return AudioDiagnostics::describe(error, "S");
    }
    return "no error";
}

TEST(ConvertFailures, RefusesInputsThatAreNotMonoOrStereoSongs) {
    const auto folder = testing::freshFolder("failures");
    testing::writeText(folder / "text.mp3", "This is not a song at all.\nJust some words in a file.\n");
    testing::writeText(folder / "empty.mp3", "");
    testing::writeSound(folder / "surround.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 6, 48000,
                        testing::sine(440, 48000, 0.3f));

    // FFmpeg's code depends on how the open failed, so only the start of the text is fixed, up to
    // the minus sign of the code. The second call, in the failure message, runs only if the check
    // fails.
    EXPECT_EQ(
        failureText(folder / "text.mp3", folder / "a.caf").rfind("S · Открытие исходной песни [FFmpeg, -", 0),
        0u)
        << failureText(folder / "text.mp3", folder / "a.caf");
    EXPECT_EQ(failureText(folder / "empty.mp3", folder / "b.caf")
                  .rfind("S · Открытие исходной песни [FFmpeg, -", 0),
              0u);
    EXPECT_EQ(failureText(folder / "missing.flac", folder / "c.caf")
                  .rfind("S · Открытие исходной песни [FFmpeg, -", 0),
              0u);
    // Here the file opens and decodes well; it is the count of six channels that is refused, with
    // the cache's own error instead of one from FFmpeg.
    EXPECT_EQ(failureText(folder / "surround.wav", folder / "d.caf"),
              "S · Требуется моно или стереофайл [Quorvel.PCM, 2]");
    // A FIFO named like a song is refused at once instead of blocking the decoder.
    ASSERT_EQ(mkfifo((folder / "pipe.mp3").c_str(), 0600), 0);
    // On Linux -22 is FFmpeg's form of EINVAL. The exact code matters here, because it tells this
    // refusal from an ordinary failed open.
    EXPECT_EQ(failureText(folder / "pipe.mp3", folder / "e.caf"),
              "S · Открытие исходной песни [FFmpeg, -22]");
    // A refused song must not leave an output file that could later pass for a finished cache.
    for (const char* name : {"a.caf", "b.caf", "c.caf", "d.caf", "e.caf"})
        EXPECT_FALSE(std::filesystem::exists(folder / name));
}

TEST(ConvertFailures, TruncatedMP3DecodesWhatIsThereOrFailsClearly) {
    const auto folder = testing::freshFolder("truncated");
    testing::writeSound(folder / "whole.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 44100 * 4,
                        testing::sine(440, 44100, 0.4f));
    const std::string bytes = testing::readText(folder / "whole.mp3");
    // The cut falls at an arbitrary byte, most likely inside an MP3 frame, so the decoder has to
    // cope with a broken last frame.
    testing::writeText(folder / "half.mp3", bytes.substr(0, bytes.size() / 2));
    testing::writeText(folder / "head.mp3", bytes.substr(0, 40));

    PCMCache::convert(folder / "half.mp3", folder / "half.caf");
    const auto half = testing::readSound(folder / "half.caf").frames();
    // Half the bytes should hold about half of the four seconds, so between 1.5 and 2.5 seconds
    // are accepted.
    EXPECT_GT(half, 44100 * 1.5);
    EXPECT_LT(half, 44100 * 2.5);
    // Forty bytes may be recognised as MP3 and yield no audio, or not be recognised at all, so
    // either error is accepted.
    const std::string text = failureText(folder / "head.mp3", folder / "head.caf");
    EXPECT_TRUE(text.rfind("S · Открытие исходной песни [FFmpeg, -", 0) == 0 ||
                text == "S · Декодер вернул пустую песню [Quorvel.PCM, 4]")
        << text;
}

TEST(ConvertCancellation, StopsAtABlockAndLeavesThePartialFile) {
    const auto folder = testing::freshFolder("cancel");
    testing::writeSound(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100 * 2,
                        testing::sine(440, 44100, 0.4f));
    async::CancellationToken token;
    // Cancelling before the call makes the result independent of timing: the conversion must stop
    // at its first check.
    token.cancel();
    EXPECT_THROW(PCMCache::convert(folder / "song.wav", folder / "out.caf", token), CancellationError);
    // convert does not clean up after a cancellation, so the existence of the file does not mean
    // it is complete; removing it is up to the caller.
    EXPECT_TRUE(std::filesystem::exists(folder / "out.caf"));
}

TEST(ConvertCancellation, CancelDuringALongDecodeEndsBeforeTheSongIsDone) {
    const auto folder = testing::freshFolder("cancelLong");
    const std::int64_t frames = 44100LL * 300;
    testing::writeSound(folder / "song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, frames,
                        testing::sine(440, 44100, 0.4f));
    async::CancellationToken token;
    // The conversion runs on the test's own thread, so a second one has to watch the file and
    // cancel. Existence is tested first, because file_size throws when the file is missing.
    std::thread canceller([&] {
        // Cancel once the first block has reached the disk.
        while (!std::filesystem::exists(folder / "out.caf") ||
               std::filesystem::file_size(folder / "out.caf") < 300000)
            std::this_thread::yield();
        token.cancel();
    });
    EXPECT_THROW(PCMCache::convert(folder / "song.flac", folder / "out.caf", token), CancellationError);
    // The thread uses the token and the folder by reference, so it must end before they go out of
    // scope.
    canceller.join();
    // The full cache would take 13,230,000 frames times 8 bytes, about 106 MB; staying under half
    // of that shows that the decode really stopped early.
    EXPECT_LT(std::filesystem::file_size(folder / "out.caf"), static_cast<std::uintmax_t>(frames * 8 / 2));
}

}  // namespace
}  // namespace quorvel

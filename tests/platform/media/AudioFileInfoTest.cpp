/*
 * Checks what is read from an audio file's header and how unusable files are refused. Sound files,
 * broken media and plain text are written into scratch folders and then opened through the FFmpeg
 * reader or the libsndfile one. Good files must report exact format and length. Bad ones must
 * throw a PlatformError whose description is a cause the user can read, while its domain and code
 * remain those of the library that failed.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include "platform/errors/Error.hpp"
#include "platform/media/AudioFile.hpp"
#include "platform/media/AudioFileInfo.hpp"
#include "platform/media/DecoderErrors.hpp"
#include "platform/media/FFmpegHandles.hpp"
#include "tests/support/BadMediaFiles.hpp"
#include "tests/support/MediaFixtures.hpp"

namespace quorvel {
namespace {

TEST(AudioFileInfo, ReportsFormatAndLengthWithoutDecoding) {
    const auto folder = testing::freshFolder("info");
    // 96000 frames at 48000 per second make the duration of exactly 2.0 expected below.
    testing::writeSound(folder / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 96000,
                        testing::sine(440, 48000, 0.3f));
    testing::writeSound(folder / "stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 44100 * 3,
                        testing::sine(440, 44100, 0.3f));
    const auto mono = media::AudioFileInfo::read(folder / "mono.wav");
    EXPECT_EQ(mono.sampleRate, 48000);
    EXPECT_EQ(mono.channelCount, 1u);
    EXPECT_EQ(mono.frames, 96000);
    EXPECT_DOUBLE_EQ(mono.duration, 2.0);
    const auto stereo = media::AudioFileInfo::read(folder / "stereo.flac");
    EXPECT_EQ(stereo.channelCount, 2u);
    // Frames are counted once for both channels: three seconds give 132300, not twice that.
    EXPECT_EQ(stereo.frames, 44100 * 3);

    // The extension promises audio but the content is words, so the refusal has to come from the
    // content.
    testing::writeText(folder / "text.m4a", "words");
    try {
        media::AudioFileInfo::read(folder / "text.m4a");
        ADD_FAILURE() << "read a text file";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.info().domain, "FFmpeg");
        EXPECT_LT(error.info().code, 0);
        EXPECT_FALSE(error.info().description.empty());
    }
}

// The user reads why a file is refused, in Russian; the error keeps FFmpeg's domain and status.
TEST(AudioFileInfo, RefusalsNameTheKnownCause) {
    // Each file comes with the cause expected for it, so a bad file added to the helper is checked
    // here without further change. The failure below is not fatal, and the loop goes on to the
    // remaining files.
    for (const auto& bad : testing::writeBadMediaFiles(testing::freshFolder("bad"))) {
        SCOPED_TRACE(bad.path.filename().string());
        try {
            media::AudioFileInfo::read(bad.path);
            ADD_FAILURE() << "read as audio";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.info().description, bad.cause);
            EXPECT_EQ(error.info().domain, "FFmpeg");
            EXPECT_LT(error.info().code, 0);
        }
    }
}

// The status says what FFmpeg found; the words come from it and from the file.
TEST(DecoderErrors, CodesStayFFmpegsOwn) {
    const auto folder = testing::freshFolder("codes");
    const auto bad = testing::writeBadMediaFiles(folder);
    // Returns 0 when the file is read without an error. FFmpeg's error codes are negative, so 0
    // can match none of the expected ones and a file wrongly accepted still fails its check.
    const auto codeOf = [](const std::filesystem::path& path) {
        try {
            media::AudioFileInfo::read(path);
        } catch (const PlatformError& error) {
            return error.info().code;
        }
        return std::int64_t{0};
    };
    EXPECT_EQ(codeOf(folder / "video.mp4"), AVERROR_STREAM_NOT_FOUND);
    EXPECT_EQ(codeOf(folder / "unknown.wav"), AVERROR_DECODER_NOT_FOUND);
    EXPECT_EQ(codeOf(folder / "missing.mp3"), AVERROR(ENOENT));
    EXPECT_EQ(codeOf(folder / "cut.m4a"), AVERROR_INVALIDDATA);

    // A cause it cannot tell leaves FFmpeg's own text, under the caller's words when it has some.
    const auto unknown = media::DecoderErrors::ffmpegError(AVERROR(ENOMEM), folder / "video.mp4", "Слова");
    // Running out of memory says nothing about the file, so no cause is found: the caller's words
    // become the description and FFmpeg's own text moves into the failure reason.
    EXPECT_EQ(unknown.info().description, "Слова");
    EXPECT_EQ(unknown.info().failureReason, std::optional<std::string>("Cannot allocate memory"));
    const auto known =
        media::DecoderErrors::ffmpegError(AVERROR_STREAM_NOT_FOUND, folder / "video.mp4", "Слова");
    // A recognised cause takes the place of the caller's words. It already explains the refusal,
    // so no separate reason is attached.
    EXPECT_EQ(known.info().description, "В файле нет звуковой дорожки");
    EXPECT_FALSE(known.info().failureReason);
}

TEST(AudioFile, RefusalsNameTheKnownCause) {
    const auto folder = testing::freshFolder("sndfile");
    testing::writeText(folder / "words.caf", "Just words, no sound.\n");
    testing::writeText(folder / "empty.caf", "");
    // A folder with an audio extension: the name alone looks like a sound file, so it has to be
    // told apart by its kind.
    std::filesystem::create_directories(folder / "folder.caf");
    // missing.caf is deliberately not created above. The other three exist, and each has its own
    // cause, so an empty file is not merely reported as not being audio.
    const std::pair<const char*, const char*> cases[] = {
        {"words.caf", "Файл не является аудиофайлом"},
        {"empty.caf", "Файл пуст"},
        {"folder.caf", "Это папка, а не аудиофайл"},
        {"missing.caf", "Файл не найден"},
    };
    for (const auto& [name, cause] : cases) {
        try {
            // The constructor itself must throw; no read is needed to discover that the file is
            // unusable.
            media::AudioFile file(folder / name);
            ADD_FAILURE() << name << " opened";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.info().description, cause) << name;
            EXPECT_EQ(error.info().domain, "libsndfile") << name;
            // Only a nonzero code is required, since the four refusals need not share one number.
            // Zero is libsndfile's value for no error.
            EXPECT_NE(error.info().code, 0) << name;
        }
    }
}

}  // namespace
}  // namespace quorvel

#include <gtest/gtest.h>
#include <sndfile.h>

#include "platform/errors/Error.hpp"
#include "platform/media/AudioFileInfo.hpp"
#include "tests/support/MediaFixtures.hpp"

namespace quorvel {
namespace {

TEST(AudioFileInfo, ReportsFormatAndLengthWithoutDecoding) {
    const auto folder = testing::freshFolder("info");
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
    EXPECT_EQ(stereo.frames, 44100 * 3);
    EXPECT_TRUE(stereo.lengthDeclared);
    EXPECT_TRUE(stereo.hasAudio);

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

TEST(AudioFileInfo, AStreamWhoseContainerStatesNoLengthIsDecodedAndMeasured) {
    const auto folder = testing::freshFolder("piped");
    struct Case {
        const char* name;
        const char* source;
        bool hasAudio;
        std::int64_t frames;
    };
    const Case cases[] = {
        {"sine.flac", "sine=duration=3", true, 3 * 44100},
        {"silence.flac", "anullsrc=r=44100:cl=stereo:d=0", false, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testing::writePipedFlac(folder / c.name, std::string("-f lavfi -i ") + c.source))
            << "ffmpeg failed";
        const auto info = media::AudioFileInfo::read(folder / c.name);
        EXPECT_FALSE(info.lengthDeclared) << c.name;
        EXPECT_EQ(info.hasAudio, c.hasAudio) << c.name;
        EXPECT_EQ(info.frames, c.frames) << c.name;
        EXPECT_EQ(info.channelCount, 2u) << c.name;
    }
}

}  // namespace
}  // namespace quorvel

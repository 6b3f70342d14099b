/*
 * Checks the PCM cache from both ends: PCMCacheWriter turns planar or interleaved blocks into a
 * stereo float CAF at 44.1 kHz, and StemPCMReader takes windows of frames out of such a file. The
 * tests share one numbered signal from ramp, which writeRampCache sends through the writer in
 * pieces, so a lost, doubled or shifted frame shows up as a wrong sample. The writer has to be
 * closed before its file is read back. The last two tests need no file and check slicing and edge
 * fades in memory.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include "platform/errors/AudioDiagnostics.hpp"
#include "songcache/pcm/CacheAudio.hpp"
#include "songcache/pcm/PCMCacheWriter.hpp"
#include "songcache/pcm/StemPCMReader.hpp"
#include "tests/support/MediaFixtures.hpp"

namespace quorvel {
namespace {

// Frame i holds i / 1e6 on the left and -i / 1e6 on the right, so any read shows its frames.
StereoPCM ramp(std::int64_t from, std::int64_t count) {
    StereoPCM pcm;
    // Neighbouring frames stay distinct as floats: the highest index used here is 1,322,999, where
    // a step of one is about 7.6e-7 of the value, several times the spacing of floats.
    for (std::int64_t i = from; i < from + count; ++i) {
        pcm.left.push_back(static_cast<float>(i) / 1e6f);
        pcm.right.push_back(-static_cast<float>(i) / 1e6f);
    }
    return pcm;
}

// Writes in blocks of at most 100,000 frames so that the joins between blocks are tested too:
// 250,000 frames go out as 100,000, 100,000 and 50,000.
std::filesystem::path writeRampCache(const std::filesystem::path& path, std::int64_t frames) {
    PCMCacheWriter writer(path);
    for (std::int64_t start = 0; start < frames; start += 100000)
        writer.write(CacheAudio::buffer(ramp(start, std::min<std::int64_t>(100000, frames - start))));
    // Callers open the file by its path as soon as this returns, so it must be complete by then.
    writer.close();
    return path;
}

TEST(PCMCacheWriter, WritesInterleavedFloatCAFAt44100) {
    const auto folder = testing::freshFolder("writer");
    writeRampCache(folder / "a.caf", 250000);
    // libsndfile wants the format field zeroed before a file is opened for reading, and fills the
    // rest from the header.
    SF_INFO info{};
    SNDFILE* file = sf_open((folder / "a.caf").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_CAF);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    const testing::Sound sound = testing::readSound(folder / "a.caf");
    ASSERT_EQ(sound.frames(), 250000);
    const StereoPCM expected = ramp(0, 250000);
    EXPECT_EQ(sound.samples[0], expected.left);
    EXPECT_EQ(sound.samples[1], expected.right);
}

TEST(PCMCacheWriter, RefusesOtherFormatsAndWritesAfterClose) {
    const auto folder = testing::freshFolder("writerFormats");
    PCMCacheWriter writer(folder / "a.caf");
    const media::AudioFormat interleaved{44100, 2, true, media::SampleType::float32};
    const media::AudioFormat mono = media::standardFormat(44100, 1);
    const media::AudioFormat other = media::standardFormat(48000, 2);
    // Each format is wrong in one way only: the sample layout, the channel count or the rate. A
    // check that forgets one of them fails on its own case.
    for (const media::AudioFormat& format : {interleaved, mono, other}) {
        auto block = media::PCMBuffer::make(format, 64);
        ASSERT_TRUE(block);
        block->setFrameLength(64);
        try {
            writer.write(*block);
            ADD_FAILURE() << "written";
        } catch (const PlatformError& error) {
            EXPECT_EQ(AudioDiagnostics::describe(error, "S"),
                      "S · Неверный формат буфера кэша [Quorvel.PCM, 6]");
        }
    }
    // Blocks already laid out as the file is take their own path, and only in that layout.
    for (const media::AudioFormat& format : {PCMCache::format, mono, other}) {
        auto block = media::PCMBuffer::make(format, 64);
        ASSERT_TRUE(block);
        block->setFrameLength(64);
        EXPECT_THROW(writer.writeInterleaved(*block), PlatformError);
    }
    writer.close();
    // Closing twice is allowed, so cleanup code may call close without knowing whether it has
    // already run.
    EXPECT_NO_THROW(writer.close());
    EXPECT_THROW(writer.write(CacheAudio::buffer(ramp(0, 10))), PlatformError);
    // This block has the layout that writeInterleaved accepts, so only the closed state can be the
    // reason for the refusal.
    auto interleavedBlock = media::PCMBuffer::make(PCMCache::fileFormat, 10);
    ASSERT_TRUE(interleavedBlock);
    interleavedBlock->setFrameLength(10);
    EXPECT_THROW(writer.writeInterleaved(*interleavedBlock), PlatformError);
    // The refused blocks left nothing behind, yet the file still opens as a valid one with no
    // frames.
    EXPECT_EQ(testing::readSound(folder / "a.caf").frames(), 0);
}

// An interleaved block reaches the file frame for frame, as the planar one does.
TEST(PCMCacheWriter, WritesInterleavedBlocksAsTheyLie) {
    const auto folder = testing::freshFolder("writerInterleaved");
    const StereoPCM expected = ramp(0, 5000);
    auto block = media::PCMBuffer::make(PCMCache::fileFormat, 5000);
    ASSERT_TRUE(block);
    // Frame i takes samples 2i and 2i + 1, left before right: frame 3 lies at samples 6 and 7.
    for (std::size_t i = 0; i < 5000; ++i) {
        block->data()[2 * i] = expected.left[i];
        block->data()[2 * i + 1] = expected.right[i];
    }
    block->setFrameLength(5000);
    PCMCacheWriter writer(folder / "a.caf");
    writer.writeInterleaved(*block);
    writer.close();
    const testing::Sound sound = testing::readSound(folder / "a.caf");
    EXPECT_EQ(sound.samples[0], expected.left);
    EXPECT_EQ(sound.samples[1], expected.right);
}

TEST(PCMCacheWriter, ReplacesAnExistingFileAndFailsClearlyWithoutAFolder) {
    const auto folder = testing::freshFolder("writerReplace");
    writeRampCache(folder / "a.caf", 5000);
    // The second song is shorter on purpose: if the old file were overwritten without being cut,
    // its remaining frames would show in the count.
    writeRampCache(folder / "a.caf", 10);
    EXPECT_EQ(testing::readSound(folder / "a.caf").frames(), 10);
    try {
        // The constructor opens the file, so a missing folder is reported here and not at the
        // first write.
        PCMCacheWriter writer(folder / "missing" / "a.caf");
        ADD_FAILURE() << "created";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.info().domain, "libsndfile");
        EXPECT_EQ(error.info().description, "Создание аудиокэша на диске");
        // Zero means "no error" in libsndfile, so a zero code would show that the cause was lost
        // on the way.
        EXPECT_NE(error.info().code, 0);
    }
}

TEST(StemPCMReader, PadsWithZerosBeforeTheStartAndAfterTheEnd) {
    const auto folder = testing::freshFolder("reader");
    const auto path = writeRampCache(folder / "song.caf", 1323000);
    StemPCMReader reader(path);
    ASSERT_EQ(reader.totalFrames(), 1323000);

    // A request is described by its leading zeros, then the run of file frames; whatever remains
    // up to count is zeros again. For {1322000, 5000} that is no leading zeros, file frames
    // 1322000 to 1322999, then 4,000 zeros.
    struct Case {
        std::int64_t start, count;
        std::int64_t zerosBefore, fileFrom, fileCount;
    };
    const Case cases[] = {
        {-44100, 441000, 44100, 0, 396900},        // lead-in before the song
        {1323000 - 1000, 5000, 0, 1322000, 1000},  // runs past the end
        {1323000, 100, 100, 0, 0},                 // wholly after the end
        {-500, 200, 200, 0, 0},                    // wholly before the start
        {1000, 0, 0, 0, 0},                        // nothing asked
        {700000, 70000, 0, 700000, 70000},         // inside
    };
    for (const Case& c : cases) {
        const StereoPCM pcm = reader.read(c.start, c.count);
        // The result has the length asked for even where the file has nothing to give, so callers
        // need not handle short reads.
        ASSERT_EQ(pcm.frameCount(), c.count) << c.start;
        ASSERT_EQ(pcm.right.size(), pcm.left.size());
        const StereoPCM file = ramp(c.fileFrom, c.fileCount);
        for (std::int64_t i = 0; i < c.count; ++i) {
            // k is the position inside the expected file run. In the lead-in case frame 44,099
            // gives k = -1 and must be silent, while frame 44,100 gives k = 0, the first frame of
            // the song.
            const std::int64_t k = i - c.zerosBefore;
            const bool inFile = k >= 0 && k < c.fileCount;
            ASSERT_EQ(pcm.left[i], inFile ? file.left[k] : 0.0f) << c.start << " frame " << i;
            ASSERT_EQ(pcm.right[i], inFile ? file.right[k] : 0.0f) << c.start << " frame " << i;
        }
    }
}

TEST(StemPCMReader, RefusesFilesThatAreNotStereo44100OnlyWhenTouched) {
    const auto folder = testing::freshFolder("readerFormats");
    testing::writeSound(folder / "mono.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 44100, 1, 1000,
                        testing::constant(0.1f));
    testing::writeSound(folder / "rate.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 48000, 2, 48000,
                        testing::constant(0.1f));
    for (const char* name : {"mono.caf", "rate.caf"}) {
        // Opening a file of the wrong format does not throw; the refusal comes with the first read
        // that needs its frames.
        StemPCMReader reader(folder / name);
        try {
            reader.read(0, 10);
            ADD_FAILURE() << name;
        } catch (const QuorvelError& error) {
            EXPECT_EQ(error.message(), "Требуется подготовленная стереодорожка 44,1 кГц.");
        }
        // A window that starts at the end needs no file data, so it returns silence even for these
        // files.
        EXPECT_EQ(reader.read(reader.totalFrames(), 10),
                  (StereoPCM{std::vector<float>(10), std::vector<float>(10)}));
    }
    // The length is counted at 44.1 kHz whatever the file's own rate: 48,000 frames at 48 kHz last
    // one second, which is 44,100 frames.
    EXPECT_EQ(StemPCMReader(folder / "rate.caf").totalFrames(), 44100);
}

TEST(StemPCMReader, ReportsAFileShorterThanItsLengthAndCancellation) {
    const auto folder = testing::freshFolder("readerShort");
    const auto path = writeRampCache(folder / "song.caf", 100000);
    // The reader has to exist before the cut, so that it knows 100,000 frames while the file keeps
    // 50,000. A frame takes 8 bytes, two floats of 4.
    StemPCMReader reader(path);
    // Cut the data while the reader still believes the old length.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 8 * 50000);
    try {
        reader.read(0, 100000);
        ADD_FAILURE() << "read";
    } catch (const QuorvelError& error) {
        EXPECT_EQ(error.message(), "Кэш песни неполный. Повторите подготовку.");
    }
    async::CancellationToken token;
    token.cancel();
    // Frames -10 to -6 lie before the song and need no file data, so this shows that the token is
    // checked even when only silence is asked for.
    EXPECT_THROW(reader.read(-10, 5, token), CancellationError);
}

TEST(StereoPCM, SlicesBothChannels) {
    const StereoPCM pcm = ramp(0, 10);
    // The range is half open: {3, 7} gives frames 3, 4, 5 and 6.
    EXPECT_EQ(pcm.slice({3, 7}), ramp(3, 4));
    EXPECT_EQ(pcm.slice({0, 10}), pcm);
    EXPECT_EQ(pcm.slice({5, 5}).frameCount(), 0);
}

TEST(CacheAudio, BuffersAndSoftensTheSongEdges) {
    // Constant channels make each sample show its gain directly, and the different levels reveal
    // swapped channels.
    media::PCMBuffer block =
        CacheAudio::buffer(StereoPCM{std::vector<float>(1000, 1.0f), std::vector<float>(1000, 2.0f)});
    ASSERT_EQ(block.format(), CacheAudio::format);
    ASSERT_EQ(block.frameLength(), 1000u);
    // Song frames 100 .. 1099 of a song 1,200 frames long: both edges fall into the block.
    CacheAudio::softenEdges(block, 100, 1200);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        const std::int64_t frame = 100 + i;
        // The gain climbs over the first 220 song frames and falls to zero at the last one, frame
        // 1199. Block frame 0 is song frame 100 with gain 100 / 220, about 0.45; song frames 220
        // to 979 stay at 1, and frame 1099 is back at 0.45.
        const float gain =
            std::min({static_cast<float>(frame) / 220.0f, static_cast<float>(1199 - frame) / 220.0f, 1.0f});
        ASSERT_NEAR(block.floatChannelData(0)[i], gain, 1e-6f) << i;
        ASSERT_NEAR(block.floatChannelData(1)[i], 2.0f * gain, 2e-6f) << i;
    }
}

}  // namespace
}  // namespace quorvel

/*
 * Checks how a song's tempo is taken from its tags: text is turned into a number, the first usable
 * item of a list is picked, and whole files are read. The file tests write a short sound, add tags
 * through TagLib and read them back through BPMMetadata or media::readTags. TagLib objects sit in
 * their own blocks, so a file is saved and closed before it is read. Absent tags, a missing file
 * and a file that is no song give an empty result, not an error.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "platform/media/TagReader.hpp"
#include "preparation/analysis/BPMMetadata.hpp"
#include "tests/support/MediaFixtures.hpp"

namespace quorvel {
namespace {

// White space around the number is dropped, one comma may stand for the decimal point, and
// anything else left over refuses the whole text: "128 BPM" does not give 128.
TEST(BPMMetadata, ReadsTagTextAsANumber) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"128", 128},
        {" 98,5 \n", 98.5},
        {"98.5", 98.5},
        {"128 BPM", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1e2", 100},
        {"\t120\r\n", 120},
        {"12,0,0", std::nullopt},
        // Unicode white space and line breaks count too: no-break, em and ideographic spaces,
        // the line separator and NEL.
        {"\u00A0128\u2003", 128},
        {"\u3000 98,5\u2028", 98.5},
        {"\u0085"
         "120\u00A0\n",
         120},
        {"1\u00A028", std::nullopt},
        {"\u00A0", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BPMMetadata::parseText(c.text), c.value) << "'" << c.text << "'";
}

// Each item pairs an optional number with an optional text. A number of 0 counts as unusable, so
// the text beside it is tried; "fast" is passed over and 90 taken before 91. The bounds 30 and 300
// are themselves accepted.
TEST(BPMMetadata, FirstUsableItemWinsNumberBeforeText) {
    using Item = media::TempoTagItem;
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"number zero, text 120", {Item{0.0, "120"}}, 120},
        {"number wins over text", {Item{100.0, "120"}}, 100},
        {"out of range", {Item{std::nullopt, "0"}, Item{std::nullopt, "400"}}, std::nullopt},
        {"bounds", {Item{std::nullopt, "30"}}, 30},
        {"upper bound", {Item{300.0, std::nullopt}}, 300},
        {"first usable",
         {Item{std::nullopt, "fast"}, Item{std::nullopt, "90"}, Item{std::nullopt, "91"}},
         90},
        {"not finite", {Item{std::nullopt, "nan"}, Item{std::nullopt, "inf"}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BPMMetadata::pick(c.items), c.value) << c.name;
}

TEST(BPMMetadata, ReadsID3MP4AndVorbisTags) {
    const auto folder = testing::freshFolder("tags");
    const auto mp3 = folder / "song.mp3";
    testing::writeSound(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 44100,
                        testing::sine(440, 44100, 0.3f));
    {
        TagLib::MPEG::File file(mp3.c_str());
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
        // The padding and the comma show that text from a real frame is read by the same rules as
        // plain text.
        frame->setText(" 98,5 ");
        file.ID3v2Tag(true)->addFrame(frame);  // the tag owns its frames
        file.ID3v2Tag(true)->setArtist(TagLib::String("Кино", TagLib::String::UTF8));
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(BPMMetadata::read(mp3), 98.5);
    EXPECT_EQ(media::readTags(mp3).artist, "Кино");

    const auto flac = folder / "song.flac";
    testing::writeSound(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 44100,
                        testing::sine(440, 44100, 0.3f));
    {
        TagLib::FLAC::File file(flac.c_str());
        file.xiphComment(true)->addField("BPM", "128 BPM");
        // The false keeps the earlier BPM field instead of replacing it. "128 BPM" does not parse,
        // so the second field, 126, has to win.
        file.xiphComment(true)->addField("BPM", "126", false);
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(BPMMetadata::read(flac), 126);

    testing::writeSound(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100,
                        testing::sine(440, 44100, 0.3f));
    testing::encodeWithTool(folder / "song.wav", folder / "song.m4a", "aac");
    {
        TagLib::MP4::File file((folder / "song.m4a").c_str());
        file.tag()->setItem("tmpo", TagLib::MP4::Item(124));
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(BPMMetadata::read(folder / "song.m4a"), 124);

    EXPECT_EQ(BPMMetadata::read(folder / "song.wav"), std::nullopt);
    EXPECT_EQ(BPMMetadata::read(folder / "missing.mp3"), std::nullopt);
    testing::writeText(folder / "text.mp3", "not a song");
    EXPECT_EQ(BPMMetadata::read(folder / "text.mp3"), std::nullopt);
}

// A FIFO named like a song has no tags and must not block the reader until a writer appears.
TEST(BPMMetadata, APipeNamedLikeASongHasNoTagsAndDoesNotBlock) {
    const auto pipe = testing::freshFolder("pipeTags") / "song.mp3";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The read runs on its own thread, so that a blocked open shows up as a timeout and not as a
    // hung test.
    auto reading = std::async(std::launch::async, [&] { return media::readTags(pipe); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked open go on so the test can end.
        const int writer = ::open(pipe.c_str(), O_WRONLY);
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << "reading the tags of a FIFO blocked";
    }
    const media::SongTags tags = reading.get();
    EXPECT_FALSE(tags.artist);
    EXPECT_TRUE(tags.tempo.empty());
    EXPECT_EQ(BPMMetadata::read(pipe), std::nullopt);
}

}  // namespace
}  // namespace quorvel

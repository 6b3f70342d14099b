/*
 * Runs TrackPreparation::prepare on generated songs and checks the record it returns, the record
 * stored under the song's signature and the folders left in PreviewCache. The click songs have a
 * known tempo and first beat, so estimates can be checked against numbers. With the second
 * argument false no decoded copy remains; with true the copy stays, and the test that asked for it
 * removes its folder. The later tests damage the stored record, feed bad files or disturb a
 * running analysis. Song folders are counted before and after, so a test must not leave one
 * behind.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/BeatTiming.hpp"
#include "platform/errors/AudioDiagnostics.hpp"
#include "platform/media/SongDecoder.hpp"
#include "preparation/analysis/TrackPreparation.hpp"
#include "preparation/analysis/WaveformReader.hpp"
#include "songcache/pcm/PCMCache.hpp"
#include "songcache/pcm/StemPCMReader.hpp"
#include "songcache/records/AnalysisCache.hpp"
#include "songcache/records/PreviewCache.hpp"
#include "tests/support/MediaFixtures.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Song folders of this process that are still on disk.
std::size_t songFolders() { return testing::listFolder(PreviewCache::root()).size(); }

// The clicks run at 120 a minute from 0.25 s, the tempo and anchor the estimates are held against.
// The frame count follows the song's own rate: 30 s at 48000 Hz is 1,440,000 frames.
fs::path clickSong(const fs::path& folder, const std::string& name, int format, int rate, double seconds) {
    const auto path = folder / name;
    testing::writeSound(path, format, rate, 2, static_cast<std::int64_t>(seconds * rate),
                        testing::clicks(120, 0.25, rate));
    return path;
}

// This has to return void, as ASSERT_TRUE leaves by a plain return. A failed save therefore ends
// only this helper, and the calling test goes on with a failure recorded.
void tagTempo(const fs::path& mp3, const char* text) {
    TagLib::MPEG::File file(mp3.c_str());
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
    frame->setText(text);
    file.ID3v2Tag(true)->addFrame(frame);  // the tag owns its frames
    ASSERT_TRUE(file.save());
}

TEST(TrackPreparation, EstimatesTempoAndAnchorOfAClickTrack) {
    const auto folder = testing::freshFolder("clicks");
    const auto song = clickSong(folder, "clicks.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 45);
    const std::size_t before = songFolders();
    const PreparedTrack record = TrackPreparation::prepare(song, false);
    EXPECT_EQ(record.version, 3);
    EXPECT_EQ(record.key, TrackPreparation::signature(song));
    EXPECT_EQ(record.frames, 45 * 44100);
    EXPECT_EQ(record.rms.size(), 2400u);
    EXPECT_EQ(record.peaks.size(), 2400u);
    ASSERT_TRUE(record.bpm);
    EXPECT_DOUBLE_EQ(*record.bpm, 120.0);
    ASSERT_TRUE(record.beatAnchor);
    EXPECT_NEAR(*record.beatAnchor, 0.25, 0.0101);
    EXPECT_EQ(record.tempoFromTag, false);
    EXPECT_FALSE(record.audioPath);
    EXPECT_EQ(songFolders(), before);
    // Reading the stored record back must give an equal one, so saving and loading lose nothing
    // that the comparison looks at.
    EXPECT_EQ(PreparedTrack::loadReusable(record.key), record);
}

TEST(TrackPreparation, TagTempoWinsAndTheEstimateStillGivesTheAnchor) {
    const auto folder = testing::freshFolder("tagged");
    const auto song = clickSong(folder, "tagged.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, 30);
    tagTempo(song, "98,5");
    const PreparedTrack record = TrackPreparation::prepare(song, false);
    EXPECT_EQ(record.bpm, 98.5);
    EXPECT_EQ(record.tempoFromTag, true);
    ASSERT_TRUE(record.beatAnchor);
    EXPECT_NEAR(*record.beatAnchor, 0.25, 0.0201);
    // Frames are counted at 44100 Hz whatever the song's rate: 30 s at 48000 Hz comes to about
    // 1,323,000. The margin of 2048 leaves room for the padding an MP3 codec adds.
    EXPECT_NEAR(static_cast<double>(record.frames), 30 * 44100.0, 2048);
}

// Only the first 40 s count for the estimate: a song that speeds up after them keeps the tempo
// of its start.
TEST(TrackPreparation, EstimatesFromTheFirstFortySecondsOnly) {
    const auto folder = testing::freshFolder("window");
    const auto song = folder / "faster.flac";
    const testing::Signal start = testing::clicks(120, 0.25, 44100);
    // After the switch at 40 s come 90 s at 150 clicks a minute, more than twice the length of the
    // start, enough to pull an estimate over the whole song away from 120.
    const testing::Signal later = testing::clicks(150, 40.0, 44100);
    testing::writeSound(
        song, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 44100LL * 130,
        [&](std::int64_t frame, int c) { return frame < 44100LL * 40 ? start(frame, c) : later(frame, c); });
    const PreparedTrack record = TrackPreparation::prepare(song, true);
    ASSERT_TRUE(record.audioPath);
    ASSERT_TRUE(record.bpm);
    EXPECT_DOUBLE_EQ(*record.bpm, 120.0);
    // The whole song would give another tempo, so the window is what made it 120.
    StemPCMReader reader(record.audioFolder() / "original.caf");
    const StereoPCM whole = reader.read(0, reader.totalFrames());
    const auto overall = BeatTiming::estimate(whole.left, whole.right, 44100.0);
    ASSERT_TRUE(overall);
    EXPECT_NE(overall->bpm, 120.0);
    // A kept copy belongs to the caller. Left in place, it would also remain in the preview folder
    // that other tests count.
    fs::remove_all(*record.audioPath);
}

struct PassCase {
    const char* name;
    int format;
    const char* extension;
    int rate;
    double seconds;
    bool truncated;  // the header promises more than the file holds
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const PassCase& c, std::ostream* out) { *out << c.name; }

class AnalysisPassCases : public ::testing::TestWithParam<PassCase> {};

// The waveform and tempo of a record are the ones a read of its decoded copy gives, whether
// they came from the conversion's own pass or, when the song's length was not known ahead,
// from reading the copy.
TEST_P(AnalysisPassCases, RecordMatchesAReadOfTheDecodedCopy) {
    const PassCase c = GetParam();
    const auto folder = testing::freshFolder(c.name);
    auto song = clickSong(folder, std::string("song.") + c.extension, c.format, c.rate, c.seconds);
    if (c.truncated) {
        const std::string bytes = testing::readText(song);
        // Cutting the last third of the bytes leaves the header whole, with its old length, so the
        // decoder runs out of sound before the length it promised.
        testing::writeText(song, bytes.substr(0, bytes.size() * 2 / 3));
    }
    const PreparedTrack record = TrackPreparation::prepare(song, true);
    ASSERT_TRUE(record.audioPath);
    const fs::path copy = record.audioFolder() / "original.caf";

    const WaveformReader::Result read = WaveformReader::analyze(copy, 2400);
    EXPECT_EQ(record.rms, read.rms);
    EXPECT_EQ(record.peaks, read.peaks);
    StemPCMReader reader(copy);
    EXPECT_EQ(record.frames, reader.totalFrames());
    // 1,764,000 frames are 40 s at 44100 Hz, the stretch prepare estimates from. The 45 s song is
    // cut to it; the 20 s one is shorter and is read whole.
    const StereoPCM window = reader.read(0, std::min<std::int64_t>(reader.totalFrames(), 1764000));
    const auto estimate = BeatTiming::estimate(window.left, window.right, 44100.0);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(record.bpm, estimate->bpm);
    EXPECT_EQ(record.beatAnchor, estimate->anchor);
    if (c.truncated) {
        // The length the header promised was wrong, so the waveform came from reading the copy.
        std::unique_ptr<media::SongDecoder> decoder;
        ASSERT_EQ(media::SongDecoder::open(song, decoder), 0);
        ASSERT_EQ(decoder->setClientFormat(PCMCache::fileFormat), 0);
        // The decoder still reports the promised 30 * 44100 = 1,323,000 frames. The record has to
        // hold fewer than three quarters of that, 992,250, which shows that it counts frames
        // decoded and not frames promised.
        EXPECT_EQ(decoder->measureLength(), static_cast<std::int64_t>(c.seconds * 44100));
        EXPECT_LT(record.frames, static_cast<std::int64_t>(c.seconds * 44100) * 3 / 4);
    }
    fs::remove_all(*record.audioPath);
}

// The three songs cover one longer than the tempo window, one shorter and resampled, and one with
// a wrong length. GoogleTest takes only letters, digits and underscores in the names the lambda
// returns.
INSTANTIATE_TEST_SUITE_P(
    Songs, AnalysisPassCases,
    ::testing::Values(PassCase{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", 44100, 45, false},
                      PassCase{"mp3At48k", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", 48000, 20,
                               false},
                      PassCase{"truncatedFlac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", 44100, 30, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An AAC song decodes to more frames than its container counts (the encoder's padding): the
// tempo window grows past the length expected and the waveform comes from the copy.
TEST(TrackPreparation, SongLongerThanExpectedMatchesTheCopy) {
    const auto folder = testing::freshFolder("aac");
    clickSong(folder, "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 12);
    testing::encodeWithTool(folder / "song.wav", folder / "song.m4a", "aac");
    std::unique_ptr<media::SongDecoder> decoder;
    ASSERT_EQ(media::SongDecoder::open(folder / "song.m4a", decoder), 0);
    ASSERT_EQ(decoder->setClientFormat(PCMCache::fileFormat), 0);
    const std::int64_t expected = decoder->measureLength();

    const PreparedTrack record = TrackPreparation::prepare(folder / "song.m4a", true);
    ASSERT_TRUE(record.audioPath);
    EXPECT_GT(record.frames, expected);
    const fs::path copy = record.audioFolder() / "original.caf";
    const WaveformReader::Result read = WaveformReader::analyze(copy, 2400);
    EXPECT_EQ(record.rms, read.rms);
    EXPECT_EQ(record.peaks, read.peaks);
    StemPCMReader reader(copy);
    // At about 12 s the song lies well inside the 40 s window, so the estimate is compared with
    // one over the whole copy.
    const StereoPCM window = reader.read(0, reader.totalFrames());
    const auto estimate = BeatTiming::estimate(window.left, window.right, 44100.0);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(record.bpm, estimate->bpm);
    EXPECT_EQ(record.beatAnchor, estimate->anchor);
    fs::remove_all(*record.audioPath);
}

TEST(TrackPreparation, ShortAndSilentSongsHaveNoTempo) {
    const auto folder = testing::freshFolder("short");
    testing::writeSound(folder / "short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000,
                        testing::sine(440, 44100, 0.5f));
    testing::writeSound(folder / "silence.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100 * 10,
                        testing::constant(0));
    const PreparedTrack shortRecord = TrackPreparation::prepare(folder / "short.wav", false);
    EXPECT_EQ(shortRecord.frames, 1000);
    // 1000 frames are fewer than 2400 points, so there is one point per frame and no padding up to
    // 2400.
    EXPECT_EQ(shortRecord.rms.size(), 1000u);
    EXPECT_FALSE(shortRecord.bpm);
    EXPECT_FALSE(shortRecord.beatAnchor);
    EXPECT_EQ(shortRecord.tempoFromTag, false);
    const PreparedTrack silence = TrackPreparation::prepare(folder / "silence.wav", false);
    EXPECT_FALSE(silence.bpm);
    EXPECT_EQ(silence.peaks, std::vector<float>(2400, 0.0f));
}

TEST(TrackPreparation, ReusesAStoredRecordAndKeepsAudioOnlyWhenAsked) {
    const auto folder = testing::freshFolder("reuse");
    const auto song = clickSong(folder, "song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 12);
    PreparedTrack first = TrackPreparation::prepare(song, false);
    const fs::path stored = first.folder() / "analysis.json";
    // A stored tempo that differs from any estimate shows which record came back.
    first.bpm = 77.0;
    first.save();
    const auto savedTime = fs::last_write_time(stored);
    const std::size_t before = songFolders();

    const PreparedTrack reused = TrackPreparation::prepare(song, false);
    EXPECT_EQ(reused, first);
    EXPECT_EQ(fs::last_write_time(stored), savedTime);
    EXPECT_EQ(songFolders(), before);

    // The stored record comes without audio, so this call has to decode the song again, yet it
    // must take the tempo of 77 from the record and not analyse anew.
    const PreparedTrack kept = TrackPreparation::prepare(song, true);
    ASSERT_TRUE(kept.audioPath);
    EXPECT_EQ(kept.bpm, 77.0);
    EXPECT_FALSE(kept.stemsReady);
    EXPECT_EQ(fs::path(*kept.audioPath).parent_path(), PreviewCache::root());
    EXPECT_EQ(testing::readSound(kept.audioFolder() / "original.caf").frames(), first.frames);
    EXPECT_EQ(songFolders(), before + 1);
    // Asking for the audio must not alter the stored record; the kept copy is the caller's alone.
    EXPECT_EQ(PreparedTrack::loadReusable(first.key), first);
    fs::remove_all(*kept.audioPath);
}

TEST(TrackPreparation, ReplacesAStoredRecordThatFailsTheRule) {
    const auto folder = testing::freshFolder("replace");
    const auto song = clickSong(folder, "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 3);
    const std::string key = TrackPreparation::signature(song);
    fs::create_directories(AnalysisCache::root() / key);
    PreparedTrack bad;
    bad.key = key;
    // Nothing here fits the song: 5 frames against 132,300, and two rms points against one peak.
    bad.frames = 5;
    bad.rms = {1, 2};
    bad.peaks = {1};
    testing::writeText(AnalysisCache::root() / key / "analysis.json", bad.encoded());
    const PreparedTrack record = TrackPreparation::prepare(song, false);
    EXPECT_EQ(record.frames, 3 * 44100);
    EXPECT_EQ(PreparedTrack::loadReusable(key), record);
}

// A record that is far too large, or reached through a link that leads out of the cache, is
// damaged: the song is analysed afresh and its record written inside the cache, and whatever lies
// outside stays as it was.
TEST(TrackPreparation, DamagedOrLinkedRecordsAreRebuiltInsideTheCache) {
    const auto folder = testing::freshFolder("rebuild");
    const auto song = clickSong(folder, "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 3);
    const std::string key = TrackPreparation::signature(song);
    const fs::path keyFolder = AnalysisCache::root() / key;
    // A record of this very song that would be taken if it were read: its tempo shows it.
    PreparedTrack foreign;
    foreign.key = key;
    // The frame count is the song's real one, 132,300, so it cannot be the ground for a refusal.
    foreign.frames = 3 * 44100;
    foreign.rms = {0.5f};
    foreign.peaks = {0.5f};
    foreign.bpm = 77.0;
    const fs::path outside = testing::freshFolder("rebuildOutside");
    testing::writeText(outside / "analysis.json", foreign.encoded());

    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a sparse record of 2 GiB",
         [&] {
             fs::create_directories(keyFolder);
             testing::writeText(keyFolder / "analysis.json", foreign.encoded());
             // Growing the file leaves a hole of zeros behind the valid text, so 2 GiB are claimed
             // with little disk space used, and the tempo of 77 still stands at the front.
             fs::resize_file(keyFolder / "analysis.json", std::uintmax_t{2} << 30);
         }},
        {"a key folder that links out of the cache",
         [&] { fs::create_directory_symlink(outside, keyFolder); }},
        {"a record that links out of the cache",
         [&] {
             fs::create_directories(keyFolder);
             fs::create_symlink(outside / "analysis.json", keyFolder / "analysis.json");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(AnalysisCache::root());
        // The last case left a rebuilt record here, which prepare would reuse and a link could not
        // replace. remove_all deletes a link itself and does not follow it, so the folder outside
        // survives.
        fs::remove_all(keyFolder);
        c.arrange();
        const PreparedTrack record = TrackPreparation::prepare(song, false);
        EXPECT_EQ(record.frames, 3 * 44100);
        EXPECT_NE(record.bpm, 77.0) << "the damaged record was taken";
        // symlink_status looks at the entry itself. With fs::status a link to a folder would pass
        // as a folder.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(keyFolder)));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(keyFolder / "analysis.json")));
        EXPECT_LT(fs::file_size(keyFolder / "analysis.json"), 100u * 1024);
        EXPECT_EQ(PreparedTrack::loadReusable(key), record);
        // A rebuild that wrote through a link would add or change a file here, so both the listing
        // and the text are compared.
        EXPECT_EQ(testing::listFolder(outside), std::vector<fs::path>{outside / "analysis.json"});
        EXPECT_EQ(testing::readText(outside / "analysis.json"), foreign.encoded());
    }
}

// Every bad input fails with its text and leaves no song folder and no record behind.
TEST(TrackPreparation, BadInputLeavesNothingBehind) {
    const auto folder = testing::freshFolder("bad");
    testing::writeText(folder / "text.mp3", "Just words, no sound.\n");
    testing::writeText(folder / "empty.mp3", "");
    testing::writeSound(folder / "surround.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 6, 48000,
                        testing::sine(440, 48000, 0.3f));
    testing::writeSound(folder / "whole.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 44100,
                        testing::sine(440, 44100, 0.3f));
    testing::writeText(folder / "head.mp3", testing::readText(folder / "whole.mp3").substr(0, 40));

    struct Case {
        const char* name;
        // Only the start of the message is fixed, since error numbers and paths follow it.
        std::string prefix;
    };
    const Case cases[] = {
        {"text.mp3", "S · Открытие исходной песни [FFmpeg, -"},
        {"empty.mp3", "S · Открытие исходной песни [FFmpeg, -"},
        {"surround.wav", "S · Требуется моно или стереофайл [Quorvel.PCM, 2]"},
        {"missing.mp3", "S · No such file or directory: "},
    };
    const std::size_t before = songFolders();
    for (const Case& c : cases) {
        std::string text = "no error";
        try {
            // The audio is asked for here, so a folder left behind by a failure would look like
            // one kept on purpose; the count below catches it.
            TrackPreparation::prepare(folder / c.name, true);
        } catch (const std::exception& error) {
            text = AudioDiagnostics::describe(error, "S");
        }
        EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << c.name << ": " << text;
        EXPECT_EQ(songFolders(), before) << c.name;
    }
    // A stub of an MP3 is either refused at opening or decodes to nothing.
    try {
        TrackPreparation::prepare(folder / "head.mp3", false);
        ADD_FAILURE() << "prepared a 40-byte stub";
    } catch (const std::exception& error) {
        const std::string text = AudioDiagnostics::describe(error, "S");
        EXPECT_TRUE(text.rfind("S · Открытие исходной песни", 0) == 0 ||
                    text == "S · Декодер вернул пустую песню [Quorvel.PCM, 4]")
            << text;
    }
    EXPECT_EQ(songFolders(), before);
    for (const char* name : {"text.mp3", "empty.mp3", "surround.wav", "head.mp3"})
        EXPECT_FALSE(
            fs::exists(AnalysisCache::root() / TrackPreparation::signature(folder / name) / "analysis.json"))
            << name;
}

// Runs prepare on a long song and calls `interfere` once its decoded copy has started.
std::string prepareWhile(const fs::path& song, const std::function<void()>& interfere,
                         const async::CancellationToken& token = {}) {
    // Shared by both threads: it tells the watcher to give up when prepare ends before the copy
    // has grown large enough.
    std::atomic<bool> done = false;
    // The watcher calls interfere, at most once, on its own thread while prepare runs on the
    // caller's. It polls the preview root, because the name of the new song folder is not known
    // here.
    std::thread watcher([&] {
        while (!done) {
            for (const auto& entry : testing::listFolder(PreviewCache::root())) {
                std::error_code error;
                // On failure file_size returns the largest possible value, which would pass the
                // size test, so error has to be looked at as well. It fails whenever a folder has
                // no copy yet or is removed while listed.
                if (fs::file_size(entry / "original.caf", error) > 400000 && !error) {
                    interfere();
                    return;
                }
            }
            std::this_thread::yield();
        }
    });
    std::string text = "no error";
    try {
        TrackPreparation::prepare(song, false, token);
    } catch (const CancellationError&) {
        text = "cancelled";
    } catch (const std::exception& error) {
        text = AudioDiagnostics::describe(error, "S");
    }
    // Set before the join, or a run that ended early would leave the watcher polling for ever. The
    // handlers above bring exceptions to this point too; a std::thread destroyed while joinable
    // ends the process.
    done = true;
    watcher.join();
    return text;
}

TEST(TrackPreparation, ChangesAndCancellationDuringAnalysisLeaveNothingBehind) {
    const auto folder = testing::freshFolder("during");
    // 240 s are 10,584,000 frames, meant to be long enough for the watcher to act while decoding
    // is still under way.
    const std::int64_t frames = 44100LL * 240;
    for (const char* name : {"changed.flac", "vanished.flac", "cancelled.flac"})
        testing::writeSound(folder / name, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, frames,
                            testing::sine(220, 44100, 0.3f));
    const std::string changedKey = TrackPreparation::signature(folder / "changed.flac");
    const std::size_t before = songFolders();

    EXPECT_EQ(prepareWhile(folder / "changed.flac",
                           [&] {
                               // Only the write time moves; the sound stays the same. That alone
                               // has to make prepare refuse the result.
                               fs::last_write_time(
                                   folder / "changed.flac",
                                   fs::last_write_time(folder / "changed.flac") + std::chrono::seconds(5));
                           }),
              "S · Файл изменился во время анализа. [Quorvel.QuorvelError, 0]");
    EXPECT_FALSE(fs::exists(AnalysisCache::root() / changedKey / "analysis.json"));
    EXPECT_EQ(songFolders(), before);

    // On a POSIX system a removed file can be read on through an open handle, so decoding may well
    // finish; the missing path still has to end in an error.
    const std::string vanished =
        prepareWhile(folder / "vanished.flac", [&] { fs::remove(folder / "vanished.flac"); });
    EXPECT_EQ(vanished.rfind("S · No such file or directory: ", 0), 0u) << vanished;
    EXPECT_EQ(songFolders(), before);

    async::CancellationToken token;
    // prepareWhile takes the token by reference, so cancel on the watcher's thread reaches the
    // token that prepare was given.
    EXPECT_EQ(prepareWhile(
                  folder / "cancelled.flac", [&] { token.cancel(); }, token),
              "cancelled");
    EXPECT_EQ(songFolders(), before);
    // The song file itself is untouched by a cancellation, so its signature can still be taken
    // here to look for a stored record.
    EXPECT_FALSE(PreparedTrack::loadReusable(TrackPreparation::signature(folder / "cancelled.flac")));
}

}  // namespace
}  // namespace quorvel

// The instrumental end to end: a song plays on a private sound server while a separation session
// with a small test model makes its instrumental piece by piece; the test hands the record and
// the pieces to the player as the analysis queue does, switches, and checks what the server's
// sink really played.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <iostream>
#include <optional>

#include "platform/ml/ModelRuntime.hpp"
#include "preparation/separation/ProgressiveStemSession.hpp"
#include "preparation/separation/StemWorker.hpp"
#include "tests/e2e/SoundServerFixtures.hpp"

namespace quorvel {
namespace {

using e2e::ServerPlayer;
using test::PrivatePulseServer;

constexpr std::int64_t rate = 44100;
constexpr std::int64_t songFrames = 16 * rate;  // pieces: 0-7.5 s, 7.5-15 s, 15-16 s
constexpr std::int64_t pieceFrames = 330750;

// The test model's instrumental keeps the left channel and puts half of it on the right; the
// song's right channel is noise of its own, so either version is told apart on the right.
ml::ScriptPackage leftKeepingModel() {
    return ml::ScriptPackage{R"(
def forward(self, audio: Tensor) -> Tensor:
    left = audio[:, 0:1, :]
    instrumental = torch.cat([left, left * self.half], dim=1)
    silence = torch.zeros_like(audio)
    return torch.stack([audio - instrumental, instrumental, silence, silence], dim=1)
)",
                             {{"half", {1}, 0.5f}},
                             {{{"audio", {1, 2, StemWorker::contractWindow}}},
                              {{"sources", {1, 4, 2, StemWorker::contractWindow}}}},
                             false};
}

// The model written as a package of this run, as the build measures the bundled one.
PackagedModel packageOf(const ml::ScriptPackage& script, const std::filesystem::path& folder) {
    const auto package = folder / "HTDemucs_CoreML_FP16.mlpackage";
    ml::writeScriptPackage(script, package);
    PackagedModel packaged;
    packaged.revision = "e2e0000000000000000000000000000000000001";
    for (const char* path : {ml::package::manifest, ml::package::graph, ml::package::weights})
        packaged.artifacts.push_back({path, std::filesystem::file_size(package / path)});
    packaged.locate = [package]() -> std::optional<std::filesystem::path> { return package; };
    return packaged;
}

struct StereoSong {
    std::vector<float> left = e2e::noiseSong(songFrames, 7);
    std::vector<float> right = e2e::noiseSong(songFrames, 8);

    void write(const std::filesystem::path& path, int format) const {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << path;
        std::vector<float> interleaved(left.size() * 2);
        for (std::size_t i = 0; i < left.size(); ++i) {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(left.size()));
        sf_close(file);
    }
};

// Runs one separation step from a main-thread task, as the analysis queue does, keeping the
// event loop (and so the player) running meanwhile.
StemStep runStep(const std::shared_ptr<ProgressiveStemSession>& session) {
    std::optional<StemStep> result;
    std::exception_ptr failure;
    async::spawn(nullptr, [&]() -> async::Task<void> {
        try {
            auto step = session->step();
            result = co_await step;
        } catch (...) {
            failure = std::current_exception();
        }
    });
    async::runEventLoopUntil([&] { return result || failure; }, std::chrono::seconds(60));
    if (failure) std::rethrow_exception(failure);
    if (!result) throw std::runtime_error("the separation step did not finish");
    return *result;
}

// The largest difference between the recording and the expected channels over song frames
// [from, to), with `offset` = recording frame - song frame.
float largestDifference(const std::vector<float>& recording, const std::vector<float>& left,
                        const std::vector<float>& right, std::int64_t offset, std::int64_t from,
                        std::int64_t to) {
    float worst = 0;
    for (std::int64_t f = from; f < to; ++f) {
        const std::int64_t i = f + offset;
        if (i < 0 || 2 * i + 1 >= static_cast<std::int64_t>(recording.size())) return 1.0f;
        worst = std::max(worst, std::abs(recording[2 * i] - left[f]));
        worst = std::max(worst, std::abs(recording[2 * i + 1] - right[f]));
    }
    return worst;
}

// Times the direct path's streams ran dry so far.
std::uint64_t directDrySpells(AudioPlayer& player) {
    audio::FilePlayer* file = player.directPlayer();
    if (!file) return 0;
    return file->underruns() +
           (file->output() ? file->output()->underruns() + file->output()->serverUnderflows() : 0);
}

// Where `probe` lies in recording frames [from, to) (see e2e::locate).
e2e::Match locateIn(const std::vector<float>& recording, const std::vector<float>& probe, std::int64_t from,
                    std::int64_t to) {
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(recording.size() / 2));
    if (from >= to) return {};
    const std::vector<float> part(recording.begin() + 2 * from, recording.begin() + 2 * to);
    e2e::Match match = e2e::locate(part, probe);
    if (match.frame >= 0) match.frame += from;
    return match;
}

// Whether recording frames [from, to) hold a stretch of exact silence on both channels: what the
// sound server plays when a stream runs dry.
bool holdsDrySilence(const std::vector<float>& recording, std::int64_t from, std::int64_t to) {
    std::int64_t run = 0;
    for (std::int64_t i = std::max<std::int64_t>(from, 0);
         i < to && 2 * i + 1 < static_cast<std::int64_t>(recording.size()); ++i) {
        run = recording[2 * i] == 0.0f && recording[2 * i + 1] == 0.0f ? run + 1 : 0;
        if (run >= 32) return true;
    }
    return false;
}

// Checks that the recording carries `left`/`right` sample for sample (the sink keeps 16 bits)
// over song frames [from, to), in windows of half a second, each found in the recording on its
// own: a stream that ran dry leaves silence and shifts what follows. `near` is a recording frame
// close to where song frame `from` sounds. With `excuseDrySilence`, a window that holds such
// silence is left unchecked. Returns what did not match.
std::vector<std::string> mismatches(const std::vector<float>& recording, const std::vector<float>& left,
                                    const std::vector<float>& right, std::int64_t from, std::int64_t to,
                                    std::int64_t near, const std::string& what, bool excuseDrySilence) {
    constexpr std::int64_t window = rate / 2;
    constexpr std::int64_t search = rate * 3 / 10;
    std::vector<std::string> found;
    std::int64_t offset = near - from;
    for (std::int64_t start = from; start < to; start += window) {
        const std::int64_t end = std::min(start + window, to);
        const std::int64_t probe =
            std::min<std::int64_t>(1024, static_cast<std::int64_t>(left.size()) - start);
        const auto match = locateIn(recording, e2e::slice(left, start, probe), start + offset - search,
                                    start + offset + search + probe);
        const bool located = match.score >= 0.95;
        if (located) offset = match.frame - start;
        const float difference =
            located ? largestDifference(recording, left, right, offset, start, end) : 1.0f;
        if (difference <= 1e-4f) continue;
        if (excuseDrySilence && holdsDrySilence(recording, start + offset - search, end + offset + search))
            continue;
        found.push_back(what + ": song frames " + std::to_string(start) + "-" + std::to_string(end) +
                        (located ? " differ by " + std::to_string(difference) : " not found"));
    }
    return found;
}

TEST(InstrumentalE2E, SwitchingWhilePiecesArriveSoundsTheModelsInstrumentalWithoutSeams) {
    PrivatePulseServer server;
    if (!server.started()) GTEST_SKIP() << "pulseaudio could not start; see " << server.logFile();
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    StemWorker worker(packageOf(leftKeepingModel(), root), {.threads = 2});
    // Installed and opened before the song starts, as after the first song of a run.
    worker.prepare([](const std::string&) {});

    const StereoSong song;
    const auto wav = root / "song.wav";
    song.write(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> instrumentalRight(song.left.size());
    for (std::size_t i = 0; i < song.left.size(); ++i) instrumentalRight[i] = song.left[i] * 0.5f;

    constexpr int attempts = 5;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // The prepared song: its decoded copy in a temporary folder and its record.
        const auto prepared = root / ("prepared-" + std::to_string(attempt));
        std::filesystem::create_directories(prepared);
        song.write(prepared / "original.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT);
        PreparedTrack record;
        record.key = "e2e-instrumental-" + std::to_string(attempt);
        record.frames = songFrames;
        record.audioPath = prepared.string();
        std::filesystem::create_directories(record.folder());

        ServerPlayer p(server);
        auto recording = server.record(server.sinkName());
        ASSERT_TRUE(async::runEventLoopUntil(
            [&] {
                const auto captures = server.pactl({"list", "short", "source-outputs"});
                return captures && !captures->empty();
            },
            std::chrono::seconds(10)));

        // As the application plays a song: the direct path first, then the queue's reports.
        p.player->loadSource(wav);
        const std::uint64_t directDryBefore = directDrySpells(*p.player);
        p.player->play();
        p.player->acceptPrepared(record);
        auto session = ProgressiveStemSession::make(record, worker);
        // A step that a busy machine delays past the point where the player needs its piece
        // makes the player fall back, rightly; such a run says nothing and is played again.
        const auto late = [&](double latest) {
            if (p.player->currentPosition() <= latest) return false;
            std::cerr << "attempt " << attempt << ": a piece came too late on this busy machine\n";
            return true;
        };
        std::vector<StemChunk> chunks{runStep(session).chunk};
        if (late(5.0)) continue;
        p.player->acceptProgress(record, chunks);
        ASSERT_TRUE(
            async::runEventLoopUntil([&] { return p.player->position() >= 1.5; }, std::chrono::seconds(10)));
        ASSERT_TRUE(p.player->vocalAvailable()) << p.player->vocalStatus();

        const bool directRanDry = directDrySpells(*p.player) != directDryBefore;
        const auto engineDrySpells = [&] {
            return p.player->engine().underruns() + p.player->engine().serverUnderflows();
        };
        const std::uint64_t engineDryBefore = engineDrySpells();
        const double switchedAt = p.player->currentPosition();
        p.player->toggleVocal();
        ASSERT_TRUE(
            async::runEventLoopUntil([&] { return p.player->vocalActive(); }, std::chrono::seconds(3)));
        EXPECT_EQ(p.player->vocalStatus(), "Без вокала");

        // The next pieces come while the instrumental plays; the last one finishes the song's
        // instrumental.
        ASSERT_TRUE(
            async::runEventLoopUntil([&] { return p.player->position() >= 4.0; }, std::chrono::seconds(10)));
        chunks.push_back(runStep(session).chunk);
        if (late(6.8)) continue;
        p.player->acceptProgress(record, chunks);
        ASSERT_TRUE(
            async::runEventLoopUntil([&] { return p.player->position() >= 10.0; }, std::chrono::seconds(10)));
        const StemStep last = runStep(session);
        if (late(14.3)) continue;
        ASSERT_TRUE(last.ready.has_value());
        chunks.push_back(last.chunk);
        p.player->acceptProgress(record, chunks);
        p.player->acceptPrepared(*last.ready);

        ASSERT_TRUE(p.waitForEnd(std::chrono::seconds(15)));
        e2e::idle(std::chrono::milliseconds(800));
        const auto samples = recording.stop();
        EXPECT_TRUE(p.errors.empty()) << p.errors.front();
        EXPECT_TRUE(p.player->vocalActive()) << "no return to the full song";
        // The server's own underflow reports count too: a render thread starved by other
        // processes leaves a gap the engine's counters do not see.
        const bool ranDry = directRanDry || engineDrySpells() != engineDryBefore;

        // Before the switch: the full song on the file player's stream.
        const auto start = locateIn(samples, e2e::slice(song.left, rate / 4, 1024), 0, 4 * rate);
        const auto switchFrame = static_cast<std::int64_t>(switchedAt * rate);
        std::vector<std::string> problems =
            mismatches(samples, song.left, song.right, rate / 4, switchFrame - rate / 10, start.frame,
                       "the full song before the switch", ranDry);

        // After the crossfade: the model's instrumental on the engine's stream across both seams
        // between pieces, up to the song's last frames.
        const std::int64_t from = switchFrame + rate / 2;
        const auto after = locateIn(samples, e2e::slice(song.left, from, 1024), from, from + 4 * rate);
        const auto instrumental = mismatches(samples, song.left, instrumentalRight, from, songFrames - 300,
                                             after.frame, "the instrumental after the switch", ranDry);
        problems.insert(problems.end(), instrumental.begin(), instrumental.end());
        for (const std::int64_t seam : {pieceFrames, 2 * pieceFrames}) {
            const auto near = locateIn(samples, e2e::slice(song.left, seam - 512, 1024),
                                       seam + after.frame - from - rate, seam + after.frame - from + rate);
            const std::int64_t offset = near.frame - (seam - 512);
            const auto across = mismatches(samples, song.left, instrumentalRight, seam - 64, seam + 64,
                                           seam - 64 + offset, "the seam at " + std::to_string(seam), false);
            problems.insert(problems.end(), across.begin(), across.end());
            // No jump between the last frame of one piece and the first of the next beyond what
            // the signal itself does there.
            const std::int64_t i = seam + offset;
            const float step = std::abs(samples[2 * i + 1] - samples[2 * (i - 1) + 1]);
            if (std::abs(step - std::abs(instrumentalRight[seam] - instrumentalRight[seam - 1])) > 1e-4f)
                problems.push_back("a jump at the seam at " + std::to_string(seam));
        }
        if (problems.empty()) return;
        if (ranDry) {
            // A stream starved by other processes at a seam: played again.
            std::cerr << "attempt " << attempt << ": an output ran dry (" << problems.front()
                      << "), playing again\n";
            continue;
        }
        for (const auto& problem : problems) ADD_FAILURE() << problem;
        return;
    }
    FAIL() << "an output ran dry or the pieces came late in each of " << attempts << " passes";
}

}  // namespace
}  // namespace quorvel

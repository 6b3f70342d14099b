#include "preparation/separation/ProgressiveStemSession.hpp"

#include <QUuid>
#include <string>
#include <system_error>

#include "core/StemBlend.hpp"
#include "platform/errors/Error.hpp"
#include "platform/media/AudioFile.hpp"
#include "songcache/pcm/CacheAudio.hpp"
#include "songcache/records/FileErrors.hpp"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* unavailableText = "Недоступна сессия подготовки вокала.";
constexpr const char* incompletePieceText = "Неполный фрагмент вокала.";
constexpr const char* lengthMismatchText = "Длина готовой дорожки не совпала.";

// One executor for every session: only the current song is separated, and a released session's
// last step may still be running when the next session starts.
async::SerialExecutor& sessionExecutor() {
    // Never destroyed: a step may still hold it while the process exits.
    static async::SerialExecutor* const executor =
        std::make_unique<async::SerialExecutor>("stem-session", true).release();
    return *executor;
}

std::string stageName() {
    return "stems-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

void createFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw fileError(error, folder);
}

StereoPCM framesOf(const StemWindow& window, std::int64_t from, std::int64_t count) {
    const auto begin = static_cast<std::ptrdiff_t>(from);
    const auto end = static_cast<std::ptrdiff_t>(from + count);
    return StereoPCM{std::vector<float>(window.left.begin() + begin, window.left.begin() + end),
                     std::vector<float>(window.right.begin() + begin, window.right.begin() + end)};
}

}  // namespace

std::shared_ptr<ProgressiveStemSession> ProgressiveStemSession::make(PreparedTrack record,
                                                                     StemWorker& worker) {
    return std::make_shared<ProgressiveStemSession>(Key{}, std::move(record), worker);
}

ProgressiveStemSession::ProgressiveStemSession(Key, PreparedTrack record, StemWorker& worker)
    : record_(std::move(record)),
      worker_(worker),
      stage_(record_.audioFolder() / stageName()),
      previews_(record_.audioFolder() / "chunks") {}

ProgressiveStemSession::~ProgressiveStemSession() {
    musicWriter_.reset();
    reader_.reset();
    std::error_code ignored;
    fs::remove_all(stage_, ignored);
}

async::Task<StemStep> ProgressiveStemSession::step() {
    // The step keeps its session alive until it ends.
    auto self = shared_from_this();
    // Named awaiters: GCC 12 destroys temporaries of a co_await operand twice.
    auto current = async::currentToken();
    const auto token = co_await current;
    auto stepping = sessionExecutor().run(
        [session = std::move(self), token]() mutable { return advanceAndLetGo(std::move(session), token); });
    co_return co_await stepping;
}

std::future<StemStep> ProgressiveStemSession::stepInBackground(async::CancellationToken token) {
    return sessionExecutor().submit([session = shared_from_this(), token]() mutable {
        return advanceAndLetGo(std::move(session), token);
    });
}

StemStep ProgressiveStemSession::advanceAndLetGo(std::shared_ptr<ProgressiveStemSession> session,
                                                 const async::CancellationToken& token) {
    // The reference dies with this call, before the caller sees the result: a session released
    // while its step ran is gone, stage folder and all, once the step has been delivered.
    return session->advance(token);
}

StemStep ProgressiveStemSession::advance(const async::CancellationToken& token) {
    const std::int64_t window = worker_.prepare([](const std::string&) {}, token);
    const std::int64_t core = coreFrames(window);
    const std::int64_t keep = keepFrames(window);
    const std::int64_t total = record_.frames;

    if (!reader_) {
        createFolder(stage_);
        createFolder(previews_);
        StemPCMReader reader(record_.audioFolder() / "original.caf");
        musicWriter_.emplace(stage_ / "music.caf");
        reader_.emplace(std::move(reader));
    }
    if (!reader_ || (!musicWriter_ && !musicStale_) || start_ >= total) throw QuorvelError(unavailableText);
    if (musicStale_) rebuildMusic(keep);

    const StereoPCM input = reader_->read(start_ - leadIn, window, token);
    const StemWindow output = worker_.predict(input, token);

    // Song frames start_ to start_ + core - 1.
    StereoPCM centre = framesOf(output, leadIn, core);
    if (tailMusic_) {
        StemBlend::blendHead(tailMusic_->left, centre.left);
        StemBlend::blendHead(tailMusic_->right, centre.right);
    }

    const std::int64_t pieceFrames = start_ + core < total ? keep : total - start_;
    auto buffer = CacheAudio::buffer(centre.slice({0, pieceFrames}));
    CacheAudio::softenEdges(buffer, start_, total);

    // The piece comes first: until it is written and checked, the session is as it was, and a
    // failed step can simply run again.
    const auto piecePath = writePiece(buffer, pieceFrames);
    StemStep result{StemChunk{start_, pieceFrames, piecePath}, std::nullopt};

    // The growing file cannot take back what it was given: a failure from here on leaves it to
    // be rebuilt from the pieces by the next step.
    try {
        musicWriter_->write(buffer);
        if (start_ + pieceFrames == total) result.ready = finishMusic();
    } catch (...) {
        musicWriter_.reset();
        musicStale_ = true;
        throw;
    }
    tailMusic_ = centre.slice({keep, core});
    start_ += pieceFrames;
    return result;
}

std::filesystem::path ProgressiveStemSession::writePiece(const media::PCMBuffer& buffer,
                                                         std::int64_t frames) {
    const auto path = previews_ / (std::to_string(start_) + ".caf");
    try {
        PCMCacheWriter pieceWriter(path);
        pieceWriter.write(buffer);
        pieceWriter.close();
        if (media::AudioFile(path).length() != frames) throw QuorvelError(incompletePieceText);
    } catch (...) {
        // A partial piece is never announced; the next attempt writes it anew.
        std::error_code ignored;
        if (fs::is_regular_file(path, ignored)) fs::remove(path, ignored);
        throw;
    }
    return path;
}

PreparedTrack ProgressiveStemSession::finishMusic() {
    musicWriter_->close();
    musicWriter_.reset();
    const auto staged = stage_ / "music.caf";
    if (media::AudioFile(staged).length() != record_.frames) throw QuorvelError(lengthMismatchText);
    const auto finished = record_.audioFolder() / "music.caf";
    std::error_code error;
    const auto existing = fs::symlink_status(finished, error);
    if (error && error != std::errc::no_such_file_or_directory) throw fileError(error, finished);
    if (fs::exists(existing)) {
        fs::remove(finished, error);
        if (error) throw fileError(error, finished);
    }
    fs::rename(staged, finished, error);
    if (error) throw fileError(error, finished);
    PreparedTrack ready = record_;
    ready.stemsReady = true;
    ready.save();
    return ready;
}

void ProgressiveStemSession::rebuildMusic(std::int64_t keep) {
    PCMCacheWriter writer(stage_ / "music.caf");
    for (std::int64_t from = 0; from < start_; from += keep) {
        StemPCMReader piece(previews_ / (std::to_string(from) + ".caf"));
        if (piece.totalFrames() != keep) throw QuorvelError(incompletePieceText);
        writer.write(CacheAudio::buffer(piece.read(0, keep)));
    }
    musicWriter_.emplace(std::move(writer));
    musicStale_ = false;
}

}  // namespace quorvel

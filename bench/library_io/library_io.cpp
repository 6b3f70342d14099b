// Times the start-up load of a large library (read, decode, check, repair, title reset) and one save.
// Prints the median of several runs; the last line is "load_ms=... save_ms=...".
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "model/AppModel.hpp"
#include "library/LibraryCodec.hpp"
#include "model/LibraryStorage.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

quorvel::LibraryState makeLibrary(int collections, int songsPerCollection) {
    quorvel::LibraryState state;
    for (int c = 0; c < collections; ++c) {
        quorvel::Playlist playlist = quorvel::Playlist::make("Коллекция " + std::to_string(c + 1));
        for (int s = 0; s < songsPerCollection; ++s) {
            quorvel::Track track;
            track.id = QUuid::createUuid();
            const std::string name =
                "Исполнитель " + std::to_string(s % 97) + " - Песня номер " + std::to_string(s);
            track.fallbackPath = "/home/user/Музыка/Сборник " + std::to_string(c) + "/" + name + ".mp3";
            track.bookmark = QByteArray(120, static_cast<char>(s));
            track.title = name;  // already the file name: the start writes nothing
            track.artist = "Исполнитель " + std::to_string(s % 97);
            track.duration = 180.0 + s * 0.37;
            track.color = quorvel::TrackColor::allCases[static_cast<std::size_t>(s % 8)];
            playlist.tracks.push_back(std::move(track));
        }
        state.playlists.push_back(std::move(playlist));
    }
    state.selectedID = state.playlists.front().id;
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    ::setenv("XDG_DATA_HOME", home.path().toStdString().c_str(), 1);

    const quorvel::LibraryState library = makeLibrary(50, 200);
    const std::filesystem::path folder = std::filesystem::path(home.path().toStdString()) / "Quorvel";
    quorvel::LibraryStorage::createFolder(folder);
    const std::string bytes = quorvel::LibraryCodec::encode(library);
    quorvel::LibraryStorage::writeAtomically(folder / "library.json", bytes);

    constexpr int runs = 7;
    std::vector<double> loads;
    std::vector<double> saves;
    for (int run = 0; run < runs; ++run) {
        quorvel::AppModel::resetSharedForTesting();
        auto start = Clock::now();
        quorvel::AppModel& model = quorvel::AppModel::shared();
        loads.push_back(millisecondsSince(start));
        if (model.errorMessage() || model.playlists().size() != 50) {
            std::fprintf(stderr, "load failed: %s\n", model.errorMessage().value_or("wrong content").c_str());
            return 1;
        }
        start = Clock::now();
        model.saveNow();
        saves.push_back(millisecondsSince(start));
        if (model.errorMessage()) {
            std::fprintf(stderr, "save failed: %s\n", model.errorMessage()->c_str());
            return 1;
        }
    }
    quorvel::AppModel::resetSharedForTesting();
    std::printf("songs=10000 collections=50 file_bytes=%zu runs=%d\n", bytes.size(), runs);
    std::printf("load_ms=%.1f save_ms=%.1f\n", median(loads), median(saves));
    return 0;
}

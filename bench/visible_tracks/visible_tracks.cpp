// Times AppModel::visibleTracks() with a search over one collection of 10,000 songs.
// Prints the median of several runs per search text; the last line is "filter_ms=..." (the slowest).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "model/AppModel.hpp"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    ::setenv("XDG_DATA_HOME", home.path().toStdString().c_str(), 1);
    // The first call to shared() comes after XDG_DATA_HOME is set, so whatever the model looks up
    // there is in the temporary folder, not in the user's own data.
    quorvel::AppModel& model = quorvel::AppModel::shared();

    quorvel::Playlist playlist = quorvel::Playlist::make("Большая коллекция");
    const char* const words[] = {"Ёлка", "песня", "Ночь", "Дорога", "Summer", "Город", "Звезда", "Любовь"};
    // The eight words take turns, so each stands in 1,250 titles.
    for (int s = 0; s < 10000; ++s) {
        quorvel::Track track;
        track.id = QUuid::createUuid();
        track.title = std::string(words[s % 8]) + " номер " + std::to_string(s) + " (remastered)";
        track.artist = "Исполнитель " + std::to_string(s % 313);
        track.fallbackPath = "/home/user/Музыка/" + track.title + ".mp3";
        track.bookmark = QByteArray(120, 'x');
        track.duration = 200;
        playlist.tracks.push_back(std::move(track));
    }
    // Copied now because the playlist is moved from on the next line.
    const QUuid id = playlist.id;
    model.setPlaylists({std::move(playlist)});
    model.setSelectedID(id);

    double slowest = 0;
    // The texts differ from the titles in letter case, start inside a word ("нитель 31" occurs in
    // artists 31 and 310 to 312) or occur in no song at all ("zzz").
    for (const char* search : {"ёлка", "ПЕСНЯ", "нитель 31", "zzz", " ", ""}) {
        model.setSearch(search);
        std::vector<double> times;
        std::size_t rows = 0;
        for (int run = 0; run < 15; ++run) {
            const auto start = Clock::now();
            rows = model.visibleTracks().size();
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        // Of 15 sorted times this is index 7, with seven on either side, so one slow run does not
        // shift it.
        const double median = times[times.size() / 2];
        slowest = std::max(slowest, median);
        std::printf("search=\"%s\" rows=%zu ms=%.2f\n", search, rows, median);
    }
    // Called while the application and the temporary folder still exist; both go when main
    // returns.
    quorvel::AppModel::resetSharedForTesting();
    std::printf("filter_ms=%.2f\n", slowest);
    return 0;
}

// What a user with a large library gets: the start-up load (read, decode, check, repair, title reset),
// a save after an edit (the main thread's share and the whole write) and the search of the song table,
// at 10,000 and 100,000 songs. Every measurement runs in a fresh process (this program started again
// as a child), so each is the first of its kind, as at a real start: nothing warmed up, no allocator
// pools from an earlier run. Medians over a few processes; the last line is the key=value summary
// (save_ms_10k is the whole save, save_main_ms_* the main thread's share of it).
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "library/LibraryCodec.hpp"
#include "model/AppModel.hpp"
#include "model/LibraryStorage.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Results = std::map<std::string, double>;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Resident and peak memory of this process, in megabytes.
double memoryMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
    }
    return 0;
}

// A library as users build it: one collection with every song (the one searched), and a few
// collections for events that hold some of the same songs again. Titles already equal the file
// names, so the start writes nothing.
quorvel::LibraryState makeLibrary(int songs) {
    const char* const words[] = {"Ёлка",   "песня", "Ночь",    "Дорога", "Summer", "Город", "Звезда",
                                 "Любовь", "Осень", "Dancing", "Море",   "Весна",  "Полёт", "Лето"};
    quorvel::LibraryState state;
    quorvel::Playlist all = quorvel::Playlist::make("Все песни");
    all.tracks.reserve(static_cast<std::size_t>(songs));
    for (int s = 0; s < songs; ++s) {
        quorvel::Track track;
        track.id = QUuid::createUuid();
        track.artist = "Исполнитель " + std::to_string(s % 997);
        const std::string title = std::string(words[s % 14]) + " " + words[(s / 14) % 14] + " номер " +
                                  std::to_string(s) + (s % 5 == 0 ? " (remastered)" : "");
        track.fallbackPath =
            "/home/user/Музыка/" + track.artist + "/Альбом " + std::to_string(s % 31) + "/" + title + ".mp3";
        // A bookmark as the platform makes it: a binary header (identity of the file) and its path.
        track.bookmark = QByteArray(52, static_cast<char>(s)) + QByteArray::fromStdString(track.fallbackPath);
        track.title = title;
        track.duration = 120.0 + (s % 400) * 0.731;
        track.color = quorvel::TrackColor::allCases[static_cast<std::size_t>(s % 8)];
        all.tracks.push_back(std::move(track));
    }
    for (int e = 0; e < 4; ++e) {
        quorvel::Playlist event = quorvel::Playlist::make("Вечер " + std::to_string(e + 1));
        for (int s = e; s < songs; s += 100) event.tracks.push_back(all.tracks[static_cast<std::size_t>(s)]);
        state.playlists.push_back(std::move(event));
    }
    state.playlists.insert(state.playlists.begin(), std::move(all));
    state.selectedID = state.playlists.front().id;
    return state;
}

// Waits for the background write where the model has one; a model that writes on the main thread
// has finished when saveNow() returns.
template <class Model>
void waitForWrite(Model& model) {
    if constexpr (requires { model.waitForSaves(); }) model.waitForSaves();
}

// --- Children: one measurement each, printed as key=value pairs --------------------------------------

bool loadedWhole(const quorvel::AppModel& model) {
    if (model.errorMessage()) {
        std::fprintf(stderr, "load failed: %s\n", model.errorMessage()->c_str());
        return false;
    }
    return true;
}

int measureLoad() {
    const double before = memoryMegabytes("VmRSS:");
    const auto start = Clock::now();
    quorvel::AppModel& model = quorvel::AppModel::shared();
    const double load = millisecondsSince(start);
    if (!loadedWhole(model)) return 1;
    std::printf("load_ms=%.2f rss_mb=%.2f peak_mb=%.2f\n", load, memoryMegabytes("VmRSS:") - before,
                memoryMegabytes("VmHWM:") - before);
    return 0;
}

int measureSave() {
    quorvel::AppModel& model = quorvel::AppModel::shared();
    if (!loadedWhole(model)) return 1;
    // An edit, then the save it leads to (the deferred save calls saveNow()).
    model.renamePlaylist(model.playlists().back().id, "Вечер (изменён)");
    auto start = Clock::now();
    model.saveNow();
    const double main = millisecondsSince(start);
    // The next edit while the write may still be running.
    start = Clock::now();
    model.renamePlaylist(model.playlists().back().id, "Вечер (ещё раз)");
    const double nextEdit = millisecondsSince(start);
    waitForWrite(model);
    const double total = millisecondsSince(start) + main;
    if (model.errorMessage()) {
        std::fprintf(stderr, "save failed: %s\n", model.errorMessage()->c_str());
        return 1;
    }
    std::printf("save_main_ms=%.2f save_total_ms=%.2f edit_during_save_ms=%.2f\n", main, total, nextEdit);
    return 0;
}

// Types search words one key at a time into the big collection, as a user does; every keystroke is
// the first with its text. filter_ms is the slowest keystroke, the first after the load included;
// filter_typing_ms leaves that first one out.
int measureFilter() {
    quorvel::AppModel& model = quorvel::AppModel::shared();
    if (!loadedWhole(model)) return 1;
    model.select(model.playlists().front().id);
    double slowest = 0;
    double first = -1;  // the first keystroke after the load also prepares the songs' search texts
    double broad = 0;
    for (const char* word : {"любовь", "ЁЛКА", "summer", "нитель 42"}) {
        const QString text = QString::fromUtf8(word);
        for (qsizetype length = 1; length <= text.size(); ++length) {
            const auto start = Clock::now();
            model.setSearch(text.left(length).toStdString());
            const std::size_t rows = model.visibleTracks().size();
            const double keystroke = millisecondsSince(start);
            if (first < 0) {
                first = keystroke;
            } else {
                slowest = std::max(slowest, keystroke);
            }
            if (rows == 0) std::fprintf(stderr, "no rows for \"%s\"\n", model.search().c_str());
        }
        model.setSearch("");
    }
    // A space keeps every song: the broadest search of all.
    const auto start = Clock::now();
    model.setSearch(" ");
    const std::size_t rows = model.visibleTracks().size();
    broad = millisecondsSince(start);
    slowest = std::max(slowest, broad);
    std::printf(
        "filter_ms=%.2f filter_typing_ms=%.2f filter_first_ms=%.2f filter_all_rows_ms=%.2f rows=%zu\n",
        std::max(first, slowest), slowest, first, broad, rows);
    return 0;
}

int runChild(const std::string& what) {
    if (what == "load") return measureLoad();
    if (what == "save") return measureSave();
    if (what == "filter") return measureFilter();
    return 2;
}

// --- Parent: prepares the libraries and runs the children ---------------------------------------------

Results parse(const QByteArray& output) {
    Results results;
    std::istringstream words(output.toStdString());
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) results[word.substr(0, equals)] = std::stod(word.substr(equals + 1));
    }
    return results;
}

// Median of each key over `runs` fresh processes.
Results measure(const QString& home, const char* what, int runs) {
    std::map<std::string, std::vector<double>> samples;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", home);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--child", what});
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            std::fprintf(stderr, "child %s failed\n", what);
            std::exit(1);
        }
        for (const auto& [key, value] : parse(child.readAllStandardOutput())) samples[key].push_back(value);
    }
    Results results;
    for (const auto& [key, values] : samples) results[key] = median(values);
    return results;
}

// Writes the library of `songs` songs into the data folder `home`; returns its size in bytes.
std::size_t writeLibrary(int songs, const std::string& home) {
    const std::filesystem::path folder = std::filesystem::path(home) / "Quorvel";
    quorvel::LibraryStorage::createFolder(folder);
    const std::string bytes = quorvel::LibraryCodec::encode(makeLibrary(songs));
    quorvel::LibraryStorage::writeAtomically(folder / "library.json", bytes);
    return bytes.size();
}

}  // namespace

// bench_library_io                     all measurements
// bench_library_io --write SONGS HOME  only writes a library into HOME (for profiling a child)
// bench_library_io --child WHAT        one measurement with the library of $XDG_DATA_HOME
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--child") return runChild(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--write")
        return writeLibrary(std::atoi(argv[2]), argv[3]) > 0 ? 0 : 1;

    constexpr int runs = 5;
    std::map<int, Results> bySize;
    std::map<int, double> fileMegabytes;
    for (const int songs : {10000, 100000}) {
        QTemporaryDir home;
        fileMegabytes[songs] =
            static_cast<double>(writeLibrary(songs, home.path().toStdString())) / (1024.0 * 1024.0);

        Results& results = bySize[songs];
        for (const char* what : {"load", "save", "filter"}) results.merge(measure(home.path(), what, runs));
        std::printf("songs=%d file_mb=%.1f", songs, fileMegabytes[songs]);
        for (const auto& [key, value] : results) std::printf(" %s=%.2f", key.c_str(), value);
        std::printf("\n");
    }
    const Results& small = bySize[10000];
    const Results& large = bySize[100000];
    std::printf(
        "load_ms_10k=%.1f save_ms_10k=%.1f load_ms_100k=%.1f save_main_ms_100k=%.1f filter_ms_100k=%.1f "
        "save_total_ms_100k=%.1f save_main_ms_10k=%.1f edit_during_save_ms_100k=%.1f filter_ms_10k=%.1f "
        "rss_mb_100k=%.1f peak_mb_100k=%.1f file_mb_100k=%.1f filter_typing_ms_100k=%.1f\n",
        small.at("load_ms"), small.at("save_total_ms"), large.at("load_ms"), large.at("save_main_ms"),
        large.at("filter_ms"), large.at("save_total_ms"), small.at("save_main_ms"),
        large.at("edit_during_save_ms"), small.at("filter_ms"), large.at("rss_mb"), large.at("peak_mb"),
        fileMegabytes[100000], large.at("filter_typing_ms"));
    return 0;
}

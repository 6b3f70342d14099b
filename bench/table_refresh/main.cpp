// Times the song table's refresh with 10,000 songs in the shown collection, in a window of the main
// window's size on the offscreen platform. Every figure is the table's own work for one change
// notice, as it runs in the application: the scheduled refresh and the repaint it causes, flushed
// at once. What each case does:
//   noop      the player's 30 Hz position notice: nothing in the table changes;
//   noop_full a collection notice with nothing changed (another collection edited): the rows are
//             compared song by song and nothing is reloaded;
//   one_row   one song's colour changed: one row reloaded and repainted;
//   reset     a song moved to the top: every row reloaded, the selection copied back, the view
//             laid out and the visible rows painted;
//   keystroke one more letter typed in the search field: the model filters the 10,000 songs, the
//             table reloads and paints the visible rows.
// The model's own operation (moving, colouring) is timed apart and left out. The first refresh of
// a fresh table (cold) is shown too. The last line is
// "noop_us=... one_row_us=... reset_ms=... keystroke_ms=...": medians, the keystroke the slowest of
// a typed sequence.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "model/AppModel.hpp"
#include "model/DragTokens.hpp"
#include "ui/PlaylistTable.hpp"
#include "ui/PlaylistTableModel.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quorvel::AppModel;

double elapsedUs(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the scheduled refresh and paints what it made dirty, now.
void flush() { QCoreApplication::sendPostedEvents(); }

// Times `notice` followed by the refresh and repaint it causes.
double timed(const std::function<void()>& notice) {
    const auto start = Clock::now();
    notice();
    flush();
    flush();
    return elapsedUs(start);
}

std::vector<quorvel::Track> songs(int count) {
    const char* const words[] = {"Ёлка", "песня", "Ночь", "Дорога", "Summer", "Город", "Звезда", "Любовь"};
    std::vector<quorvel::Track> tracks;
    tracks.reserve(static_cast<std::size_t>(count));
    for (int s = 0; s < count; ++s) {
        quorvel::Track track;
        track.id = QUuid::createUuid();
        track.title = std::string(words[s % 8]) + " номер " + std::to_string(s) + " (remastered)";
        track.artist = "Исполнитель " + std::to_string(s % 313);
        track.fallbackPath = "/home/user/Музыка/" + track.title + ".mp3";
        track.bookmark = QByteArray(120, 'x');
        track.duration = 200 + s % 97;
        tracks.push_back(std::move(track));
    }
    return tracks;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir home;
    ::setenv("XDG_DATA_HOME", home.path().toStdString().c_str(), 1);
    // An unreadable library turns saving off for the run, so no write of the library lands inside a
    // timed refresh.
    QDir().mkpath(home.path() + "/Quorvel");
    QFile broken(home.path() + "/Quorvel/library.json");
    broken.open(QIODevice::WriteOnly);
    broken.write("{");
    broken.close();
    AppModel& model = AppModel::shared();

    quorvel::Playlist big = quorvel::Playlist::make("Большая коллекция");
    big.tracks = songs(10000);
    quorvel::Playlist other = quorvel::Playlist::make("Другая");
    other.tracks = songs(10);
    const QUuid id = big.id;
    model.setPlaylists({big, other});
    model.select(id);

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto coldStart = Clock::now();
    auto* table = new quorvel::PlaylistTable(model, model.player());
    table->setReduceMotion(true);
    column->addWidget(table);
    window.resize(520, 460);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    flush();
    const double coldMs = elapsedUs(coldStart) / 1000;
    QTest::qWait(50);
    model.setSelection({model.selectedPlaylist()->tracks[3].id}, model.selectedPlaylist()->tracks[3].id);
    flush();

    // A position notice of the player: nothing changes.
    std::vector<double> noop;
    for (int i = 0; i < 500; ++i) noop.push_back(timed([&] { emit model.player().positionChanged(); }));

    // A collection notice that changes nothing the table shows.
    std::vector<double> noopFull;
    for (int i = 0; i < 100; ++i) noopFull.push_back(timed([&] { emit model.playlistsChanged(); }));

    // One song's colour: the model's edit untimed, then the notice it sent.
    std::vector<double> oneRow;
    std::vector<double> colourEdit;
    int reloaded = 0;
    QObject::connect(table->rows(), &QAbstractItemModel::dataChanged, [&] { ++reloaded; });
    for (int i = 0; i < 100; ++i) {
        const auto edit = Clock::now();
        model.updatePlaylists([&](std::vector<quorvel::Playlist>& playlists) {
            auto& track = playlists[0].tracks[static_cast<std::size_t>(i % 8)];
            // Each edit really changes the song: a round over eight songs turns them red, the next blue.
            track.color = (i / 8) % 2 == 0 ? quorvel::TrackColor::red : quorvel::TrackColor::blue;
        });
        colourEdit.push_back(elapsedUs(edit));
        oneRow.push_back(timed([] {}));
    }
    const double reloadsPerColour = reloaded / 100.0;

    // A song moved to the top: a full reload.
    std::vector<double> reset;
    std::vector<double> moveEdit;
    for (int i = 0; i < 15; ++i) {
        const QUuid moved = model.selectedPlaylist()->tracks[5000].id;
        const QUuid first = model.selectedPlaylist()->tracks[0].id;
        const auto edit = Clock::now();
        model.acceptTokens({quorvel::DragTokens::track(id, moved)}, id, first);
        moveEdit.push_back(elapsedUs(edit));
        reset.push_back(timed([] {}));
    }

    // Typing into the search field, letter by letter, then deleting back.
    const std::string typed = "номер 12";
    std::vector<std::string> texts;
    for (std::size_t length = 1; length <= typed.size(); ++length) {
        std::string text = typed.substr(0, length);
        // Whole UTF-8 characters only.
        if (length < typed.size() && (static_cast<unsigned char>(typed[length]) & 0xC0) == 0x80) continue;
        texts.push_back(text);
    }
    double slowestKeystroke = 0;
    std::string slowestText;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string previous = k == 0 ? std::string() : texts[k - 1];
        std::vector<double> runs;
        for (int run = 0; run < 7; ++run) {
            model.setSearch(previous);
            flush();
            runs.push_back(timed([&] { model.setSearch(texts[k]); }));
        }
        const double ms = median(runs) / 1000;
        std::printf("keystroke \"%s\" rows=%d ms=%.2f\n", texts[k].c_str(), table->rows()->rowCount(), ms);
        if (ms > slowestKeystroke) {
            slowestKeystroke = ms;
            slowestText = texts[k];
        }
    }
    // Clearing the search brings all 10,000 back.
    std::vector<double> clearing;
    for (int run = 0; run < 7; ++run) {
        model.setSearch(typed);
        flush();
        clearing.push_back(timed([&] { model.setSearch(""); }));
    }

    std::FILE* load = std::fopen("/proc/loadavg", "r");
    char loadText[64] = "?";
    if (load != nullptr) {
        if (std::fgets(loadText, sizeof loadText, load) == nullptr) loadText[0] = '\0';
        std::fclose(load);
    }
    std::printf("songs=10000 rows_after_clearing=%d load=%s", table->rows()->rowCount(), loadText);
    std::printf("cold_first_refresh_ms=%.2f\n", coldMs);
    std::printf("noop_full_compare_us=%.1f\n", median(noopFull));
    std::printf("one_row_reloads_per_change=%.2f model_colour_edit_us=%.1f\n", reloadsPerColour,
                median(colourEdit));
    std::printf("model_move_ms=%.2f\n", median(moveEdit) / 1000);
    std::printf("clear_search_ms=%.2f slowest_keystroke=\"%s\"\n", median(clearing) / 1000,
                slowestText.c_str());
    std::printf("noop_us=%.1f one_row_us=%.1f reset_ms=%.2f keystroke_ms=%.2f\n", median(noop),
                median(oneRow), median(reset) / 1000, slowestKeystroke);
    std::fflush(nullptr);
    std::_Exit(0);
}

#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDragEnterEvent>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/LibraryCodec.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/audio/NullOutput.hpp"
#include "tests/library/TestSupport.hpp"
#include "tests/model/ScriptedDialogs.hpp"
#include "tests/support/FakeAudioHardware.hpp"
#include "tests/support/SoundFiles.hpp"
#include "tests/support/TestModels.hpp"
#include "tests/ui/PrivateModel.hpp"
#include "ui/PlaylistTable.hpp"
#include "ui/PlaylistTableModel.hpp"
#include "ui/QuorvelTableView.hpp"

namespace quorvel::testing {

// A shown song table on a fresh model with real but private engines: silent outputs at real-time
// pace, a fixed device list, the pass-through separation model and no session bus.
class TableTest : public ::testing::Test {
protected:
    void TearDown() override {
        tester.reset();
        window.reset();
        AppModel::resetSharedForTesting();
    }

    // Writes a library of these collections (the first one shown) and starts the model on it.
    AppModel& startWith(std::vector<Playlist> playlists) {
        LibraryState state;
        state.playlists = std::move(playlists);
        if (!state.playlists.empty()) state.selectedID = state.playlists.front().id;
        model = &startPrivateModel(home, state, model);
        dialogs = ScriptedDialogs::installOn(*model);
        return *model;
    }

    // One collection of `count` songs named "Песня 1" … whose files do not exist.
    AppModel& startWithSongs(int count, const std::string& name = "Сет") {
        return startWith({collection(name, count)});
    }

    static Playlist collection(const std::string& name, int count) {
        Playlist playlist = Playlist::make(name);
        for (int i = 0; i < count; ++i)
            playlist.tracks.push_back(makeTrack("Песня " + std::to_string(i + 1)));
        return playlist;
    }

    // A real song file of `seconds` (quiet noise) in the test's folder, and its record.
    Track songFile(const std::string& name, double seconds = 4) {
        static std::uint32_t seed = 500;
        const auto folder = home.path() / "songs";
        std::filesystem::create_directories(folder);
        const auto path = folder / (name + ".wav");
        writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                   static_cast<std::int64_t>(seconds * 44100), noise(++seed, 0.2f));
        Track track = makeTrack(name, "Артист " + name, path.string());
        track.bookmark.clear();
        track.duration = seconds;
        return track;
    }

    // Shows the table in a window of the given size and lets the first refresh land.
    void show(int width = 420, int height = 300) {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        table = new PlaylistTable(*model, model->player());
        table->setReduceMotion(true);
        column->addWidget(table);
        window->resize(width, height);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        tester = std::make_unique<QAbstractItemModelTester>(
            rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        settle();
    }

    PlaylistTableModel* rows() const { return table->rows(); }
    QuorvelTableView* view() const { return table->table(); }
    QWidget* viewport() const { return view()->viewport(); }
    const Playlist& shown() const { return *model->selectedPlaylist(); }
    QUuid idAt(std::size_t position) const { return shown().tracks.at(position).id; }

    // Lets the scheduled refresh and other posted work run.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return async::runEventLoopUntil(condition, timeout);
    }

    QPoint rowPoint(int row, double fraction = 0.5) const {
        const QRect rect = view()->visualRect(rows()->index(row));
        return QPoint(rect.center().x(), rect.top() + static_cast<int>(rect.height() * fraction));
    }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, rowPoint(row));
        settle();
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view(), static_cast<Qt::Key>(key), modifiers);
        settle();
    }

    struct Drop {
        bool entered = false;
        std::optional<int> gap;
        bool taken = false;
        Qt::DropAction action = Qt::IgnoreAction;
    };
    // Drags `data` over the table to `at` (viewport coordinates) and drops it there.
    Drop dragAndDrop(const QMimeData& data, QPoint at,
                     Qt::DropActions possible = Qt::MoveAction | Qt::CopyAction) {
        Drop result;
        QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        result.entered = enter.isAccepted();
        QDragMoveEvent move(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        result.gap = view()->dropRow();
        QDropEvent drop(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &drop);
        result.taken = drop.isAccepted();
        result.action = drop.dropAction();
        settle();
        return result;
    }

    std::vector<int> tableSelection() const { return view()->selectedRows(); }
    // The rows the model has selected, ascending.
    std::vector<int> modelSelection() const {
        std::vector<int> selected;
        const auto& tracks = shown().tracks;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (model->selectedTrackIDs().contains(tracks[i].id)) selected.push_back(static_cast<int>(i));
        return selected;
    }
    std::optional<int> primaryRow() const {
        if (!model->selectedTrackID()) return std::nullopt;
        return rows()->row(*model->selectedTrackID());
    }
    QString indicator(int row) const {
        return rows()->data(rows()->index(row), PlaylistTableModel::IndicatorRole).toString();
    }

    // The rows announced as reloaded (whole rows, not only their tool tips) by a spy on dataChanged.
    static std::vector<int> reloadedRows(const QSignalSpy& spy) {
        std::vector<int> reloaded;
        for (const QList<QVariant>& notice : spy) {
            if (!notice.at(2).value<QList<int>>().isEmpty()) continue;
            const auto top = notice.at(0).value<QModelIndex>();
            const auto bottom = notice.at(1).value<QModelIndex>();
            for (int row = top.row(); row <= bottom.row(); ++row) reloaded.push_back(row);
        }
        return reloaded;
    }

    TemporaryDataHome home;
    AppModel* model = nullptr;
    std::shared_ptr<ScriptedDialogs::Record> dialogs;
    std::unique_ptr<QWidget> window;
    PlaylistTable* table = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

}  // namespace quorvel::testing

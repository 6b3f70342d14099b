#include "ui/ContentView.hpp"

#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

#include "model/AppModel.hpp"
#include "model/DropItem.hpp"
#include "platform/async/MainThread.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "ui/CollectionTabs.hpp"
#include "ui/DeleteConfirmation.hpp"
#include "ui/ErrorAlert.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/PlaylistTable.hpp"
#include "ui/QuorvelTableView.hpp"
#include "ui/RenameDialog.hpp"
#include "ui/SearchRow.hpp"
#include "ui/SongArea.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TempoButton.hpp"
#include "ui/WindowHeader.hpp"

namespace quorvel {
namespace {

// A hairline between the rows in the primary colour at 12 %, drawn from the current palette so
// that it follows a change of appearance.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), SystemColors::withOpacity(SystemColors::primaryLabel(palette()), 0.12));
    }
};

}  // namespace

ContentView::ContentView(AppModel& model, AudioPlayer& player, OpenSettings openSettings,
                         WindowPinning pinning, QWidget* parent)
    : QWidget(parent),
      model_(model),
      player_(player),
      pinning_(std::move(pinning)),
      header_(new WindowHeader(model, std::move(openSettings), this)),
      nowPlaying_(new NowPlayingBlock(model, player, this)),
      tabs_(new CollectionTabs(
          model, [this](const Playlist& playlist) { requestRename(playlist); },
          [this](const Playlist& playlist) { requestDelete(playlist); }, tabWidth, tabSpacing, this)),
      searchRow_(new SearchRow(model, this)),
      table_(new PlaylistTable(model, player)),
      songArea_(new SongArea(model, table_, this)),
      errorAlert_(new ErrorAlert(model, *this)),
      renameDialog_(new RenameDialog(this)),
      deleteConfirmation_(new DeleteConfirmation(this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    setMinimumSize(minimumContentSize);
    // The window's background under everything, and the accent as the tint of everything inside.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, SystemColors::quorvelAccent());
    setPalette(tinted);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(nowPlaying_);
    column->addWidget(new Divider(this));
    column->addWidget(tabs_);
    column->addWidget(new Divider(this));
    column->addWidget(searchRow_);
    column->addWidget(songArea_, 1);

    tabs_->setDropReceiver([this](const QMimeData& data, const QUuid& playlistID) {
        return model_.receiveDrop(DropItem::fromMimeData(data), playlistID, std::nullopt);
    });

    connect(renameDialog_, &RenameDialog::textEdited, this,
            [this](const QString& text) { renameText_ = text; });
    connect(renameDialog_, &RenameDialog::saveRequested, this, [this] {
        // The model trims the name and keeps the old one for an empty result.
        if (contextCollectionID_) model_.renamePlaylist(*contextCollectionID_, renameText_.toStdString());
    });
    connect(renameDialog_, &QDialog::finished, this, [this] { renaming_ = false; });
    connect(deleteConfirmation_, &DeleteConfirmation::confirmed, this, [this] {
        if (contextCollectionID_) model_.deletePlaylist(*contextCollectionID_, std::nullopt);
    });
    connect(deleteConfirmation_, &QMessageBox::finished, this, [this] { deleting_ = false; });

    connect(&model_, &AppModel::preferencesChanged, this, &ContentView::showPinned);
    showPinned();
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (std::exchange(shownOnce_, true)) return;
    // The keyboard starts in the song table, where Space plays and the arrows select; otherwise
    // the window would give its first button the focus, and Space to that button. (Set once the
    // view is in its window: moving a widget into another window drops its focus.)
    if (window()->focusWidget() == nullptr) table_->table()->setFocus(Qt::OtherFocusReason);
}

ContentView::~ContentView() = default;

bool ContentView::showTempo() const { return nowPlaying_->tempoButton()->showTempo(); }

void ContentView::requestRename(const Playlist& playlist) {
    QUORVEL_ASSERT_MAIN_THREAD();
    contextCollectionID_ = playlist.id;
    renameText_ = QString::fromStdString(playlist.name);
    renaming_ = true;
    renameDialog_->open(renameText_);
}

void ContentView::requestDelete(const Playlist& playlist) {
    QUORVEL_ASSERT_MAIN_THREAD();
    contextCollectionID_ = playlist.id;
    deleting_ = true;
    deleteConfirmation_->ask();
}

void ContentView::showPinned() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const bool pinned = model_.preferences().pinned;
    // Other preferences change often (the volume while it is dragged); the window is touched only
    // when the pin changes.
    if (pinnedShown_ == pinned) return;
    pinnedShown_ = pinned;
    if (pinning_) pinning_(pinned);
}

}  // namespace quorvel

#include "ui/ContentView.hpp"

#include <QFrame>
#include <QMimeData>
#include <QVBoxLayout>

#include "model/AppModel.hpp"
#include "model/DropItem.hpp"
#include "platform/async/MainThread.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "ui/CollectionTabs.hpp"
#include "ui/DeleteConfirmation.hpp"
#include "ui/ErrorAlert.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/PlaylistTable.hpp"
#include "ui/RenameDialog.hpp"
#include "ui/SearchRow.hpp"
#include "ui/SongArea.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TempoButton.hpp"
#include "ui/WindowHeader.hpp"

namespace quorvel {
namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText,
                     SystemColors::withOpacity(SystemColors::primaryLabel(palette), 0.12));
    line->setPalette(palette);
    return line;
}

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
    column->addWidget(divider(this));
    column->addWidget(tabs_);
    column->addWidget(divider(this));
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

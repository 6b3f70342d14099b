/*
 * Builds the context menu and carries out its items. contextMenu() first stores the target in the
 * context fields: the clicked song for play and reveal, a set of ids for colour and remove, and
 * the shown collection. The item handlers read those fields when triggered, so a selection that
 * changes while the menu is open does not change what they act on. Building the next menu
 * overwrites them.
 */
#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <unordered_set>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/FileManager.hpp"
#include "ui/PlaylistTable.hpp"
#include "ui/PlaylistTableModel.hpp"
#include "ui/QuorvelTableView.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TrackCell.hpp"
#include "ui/TrackColorStyle.hpp"

// The song table's context menu: play, show in the file manager, colour and remove, for the
// right-clicked song or the selection it belongs to.

namespace quorvel {
namespace {

constexpr const char* stateProperty = "quorvelMenuState";
constexpr int swatchSide = 14;

// A colour item's image: the colour's swatch, with a dash across it when only some of the songs
// have that colour (the menus have no mixed check state of their own).
QIcon colorIcon(TrackColor color, PlaylistTable::MenuState state, const QPalette& palette) {
    const std::optional<QImage> swatch = TrackColorStyle::swatch(color);
    // A colour without a swatch gets an icon only in the mixed state, where a transparent square
    // gives the dash something to be drawn on.
    if (!swatch && state != PlaylistTable::MenuState::mixed) return {};
    QImage image = swatch ? *swatch : QImage(swatchSide, swatchSide, QImage::Format_ARGB32_Premultiplied);
    if (!swatch) image.fill(Qt::transparent);
    // The painter lives only in this block, so it has finished with the image before the
    // conversion to a pixmap.
    if (state == PlaylistTable::MenuState::mixed) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor dash = swatch ? QColor(Qt::white) : SystemColors::primaryLabel(palette);
        // The round caps add 0.8 at each end, so the dash spans 3.7 to 10.3 and stays within the
        // oval's 2 to 12.
        painter.setPen(QPen(dash, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Across the middle of the swatch's oval (2 from the left, 2 from the bottom, 10 wide).
        painter.drawLine(QPointF(4.5, 7), QPointF(9.5, 7));
    }
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace

std::unique_ptr<QMenu> PlaylistTable::contextMenu(std::optional<int> clickedRow) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const std::optional<int> row = clickedRow ? clickedRow : table_->selectedRow();
    // Returns before the context fields are touched, so a refused call leaves the previous context
    // in place.
    if (!row || !rows_->isRow(*row)) return nullptr;

    // The right-click leaves the selection as it is.
    const Track& track = rows_->tracks()[static_cast<std::size_t>(*row)];
    contextTrack_ = track;
    // May be empty when no collection is shown; play, colour and remove then do nothing, while
    // reveal needs only the song.
    contextPlaylistID_ = model_.selectedID();
    // A click inside the selection acts on all of it, a click outside on the clicked song alone:
    // with A and B selected, clicking B takes both and clicking C takes only C.
    contextIDs_ =
        model_.selectedTrackIDs().contains(track.id) ? model_.selectedTrackIDs() : UuidSet{track.id};
    const bool several = contextIDs_.size() >= 2;

    auto menu = std::make_unique<QMenu>(this);
    SystemColors::followOwner(*menu);
    connect(menu->addAction(QString::fromUtf8(playTitle)), &QAction::triggered, this,
            &PlaylistTable::playContext);
    connect(menu->addAction(QString::fromUtf8(revealTitle)), &QAction::triggered, this,
            &PlaylistTable::revealContext);

    QMenu* colors = menu->addMenu(QString::fromUtf8(several ? colorsTitle : colorTitle));
    SystemColors::followOwner(*colors);
    // The distinct colours of the context songs. One colour makes its item on; with two or more,
    // each of them is mixed. Three songs coloured X, X and Y give two entries, so X and Y are
    // mixed and the other items off.
    std::unordered_set<TrackColor> present;
    for (const Track& song : rows_->tracks()) {
        if (contextIDs_.contains(song.id)) present.insert(song.color);
    }
    for (std::size_t tag = 0; tag < TrackColor::allCases.size(); ++tag) {
        const TrackColor color = TrackColor::allCases[tag];
        MenuState state = MenuState::off;
        if (present.contains(color)) state = present.size() == 1 ? MenuState::on : MenuState::mixed;
        QAction* item = colors->addAction(TrackCell::colorName(color));
        // The position in the colour order travels with the item and comes back as the tag of
        // colorContext().
        item->setData(static_cast<int>(tag));
        item->setCheckable(true);
        item->setChecked(state == MenuState::on);
        // The check mark shows only on or not on, so the full state is kept as an int property for
        // menuState().
        item->setProperty(stateProperty, static_cast<int>(state));
        item->setIcon(colorIcon(color, state, palette()));
        connect(item, &QAction::triggered, this, [this, item] { colorContext(item->data().toInt()); });
    }

    menu->addSeparator();
    connect(menu->addAction(QString::fromUtf8(several ? removeAllTitle : removeTitle)), &QAction::triggered,
            this, &PlaylistTable::removeContext);
    return menu;
}

// An action without the property reads as 0, which is MenuState::off.
PlaylistTable::MenuState PlaylistTable::menuState(const QAction& colorItem) {
    return static_cast<MenuState>(colorItem.property(stateProperty).toInt());
}

void PlaylistTable::playContext() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!contextTrack_ || !contextPlaylistID_) return;
    // Only the right-clicked song plays, however many are selected.
    model_.play(*contextTrack_, *contextPlaylistID_);
}

void PlaylistTable::revealContext() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!contextTrack_) return;
    // The callback holds the model weakly: a message that arrives after the model is gone is
    // dropped.
    FileManager::reveal(*contextTrack_, this,
                        [model = QPointer<AppModel>(&model_)](const std::string& message) {
                            if (model) model->setErrorMessage(message);
                        });
}

void PlaylistTable::colorContext(int tag) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // The range is checked before the cast below, which would turn a negative tag into a huge
    // index.
    if (!contextPlaylistID_ || tag < 0 || tag >= static_cast<int>(TrackColor::allCases.size())) return;
    model_.colorTracks(contextIDs_, *contextPlaylistID_, TrackColor::allCases[static_cast<std::size_t>(tag)]);
}

void PlaylistTable::removeContext() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!contextPlaylistID_) return;
    model_.removeTracks(contextIDs_, *contextPlaylistID_, std::nullopt);
}

}  // namespace quorvel

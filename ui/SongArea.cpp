/*
 * Keeps the table and the empty state in one layout cell and decides from the model's visible
 * tracks whether the empty state shows; the table itself is never hidden here.
 */
#include "ui/SongArea.hpp"

#include <QGridLayout>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/EmptyState.hpp"

namespace quorvel {

SongArea::SongArea(AppModel& model, QWidget* table, QWidget* parent)
    : QWidget(parent), model_(model), table_(table), empty_(new EmptyState(model, this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Both fill the one cell; the empty state, added later, lies above the table.
    auto* layers = new QGridLayout(this);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(table_, 0, 0);
    layers->addWidget(empty_, 0, 0);
    empty_->raise();

    connect(&model_, &AppModel::playlistsChanged, this, &SongArea::showRows);
    connect(&model_, &AppModel::selectedIDChanged, this, &SongArea::showRows);
    connect(&model_, &AppModel::searchChanged, this, &SongArea::showRows);
    // The signals report later changes only, so the first state has to be worked out here.
    showRows();
}

void SongArea::showRows() {
    QUORVEL_ASSERT_MAIN_THREAD();
    empty_->setVisible(model_.visibleTracks().empty());
}

}  // namespace quorvel

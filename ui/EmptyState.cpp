/*
 * Fills the song area with a centred message and a button, and turns drops into calls on the
 * model. The model's search and importing signals lead to handlers that read the current value
 * again and update the label or the button, and the constructor runs the same handlers once for
 * the first look. A drop passes a check of its data type, then a check for a shown collection, and
 * then the model decides.
 */
#include "ui/EmptyState.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/AppModel.hpp"
#include "model/DropItem.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/SystemColors.hpp"
#include "ui/Typography.hpp"

namespace quorvel {

EmptyState::EmptyState(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      message_(new QLabel(this)),
      choose_(new QPushButton(QString::fromUtf8(chooseTitle), this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    setAcceptDrops(true);
    // The whole rectangle takes the pointer, so the table under it gets none while it is empty.
    setAttribute(Qt::WA_NoMousePropagation);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch(1);
    message_->setFont(Typography::systemFont(12));
    message_->setAlignment(Qt::AlignCenter);
    column->addWidget(message_, 0, Qt::AlignHCenter);
    choose_->setFont(Typography::systemFont(11));
    choose_->setAttribute(Qt::WA_MacSmallSize);
    column->addWidget(choose_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(choose_, &QPushButton::clicked, this, [this] { model_.chooseFiles(); });
    connect(&model_, &AppModel::searchChanged, this, &EmptyState::showSearch);
    connect(&model_, &AppModel::isImportingChanged, this, &EmptyState::showImporting);
    showColors();
    showSearch();
    showImporting();
}

bool EmptyState::offers(const QMimeData& data) { return data.hasUrls() || data.hasText(); }

// With no shown collection this returns false before the data is turned into a drop item.
bool EmptyState::acceptDrop(const QMimeData& data) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const auto& shown = model_.selectedID();
    if (!shown) return false;
    return model_.receiveDrop(DropItem::fromMimeData(data), *shown, std::nullopt);
}

void EmptyState::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && offers(*event->mimeData())) event->acceptProposedAction();
}

// Qt asks again while the drag moves, so the test is the same as on entry.
void EmptyState::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() && offers(*event->mimeData())) event->acceptProposedAction();
}

void EmptyState::dropEvent(QDropEvent* event) {
    // The order matters: && stops at the first failure, so the model is handed a drop only when
    // there is data of an offered kind.
    const bool taken = event->mimeData() && offers(*event->mimeData()) && acceptDrop(*event->mimeData());
    if (taken) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void EmptyState::showSearch() {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Any character counts as a search, a single space included.
    const bool searching = !model_.search().empty();
    message_->setText(QString::fromUtf8(searching ? nothingFoundText : dropText));
    choose_->setVisible(!searching);
}

void EmptyState::showImporting() {
    QUORVEL_ASSERT_MAIN_THREAD();
    choose_->setEnabled(!model_.isImporting());
}

void EmptyState::showColors() {
    // Starts from the label's own palette so that only its text colour changes; that colour is
    // derived from this widget's palette.
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondaryLabel(this->palette()));
    message_->setPalette(palette);
}

void EmptyState::changeEvent(QEvent* event) {
    // Colouring the label changes the label's palette, not this widget's, so the handler does not
    // trigger itself.
    if (event->type() == QEvent::PaletteChange) showColors();
    QWidget::changeEvent(event);
}

}  // namespace quorvel

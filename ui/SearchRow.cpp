/*
 * Keeps a song count and a search field in step with the app model. Typing is written to the
 * model, and the model's signals lead back to showSearch and showCount, which read the current
 * state afresh instead of taking it from the signal. The model is held by reference and must
 * outlive the row.
 */
#include "ui/SearchRow.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/Symbols.hpp"
#include "ui/SystemColors.hpp"
#include "ui/Typography.hpp"

namespace quorvel {
namespace {

constexpr int smallSize = 10;

// Starts from the widget's present palette, so its other colours are kept.
void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    widget.setPalette(palette);
}

}  // namespace

SearchRow::SearchRow(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      count_(new QLabel(this)),
      field_(new QLineEdit(this)),
      magnifier_(new QLabel(this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    count_->setFont(Typography::systemFont(smallSize));
    row->addWidget(count_);
    row->addStretch(1);
    magnifier_->setFixedSize(smallSize, smallSize);
    row->addWidget(magnifier_);
    field_->setPlaceholderText(QString::fromUtf8(placeholder));
    field_->setFrame(false);
    field_->setFont(Typography::systemFont(11));
    field_->setFixedWidth(fieldWidth);
    field_->setClearButtonEnabled(false);
    // Plain: the field lies on the window without a box of its own.
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldPalette = field_->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(fieldPalette);
    row->addWidget(field_);

    // Every keystroke is written.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setSearch(text.toStdString()); });
    connect(&model_, &AppModel::searchChanged, this, &SearchRow::showSearch);
    connect(&model_, &AppModel::playlistsChanged, this, &SearchRow::showCount);
    connect(&model_, &AppModel::selectedIDChanged, this, &SearchRow::showCount);
    // The signals report later changes only, so the first state is filled in by hand.
    showColors();
    showCount();
    showSearch();
}

QString SearchRow::countText(std::size_t songs) { return QString::number(songs) + QStringLiteral(" треков"); }

void SearchRow::showCount() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const Playlist* shown = model_.selectedPlaylist();
    // With no playlist selected the count shows as zero.
    const QString text = countText(shown ? shown->tracks.size() : 0);
    if (text != count_->text()) count_->setText(text);
}

void SearchRow::showSearch() {
    QUORVEL_ASSERT_MAIN_THREAD();
    // setText does not emit textEdited, so showing the model's text cannot write it back. Setting
    // equal text would still move the cursor to the end while the user types in the middle.
    const QString text = QString::fromStdString(model_.search());
    // The user's own typing is already there; only a change from elsewhere is shown.
    if (text != field_->text()) field_->setText(text);
}

void SearchRow::showColors() {
    const QColor primary = SystemColors::primaryLabel(palette());
    // The tertiary label colour: the text colour at a quarter of its strength.
    setTextColor(*count_, SystemColors::withOpacity(primary, 0.26));
    // The colour and the screen's pixel ratio are baked into the pixmap, so it has to be made
    // again when the palette changes.
    magnifier_->setPixmap(Symbols::pixmap(Symbol::magnifyingglass, smallSize,
                                          SystemColors::secondaryLabel(palette()), devicePixelRatioF()));
}

void SearchRow::changeEvent(QEvent* event) {
    // The label's colour is set explicitly and would not follow a new palette by itself.
    // showColors touches only child widgets, so it does not cause another palette change here.
    if (event->type() == QEvent::PaletteChange) showColors();
    QWidget::changeEvent(event);
}

}  // namespace quorvel

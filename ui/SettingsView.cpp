/*
 * Stacks the settings sections in a scroll area and fixes the window's size to what they need.
 * fitForm computes that size at construction, at each show and whenever the form asks for a new
 * layout, which eventFilter notices. The style sheet is derived from the palette, so changeEvent
 * rebuilds it when the palette changes.
 */
#include "ui/SettingsView.hpp"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/AppearanceSettings.hpp"
#include "ui/PlaybackSettings.hpp"
#include "ui/PreparationSettings.hpp"
#include "ui/SecondaryLabel.hpp"
#include "ui/SettingsForm.hpp"

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION comes from the build"
#endif

namespace quorvel {

// updateSection may be null and is then left out. Widgets made without a parent here get one when
// they are added to a layout or set on the scroll area.
SettingsView::SettingsView(AppModel& model, QWidget* updateSection, QWidget* parent)
    : QWidget(parent),
      model_(model),
      scroll_(new QScrollArea(this)),
      form_(new QWidget),
      playback_(new PlaybackSettings(model)),
      appearance_(new AppearanceSettings(model)),
      preparation_(new PreparationSettings(model)),
      updates_(updateSection),
      version_(new SecondaryLabel(versionText(buildVersion()))) {
    QUORVEL_ASSERT_MAIN_THREAD();
    form_->setObjectName(QStringLiteral("settingsForm"));
    auto* sections = new QVBoxLayout(form_);
    sections->setContentsMargins(20, 12, 20, 20);
    sections->setSpacing(6);
    sections->addWidget(playback_);
    sections->addWidget(appearance_);
    sections->addWidget(preparation_);
    if (updates_) sections->addWidget(updates_);

    auto* versionSection = new QGroupBox;
    // The sheet's selector matches this property, so it is set before the sheet is applied; a
    // later change would need the box to be polished again.
    versionSection->setProperty("untitled", true);
    auto* versionRow = new QHBoxLayout(versionSection);
    versionRow->addWidget(new QLabel(QString::fromUtf8(versionTitle)));
    versionRow->addStretch();
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionRow->addWidget(version_);
    sections->addWidget(versionSection);
    sections->addStretch();

    scroll_->setWidget(form_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    setStyleSheet(SettingsForm::groupedStyleSheet(palette()));
    fitForm();
    // A section that grows or shrinks (a status line, the update state) changes the height needed.
    form_->installEventFilter(this);
}

void SettingsView::fitForm() {
    // Applies the style first, so its margins and paddings count in the measured height.
    form_->ensurePolished();
    int needed = form_->heightForWidth(fixedWidth);
    // heightForWidth is negative when the height does not depend on the width; the size hint
    // serves then.
    if (needed < 0) needed = form_->sizeHint().height();
    int height = std::max(shortestHeight, needed);
    // Room for the window's title bar; below that the form scrolls.
    constexpr int titleBarAllowance = 48;
    // With 900 points available and a form that needs 1200, the height becomes 852, unless
    // shortestHeight is larger.
    if (const QScreen* shown = screen())
        height = std::min(height,
                          std::max(shortestHeight, shown->availableGeometry().height() - titleBarAllowance));
    setFixedSize(fixedWidth, height);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    // A layout request reaches the form when a section's size needs change. It is only observed
    // here and still goes on to the form.
    if (watched == form_ && event->type() == QEvent::LayoutRequest) fitForm();
    return QWidget::eventFilter(watched, event);
}

QString SettingsView::versionText(const QString& version) {
    return version + QString::fromUtf8(platformSuffix);
}

// QStringLiteral takes a string literal, so the build has to define the macro with its quotes.
QString SettingsView::buildVersion() { return QStringLiteral(QUORVEL_VERSION); }

void SettingsView::showEvent(QShowEvent* event) {
    QUORVEL_ASSERT_MAIN_THREAD();
    QWidget::showEvent(event);
    // The screen may differ from the one measured at construction, so the height limit is worked
    // out again.
    fitForm();
    // The device list is current when the window appears, without waiting for the next poll.
    model_.outputs().refresh();
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    // Setting the same sheet again would restyle the form and could report another change.
    const QString sheet = SettingsForm::groupedStyleSheet(palette());
    if (sheet != styleSheet()) setStyleSheet(sheet);
}

}  // namespace quorvel

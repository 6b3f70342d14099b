/*
 * Lays out a pin button and a settings button in a row and ties them to the model and to a
 * callback. The pin shows what the preferences say and keeps no state of its own: a click changes
 * the preferences, and showPinned redraws the button from them when the model reports a change.
 * The model is held by reference and must outlive the header.
 */
#include "ui/WindowHeader.hpp"

#include <QEvent>
#include <QHBoxLayout>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/SymbolButton.hpp"
#include "ui/SystemColors.hpp"

namespace quorvel {
WindowHeader::WindowHeader(AppModel& model, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent),
      model_(model),
      openSettings_(std::move(openSettings)),
      pin_(SymbolButton::plain(Symbol::pin, this)),
      settings_(SymbolButton::plain(Symbol::gearshape, this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto* row = new QHBoxLayout(this);
    // The buttons' own padding is part of the margins the design gives.
    row->setContentsMargins(16 - SymbolButton::plainPadding, 6 - SymbolButton::plainPadding,
                            16 - SymbolButton::plainPadding, 2 - std::min(2, SymbolButton::plainPadding));
    // The padding counts twice because two buttons meet here: with a padding of 4 the spacing
    // would be 6, and 4 + 6 + 4 gives the 14 between the symbols.
    row->setSpacing(14 - 2 * SymbolButton::plainPadding);
    row->addStretch(1);
    row->addWidget(pin_);
    row->addWidget(settings_);

    pin_->setAccessibleName(QString::fromUtf8(pinTooltip));
    settings_->setToolTip(QString::fromUtf8(settingsTooltip));
    settings_->setAccessibleName(QString::fromUtf8(settingsTooltip));

    connect(pin_, &SymbolButton::clicked, this, [this] {
        // Works on a copy so that the other preferences go back unchanged.
        Preferences preferences = model_.preferences();
        preferences.pinned = !preferences.pinned;
        model_.setPreferences(std::move(preferences));
    });
    connect(settings_, &SymbolButton::clicked, this, [this] {
        if (openSettings_) openSettings_();
    });
    connect(&model_, &AppModel::preferencesChanged, this, &WindowHeader::showPinned);
    // The signal reports only later changes, so the first state is shown by hand.
    showPinned();
}

void WindowHeader::showPinned() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const bool pinned = model_.preferences().pinned;
    pin_->setSymbol(pinned ? Symbol::pinFill : Symbol::pin);
    pin_->setTint(pinned ? SystemColors::quorvelAccent() : SystemColors::secondaryLabel(palette()));
    pin_->setToolTip(QString::fromUtf8(pinned ? unpinTooltip : pinTooltip));
}

void WindowHeader::changeEvent(QEvent* event) {
    // The secondary colour of the unpinned pin follows the palette (a change of appearance).
    if (event->type() == QEvent::PaletteChange) showPinned();
    QWidget::changeEvent(event);
}

}  // namespace quorvel

/*
 * Lets the user pick the countdown's font size and the colour scheme, with the model's preferences
 * as the single source of the values shown. Moving the slider or choosing a scheme copies the
 * whole record, changes one field and hands it back to the model. The model's change signal then
 * runs refresh(), which writes the stored values into the controls with their signals blocked, so
 * that showing a value does not store it again.
 */
#include "ui/AppearanceSettings.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/Typography.hpp"

namespace quorvel {
namespace {

// The slider's position for a stored size: whole points within its range.
int sliderPosition(double points) {
    // Checked first because clamping would let NaN through, and converting NaN to int is
    // undefined. Infinity lands on the minimum too.
    if (!std::isfinite(points)) return AppearanceSettings::minimumSize;
    // Clamped as a double, before the conversion, so a huge stored size cannot overflow int: 13.9
    // gives 13, 7.5 gives 10, 1e12 gives 48.
    return static_cast<int>(std::clamp(std::trunc(points), double{AppearanceSettings::minimumSize},
                                       double{AppearanceSettings::maximumSize}));
}

int schemeIndex(const std::string& appearance) {
    for (std::size_t i = 0; i < AppearanceSettings::schemes.size(); ++i)
        if (appearance == AppearanceSettings::schemes[i].value) return static_cast<int>(i);
    // QComboBox takes -1 as no current item.
    return -1;
}

}  // namespace

AppearanceSettings::AppearanceSettings(AppModel& model, QWidget* parent)
    : QGroupBox(QString::fromUtf8(sectionTitle), parent),
      model_(model),
      slider_(new QSlider(Qt::Horizontal, this)),
      sizeLabel_(new QLabel(this)),
      preview_(new QLabel(QString::fromUtf8(previewText), this)),
      scheme_(new QComboBox(this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto* rows = new QVBoxLayout(this);
    rows->setSpacing(8);

    auto* sizeRow = new QHBoxLayout;
    auto* sizeTitleLabel = new QLabel(QString::fromUtf8(sizeTitle), this);
    sizeTitleLabel->setBuddy(slider_);
    // Set before valueChanged is connected: a new slider stands at 0, so the range moves it to 10,
    // which would otherwise be stored as the user's choice.
    slider_->setRange(minimumSize, maximumSize);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setAccessibleName(QString::fromUtf8(sizeTitle));
    // The system font's digits are already of one width (tabular), so the label keeps its place
    // while the number changes; a monospaced face would set " пт" apart.
    sizeLabel_->setFixedWidth(sizeLabelWidth);
    sizeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeRow->addWidget(sizeTitleLabel);
    sizeRow->addWidget(slider_, 1);
    sizeRow->addWidget(sizeLabel_);
    rows->addLayout(sizeRow);

    rows->addWidget(preview_);

    auto* schemeRow = new QHBoxLayout;
    auto* schemeLabel = new QLabel(QString::fromUtf8(schemeTitle), this);
    schemeLabel->setBuddy(scheme_);
    // Rows follow the order of `schemes`, so a row number is also an index into it, as
    // schemeIndex() and the slot below rely on.
    for (const Scheme& scheme : schemes)
        scheme_->addItem(QString::fromUtf8(scheme.title), QString::fromUtf8(scheme.value));
    schemeRow->addWidget(schemeLabel);
    schemeRow->addStretch();
    schemeRow->addWidget(scheme_);
    rows->addLayout(schemeRow);

    connect(slider_, &QSlider::valueChanged, this, [this](int points) {
        Preferences preferences = model_.preferences();
        preferences.countdownFontSize = points;
        model_.setPreferences(std::move(preferences));
    });
    connect(scheme_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(schemes.size())) return;
        Preferences preferences = model_.preferences();
        preferences.appearance = schemes[static_cast<std::size_t>(index)].value;
        model_.setPreferences(std::move(preferences));
    });
    connect(&model_, &AppModel::preferencesChanged, this, &AppearanceSettings::refresh);
    refresh();
}

QString AppearanceSettings::sizeText(double points) {
    // The size is not clamped here: a stored 60 reads "60 пт" while the slider stands at 48.
    const double whole = std::isfinite(points) ? std::trunc(points) : 0;
    return QString::number(static_cast<long long>(whole)) + QStringLiteral(" пт");
}

void AppearanceSettings::refresh() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const Preferences& preferences = model_.preferences();
    const double size = preferences.countdownFontSize;
    {
        // Otherwise a stored 60 would come back from the slider as 48 and be written to the model
        // just by being shown.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(sliderPosition(size));
    }
    sizeLabel_->setText(sizeText(size));
    // The countdown's own font at the chosen size.
    const QFont font = Typography::monospacedFont(std::isfinite(size) ? size : minimumSize, QFont::Medium);
    if (preview_->font() != font) preview_->setFont(font);

    const QSignalBlocker quiet(scheme_);
    // An appearance of another kind (kept from the file as it was) shows no item chosen.
    scheme_->setCurrentIndex(schemeIndex(preferences.appearance));
}

}  // namespace quorvel

#include "ui/PreparationSettings.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/desktop/QuorvelResources.hpp"
#include "ui/SettingsForm.hpp"
#include "ui/SystemColors.hpp"
#include "ui/Typography.hpp"

#ifndef QUORVEL_MODEL_PAGE
#error "QUORVEL_MODEL_PAGE (the separation model's web page) comes from the build"
#endif

namespace quorvel {

PreparationSettings::PreparationSettings(AppModel& model, QWidget* parent)
    : QGroupBox(QString::fromUtf8(sectionTitle), parent),
      model_(model),
      retry_(new QPushButton(QString::fromUtf8(retryTitle), this)),
      status_(SettingsForm::caption(QString(), this)),
      modelLink_(new QPushButton(QString::fromUtf8(modelLinkTitle), this)),
      licences_(new QPushButton(QString::fromUtf8(licencesTitle), this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto* rows = new QVBoxLayout(this);
    rows->setSpacing(8);
    rows->addWidget(SettingsForm::caption(QString::fromUtf8(explanation), this));
    if (!model_.analyses().vocalModelIncluded()) {
        // In the primary colour: it is why the instrumental switch never becomes available.
        noModel_ = new QLabel(QString::fromUtf8(noModelText), this);
        noModel_->setWordWrap(true);
        noModel_->setFont(Typography::systemFont(SettingsForm::captionSize));
        rows->addWidget(noModel_);
    }
    rows->addWidget(retry_, 0, Qt::AlignLeft);

    status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    status_->setTextFormat(Qt::PlainText);
    rows->addWidget(status_);

    // A link: accent-coloured text without a bezel that opens the page in the browser.
    modelLink_->setFlat(true);
    modelLink_->setCursor(Qt::PointingHandCursor);
    modelLink_->setToolTip(modelPage().toString());
    modelLink_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
            .arg(SystemColors::quorvelAccent().name()));
    rows->addWidget(modelLink_, 0, Qt::AlignLeft);
    rows->addWidget(licences_, 0, Qt::AlignLeft);

    connect(retry_, &QPushButton::clicked, this, [this] { model_.retryPreparation(); });
    connect(modelLink_, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(modelPage()); });
    connect(licences_, &QPushButton::clicked, this, &PreparationSettings::openLicences);
    // The status follows the current song and the queue, whose notices the model forwards.
    connect(&model_, &AppModel::changed, this, &PreparationSettings::refresh);
    refresh();
}

bool PreparationSettings::showsStatus(const std::string& status) {
    return status.find(failureWord) != std::string::npos;
}

QUrl PreparationSettings::modelPage() { return QUrl(QStringLiteral(QUORVEL_MODEL_PAGE), QUrl::StrictMode); }

void PreparationSettings::refresh() { showStatus(model_.preparationStatus()); }

void PreparationSettings::showStatus(const std::string& status) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const bool shown = showsStatus(status);
    const QString text = shown ? QString::fromStdString(status) : QString();
    if (status_->text() != text) status_->setText(text);
    // isHidden, not isVisible: the line's own state, whether or not the window is on screen.
    if (status_->isHidden() == shown) status_->setVisible(shown);
}

void PreparationSettings::openLicences() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const auto file = QuorvelResources::url(attributionName, attributionExtension, attributionSubdirectory);
    // Without the file there is nothing to show.
    if (!file) return;
    // The folder that holds it, so the file manager shows the file among its neighbours.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file->parent_path().string())));
}

}  // namespace quorvel

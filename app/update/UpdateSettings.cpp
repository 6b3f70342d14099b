/*
 * Builds the settings section and ties it to the controller in both directions. The controls call
 * the controller, and its changed() signal runs refresh(), which reads all the displayed state
 * back. The section thus keeps no update state of its own.
 */
#include "app/update/UpdateSettings.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/update/UpdateController.hpp"

namespace quorvel {

namespace {

// Caption font in the secondary colour.
QLabel* caption(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setWordWrap(true);
    QFont font = label->font();
    // Relative to the inherited size: 10 points become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    // A palette role instead of a fixed colour lets the caption follow theme changes.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

UpdateSettings::UpdateSettings(UpdateController& updates, QWidget* parent)
    : QGroupBox(QString::fromUtf8(sectionTitle), parent),
      updates_(updates),
      automatic_(new QCheckBox(QString::fromUtf8(automaticTitle), this)),
      check_(new QPushButton(QString::fromUtf8(checkTitle), this)),
      install_(new QPushButton(QString::fromUtf8(installTitle), this)),
      ready_(caption(readyText, this)),
      policy_(caption(policyText, this)) {
    automatic_->setObjectName(QStringLiteral("automaticChecks"));
    check_->setObjectName(QStringLiteral("checkNow"));
    install_->setObjectName(QStringLiteral("installAndRelaunch"));
    ready_->setObjectName(QStringLiteral("updateReady"));
    policy_->setObjectName(QStringLiteral("installPolicy"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(automatic_);
    layout->addWidget(check_, 0, Qt::AlignLeft);
    layout->addWidget(install_, 0, Qt::AlignLeft);
    layout->addWidget(ready_);
    layout->addWidget(policy_);

    connect(automatic_, &QCheckBox::toggled, this, [this](bool on) { updates_.setAutomaticChecks(on); });
    connect(check_, &QPushButton::clicked, this, [this] { updates_.checkForUpdates(); });
    connect(install_, &QPushButton::clicked, this, [this] { updates_.installWhenReady(); });
    connect(&updates_, &UpdateController::changed, this, &UpdateSettings::refresh);
    // Sets the first state, since changed() reports only what happens later.
    refresh();
}

void UpdateSettings::refresh() {
    {
        // setChecked() would otherwise emit toggled, and the handler above would write a value
        // that came from the controller back to it. The blocker ends with this scope, so the
        // user's own clicks still get through.
        const QSignalBlocker quiet(automatic_);
        automatic_->setChecked(updates_.automaticChecks());
    }
    check_->setEnabled(updates_.canCheck());
    install_->setVisible(updates_.installationPending());
    // Follows the same flag as the button, so the two appear and vanish together.
    ready_->setVisible(updates_.installationPending());
}

}  // namespace quorvel

/*
 * Shows the updater's alerts and its offer of a new version as message boxes. An alert blocks its
 * caller in a nested event loop, while an offer returns at once and hands the answer to a callback
 * later.
 */
#include "app/update/MessageBoxUpdatePrompts.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "platform/async/MainThread.hpp"

namespace quorvel {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void MessageBoxUpdatePrompts::showAlert(const UpdateAlert& alert) {
    QUORVEL_ASSERT_MAIN_THREAD();
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Quorvel"));
    box.setText(qt(alert.message));
    box.setInformativeText(qt(alert.informativeText));
    auto* button = box.addButton(qt(alert.button), QMessageBox::AcceptRole);
    box.setDefaultButton(button);
    // With the only button as the escape button, Esc and closing the window dismiss the alert too.
    box.setEscapeButton(button);
    box.exec();
}

void MessageBoxUpdatePrompts::offerUpdate(const UpdateOffer& offer,
                                          std::function<void(bool accepted)> reply) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto* box = new QMessageBox(QApplication::activeWindow());
    // Nobody keeps a pointer to the box after this function returns, so it deletes itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Quorvel"));
    box->setText(QString::fromUtf8(offerMessage));
    box->setInformativeText(
        QString::fromUtf8(offerInformativeText).arg(qt(offer.version), qt(offer.installedVersion)));
    auto* accept = box->addButton(QString::fromUtf8(acceptButton), QMessageBox::AcceptRole);
    auto* decline = box->addButton(QString::fromUtf8(declineButton), QMessageBox::RejectRole);
    box->setDefaultButton(accept);
    box->setEscapeButton(decline);
    // Esc or closing the window counts as the decline button, so the comparison gives false. The
    // exchange empties `reply` before calling it, so it is answered once at most, and an empty
    // callback is skipped.
    QObject::connect(box, &QMessageBox::finished, box, [box, accept, reply = std::move(reply)]() mutable {
        if (auto answer = std::exchange(reply, {})) answer(box->clickedButton() == accept);
    });
    box->open();
}

}  // namespace quorvel

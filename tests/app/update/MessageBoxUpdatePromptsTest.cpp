/*
 * Drives the real message boxes from inside the test process by finding the application's active
 * modal widget and clicking its buttons. An alert blocks its caller, so the action that dismisses
 * it is queued on a timer beforehand. An offer returns at once, so its box is examined directly
 * and the reply is awaited on the event loop.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <optional>

#include "app/update/MessageBoxUpdatePrompts.hpp"
#include "platform/async/MainThread.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Runs `act` on the application's modal message box as soon as one is shown.
void whenShown(std::function<void(QMessageBox&)> act) {
    // Polling keeps working inside the nested event loop that a blocking alert runs, which is why
    // the timer must be started before the alert is opened.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopping comes before act, so a click that spins the event loop cannot trigger it
            // twice; deleteLater is needed because the timer is still emitting.
            poll->stop();
            poll->deleteLater();
            act(*box);
        }
    });
    poll->start(10);
}

QStringList buttonTexts(const QMessageBox& box) {
    QStringList texts;
    for (auto* button : box.buttons()) texts.append(button->text());
    return texts;
}

TEST(MessageBoxUpdatePrompts, AnAlertShowsItsTextsAndReturnsWhenDismissed) {
    MessageBoxUpdatePrompts prompts;
    QString text, informative;
    QStringList buttons;
    whenShown([&](QMessageBox& box) {
        text = box.text();
        informative = box.informativeText();
        buttons = buttonTexts(box);
        box.buttons().at(0)->click();
    });

    prompts.showAlert(UpdateAlert{"Сначала поставьте музыку на паузу.",
                                  "Обновление не должно прерывать вашу работу.", "Понятно"});

    EXPECT_EQ(text, "Сначала поставьте музыку на паузу.");
    EXPECT_EQ(informative, "Обновление не должно прерывать вашу работу.");
    EXPECT_EQ(buttons, QStringList{"Понятно"});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// One way to close an offer and the answer it must give; closing the window counts as declining.
struct OfferCase {
    const char* name;
    std::function<void(QMessageBox&)> close;
    bool accepted;
};

class OfferTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(OfferTest, AnOfferDoesNotWaitAndRepliesOnceWhenClosed) {
    MessageBoxUpdatePrompts prompts;
    int replies = 0;
    std::optional<bool> answer;

    prompts.offerUpdate(UpdateOffer{"0.2.0", "0.1.0"}, [&](bool accepted) {
        ++replies;
        answer = accepted;
    });
    EXPECT_FALSE(answer) << "the offer returns before the user answers";

    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Доступна новая версия Quorvel");
    EXPECT_TRUE(box->informativeText().contains("0.2.0"));
    EXPECT_TRUE(box->informativeText().contains("0.1.0"));
    // The order matters: the cases below click index 0 to accept and index 1 to decline.
    EXPECT_EQ(buttonTexts(*box), (QStringList{"Загрузить", "Не сейчас"}));

    GetParam().close(*box);
    ASSERT_TRUE(async::runEventLoopUntil([&] { return answer.has_value(); }, 2s));
    // The condition stays false, so the loop runs on for 50 ms and a second reply would be
    // counted.
    async::runEventLoopUntil([] { return false; }, 50ms);
    EXPECT_EQ(*answer, GetParam().accepted);
    EXPECT_EQ(replies, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Closings, OfferTest,
    ::testing::Values(OfferCase{"accept", [](QMessageBox& box) { box.buttons().at(0)->click(); }, true},
                      OfferCase{"decline", [](QMessageBox& box) { box.buttons().at(1)->click(); }, false},
                      OfferCase{"closedWindow", [](QMessageBox& box) { box.close(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel

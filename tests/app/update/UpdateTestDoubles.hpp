#pragma once

#include <QCoreApplication>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/update/UpdatePrompts.hpp"
#include "app/update/Updater.hpp"

namespace quorvel::testing {

// Lets posted calls and queued signals run.
inline void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// An updater played by the test: it records what the controller asks of it and lets the test
// call the delegate as the updater would.
class ScriptedUpdater : public Updater {
public:
    explicit ScriptedUpdater(UpdaterDelegate& delegate) : delegate(delegate) {}

    UpdaterDelegate& delegate;
    bool automaticChecks = false;
    std::vector<bool> automaticChecksWrites;
    std::vector<bool> automaticDownloadsWrites;
    std::vector<bool> systemProfileWrites;
    bool canCheck = false;
    bool started = false;
    // Whether the automatic-check setting had been written when start() ran.
    bool settingsWrittenBeforeStart = false;
    int checks = 0;

    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool checks) override {
        automaticChecks = checks;
        automaticChecksWrites.push_back(checks);
    }
    void setAutomaticallyDownloadsUpdates(bool downloads) override {
        automaticDownloadsWrites.push_back(downloads);
    }
    void setSendsSystemProfile(bool sends) override { systemProfileWrites.push_back(sends); }
    bool canCheckForUpdates() const override { return canCheck; }
    void start() override {
        started = true;
        settingsWrittenBeforeStart = !automaticChecksWrites.empty() && !automaticDownloadsWrites.empty() &&
                                     !systemProfileWrites.empty();
    }
    void checkForUpdates() override { ++checks; }

    void changeCanCheck(bool value) {
        canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }
};

// The update dialogs answered by the test: alerts are recorded; offers are answered from a list
// of answers, or kept to be answered later when the list is empty.
class RecordingPrompts : public UpdatePrompts {
public:
    std::vector<UpdateAlert> alerts;
    std::vector<UpdateOffer> offers;
    std::deque<bool> answers;
    std::function<void(bool)> pendingReply;
    // Runs inside showAlert, while the alert would be on screen.
    std::function<void(const UpdateAlert&)> whileShown;

    void showAlert(const UpdateAlert& alert) override {
        alerts.push_back(alert);
        if (whileShown) whileShown(alert);
    }
    void offerUpdate(const UpdateOffer& offer, std::function<void(bool)> reply) override {
        offers.push_back(offer);
        if (answers.empty()) {
            pendingReply = std::move(reply);
            return;
        }
        const bool accepted = answers.front();
        answers.pop_front();
        reply(accepted);
    }
};

}  // namespace quorvel::testing

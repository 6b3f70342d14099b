#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/ModelDialogs.hpp"

namespace quorvel::testing {

// Dialogs answered by the test instead of a person. The model owns the dialogs, so the test keeps
// the shared record of what was asked and how to answer.
class ScriptedDialogs : public ModelDialogs {
public:
    struct Record {
        std::vector<OpenPanelRequest> panels;
        // What the next open panel gives; none: it was cancelled.
        ChosenFiles nextChoice;
        std::vector<RemovalAlert> alerts;
        // When set, the alert answers inside confirmRemoval (as an application-modal run does);
        // otherwise the answer waits in `pendingAnswer` (as a sheet's does).
        std::optional<RemovalAnswer> immediateAnswer;
        std::function<void(RemovalAnswer)> pendingAnswer;

        // Answers the alert that is up.
        void answer(RemovalAnswer choice) {
            auto done = std::exchange(pendingAnswer, {});
            done(choice);
        }
    };

    explicit ScriptedDialogs(std::shared_ptr<Record> record) : record_(std::move(record)) {}

    // Installs scripted dialogs on the model and returns their record.
    template <class Model>
    static std::shared_ptr<Record> installOn(Model& model) {
        auto record = std::make_shared<Record>();
        model.setDialogs(std::make_unique<ScriptedDialogs>(record));
        return record;
    }

    void chooseFiles(const OpenPanelRequest& request, std::function<void(ChosenFiles)> done) override {
        record_->panels.push_back(request);
        done(record_->nextChoice);
    }

    void confirmRemoval(const RemovalAlert& alert, std::function<void(RemovalAnswer)> done) override {
        record_->alerts.push_back(alert);
        if (record_->immediateAnswer) {
            done(*record_->immediateAnswer);
        } else {
            record_->pendingAnswer = std::move(done);
        }
    }

private:
    std::shared_ptr<Record> record_;
};

}  // namespace quorvel::testing

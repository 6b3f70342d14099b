/*
 * Stands between the updater and the user interface and lets playing music hold back update steps.
 * The constructor builds the updater with this object as its delegate; user requests go down to
 * the updater, which asks back through the delegate methods. If music plays when an update is
 * ready to install, its handler is kept until installWhenReady() runs it. State changes pass
 * through set(), whose signals keep the views in step.
 */
#include "app/update/UpdateController.hpp"

#include <QMetaObject>
#include <QPointer>
#include <stdexcept>
#include <utility>

#include "platform/async/MainThread.hpp"

namespace quorvel {

namespace {

std::optional<UpdateController::Environment>& sharedEnvironment() {
    static std::optional<UpdateController::Environment> environment;
    return environment;
}

std::unique_ptr<UpdateController>& sharedInstance() {
    // Never destroyed: like the model, the controller lives until the process ends, past the
    // application object, so no static destructor may tear it down at exit.
    static std::unique_ptr<UpdateController>& instance = *new std::unique_ptr<UpdateController>();
    return instance;
}

}  // namespace

void UpdateController::setSharedEnvironment(Environment environment) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // The controller is built from a copy, so an environment set after the first shared() does not
    // reach it.
    sharedEnvironment() = std::move(environment);
}

UpdateController& UpdateController::shared() {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto& instance = sharedInstance();
    if (!instance) {
        if (!sharedEnvironment())
            throw std::logic_error("UpdateController::shared() before its environment was set");
        instance = std::make_unique<UpdateController>(*sharedEnvironment());
    }
    return *instance;
}

UpdateController* UpdateController::sharedIfCreated() {
    QUORVEL_ASSERT_MAIN_THREAD();
    return sharedInstance().get();
}

bool UpdateController::sharedInstallationStarted() {
    // Goes through sharedIfCreated(), so that merely asking does not create the controller and
    // start its updater.
    const auto* instance = sharedIfCreated();
    return instance != nullptr && instance->installationStarted();
}

ErrorInfo UpdateController::refusalError() {
    return ErrorInfo{refusalDomain, refusalCode, refusalDescription, std::nullopt, nullptr};
}

UpdateController::UpdateController(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    controller_ = environment_.makeUpdater(*this);
    automaticChecks_ = controller_->automaticallyChecksForUpdates();
    controller_->setAutomaticallyChecksForUpdates(automaticChecks_);
    // Both are switched off at every construction, whatever the updater had stored; only the
    // automatic-check choice is carried over.
    controller_->setAutomaticallyDownloadsUpdates(false);
    controller_->setSendsSystemProfile(false);
    // The initial value and every later one arrive through the event loop, so canCheck stays
    // false until the first delivery; nothing arrives once the controller is gone.
    QMetaObject::invokeMethod(
        this,
        [this] { set(canCheck_, controller_->canCheckForUpdates(), &UpdateController::canCheckChanged); },
        Qt::QueuedConnection);
    observation_ = connect(
        controller_.get(), &Updater::canCheckForUpdatesChanged, this,
        [this](bool canCheck) { set(canCheck_, canCheck, &UpdateController::canCheckChanged); },
        Qt::QueuedConnection);
    // Comes last: from here on the updater may call the delegate, and the connection above must
    // already be there to catch its changes.
    controller_->start();
}

UpdateController::~UpdateController() {
    disconnect(observation_);
    // The updater goes first: it must not call back into a half-destroyed delegate.
    controller_.reset();
}

void UpdateController::set(bool& field, bool value, void (UpdateController::*signal)()) {
    // An equal value ends here without a signal. Otherwise the field is written first, so slots
    // that read the state already see the new value.
    if (field == value) return;
    field = value;
    emit(this->*signal)();
    emit changed();
}

void UpdateController::setAutomaticChecks(bool checks) {
    QUORVEL_ASSERT_MAIN_THREAD();
    set(automaticChecks_, checks, &UpdateController::automaticChecksChanged);
    controller_->setAutomaticallyChecksForUpdates(automaticChecks_);
}

// An empty isPlaying function counts as no music.
bool UpdateController::isPlaying() const { return environment_.isPlaying && environment_.isPlaying(); }

void UpdateController::checkForUpdates() {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Tested before canCheck_, so the user is told to pause even while no check could start.
    if (isPlaying()) return showMessage(pauseBeforeCheckText);
    if (!canCheck_) return;
    controller_->checkForUpdates();
}

void UpdateController::installWhenReady() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (isPlaying()) return showMessage(pauseBeforeInstallText);
    // Empty when no update waits, for example after an abort or an earlier call, so a repeated
    // request does nothing.
    if (!installHandler_) return;
    set(installationStarted_, true, &UpdateController::installationStartedChanged);
    environment_.saveLibrary();
    // The handler is moved out before it is called: if it leads back into didAbort(), which
    // empties installHandler_, the function being run is not destroyed under itself.
    auto handler = std::exchange(installHandler_, {});
    set(installationPending_, false, &UpdateController::installationPendingChanged);
    handler();
}

void UpdateController::showMessage(const std::string& text) {
    QUORVEL_ASSERT_MAIN_THREAD();
    environment_.prompts->showAlert(UpdateAlert{text, messageInformativeText, messageButton});
}

std::optional<ErrorInfo> UpdateController::mayPerformUpdateCheck() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (isPlaying()) return refusalError();
    return std::nullopt;
}

bool UpdateController::shouldPostponeRelaunch(std::function<void()> installHandler) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (isPlaying()) {
        // A newer handler replaces one still waiting. The pending flag is then already true and
        // sends no signal, but the alert is queued again.
        installHandler_ = std::move(installHandler);
        set(installationPending_, true, &UpdateController::installationPendingChanged);
        // The callback itself shows nothing: the alert runs after it has returned.
        QMetaObject::invokeMethod(this, &UpdateController::showPostponementAlert, Qt::QueuedConnection);
        return true;
    }
    set(installationStarted_, true, &UpdateController::installationStartedChanged);
    // Must finish before returning, because false lets the updater install at once. A handler left
    // from an earlier postponement is dropped below, so it cannot start a second installation.
    environment_.saveLibrary();
    installHandler_ = {};
    set(installationPending_, false, &UpdateController::installationPendingChanged);
    return false;
}

void UpdateController::showPostponementAlert() {
    // The queued call may arrive after the installation was started or aborted; the flag is then
    // down and no outdated alert appears.
    if (!installationPending_) return;
    environment_.prompts->showAlert(UpdateAlert{postponedMessage, postponedInformativeText, postponedButton});
}

void UpdateController::didAbort(const ErrorInfo&) {
    QUORVEL_ASSERT_MAIN_THREAD();
    set(installationStarted_, false, &UpdateController::installationStartedChanged);
    set(installationPending_, false, &UpdateController::installationPendingChanged);
    installHandler_ = {};
}

}  // namespace quorvel

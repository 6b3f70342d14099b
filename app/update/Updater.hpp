#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "platform/errors/Error.hpp"

namespace quorvel {

// What the update controller answers for the updater. Called on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // May a check for updates run now? Asked before user-initiated and scheduled checks alike;
    // an error refuses the check.
    virtual std::optional<ErrorInfo> mayPerformUpdateCheck() = 0;
    // A downloaded update is ready and the updater wants to install it and relaunch. Answering
    // true postpones that until `installHandler` is called; false lets the updater go on at once.
    virtual bool shouldPostponeRelaunch(std::function<void()> installHandler) = 0;
    // The update process stopped with an error (the updater shows the error itself).
    virtual void didAbort(const ErrorInfo& error) = 0;
};

// The application-update component: finds, downloads and installs new versions of the application
// and relaunches it, with its own settings and its own dialogs. Created without being started;
// main thread only.
class Updater : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool checks) = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool downloads) = 0;
    virtual void setSendsSystemProfile(bool sends) = 0;
    // Whether a check can start now.
    virtual bool canCheckForUpdates() const = 0;

    // From now on the delegate may be called.
    virtual void start() = 0;
    // A check the user asked for; the updater's own dialogs show its result.
    virtual void checkForUpdates() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
};

}  // namespace quorvel

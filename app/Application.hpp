#pragma once

#include <QApplication>
#include <memory>

namespace quorvel {

class RelaunchAtExit;
class Shell;

// The running application as the composition root puts it together: the Qt application, the
// update environment, the model with its engines, and the shell with its windows. Created once,
// on the main thread, in main().
class Application {
public:
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Shell& shell() { return *shell_; }

    // Opens the main window, runs the event loop until the application quits (the termination
    // steps run before it returns), then starts the new version if an update asked for it.
    int exec();

private:
    QApplication application_;
    std::shared_ptr<RelaunchAtExit> relaunch_;
    std::unique_ptr<Shell> shell_;
};

}  // namespace quorvel

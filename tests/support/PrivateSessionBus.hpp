/*
 * Spawns the daemon in the constructor and waits there for its socket file, so no separate start
 * call is needed. pid_ carries the outcome: positive while a daemon is held, -1 after a failed
 * start or after stop(). The destructor ends the daemon before deleting the folder that holds its
 * socket and log.
 */
#pragma once

// A private D-Bus session bus for tests: `dbus-daemon --session` on a socket of its own in a
// temporary folder, ended by the destructor. Header-only; needs the dbus package.
//
//   PrivateSessionBus bus;
//   if (!bus.started()) GTEST_SKIP();
//   setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildExit.hpp"

extern char** environ;

namespace quorvel::test {

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bus-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        root_ = pattern;
        const auto socket = root_ / "bus";
        address_ = "unix:path=" + socket.string();
        const std::vector<std::string> command = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                  "--address=" + address_};
        // These pointers borrow the strings in command, which must stay alive and unchanged until
        // the spawn call returns.
        std::vector<char*> argv;
        for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (root_ / "daemon.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // File actions run in the order added, so stdout is already the log when stderr is made a
        // copy of it.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed) {
            // posix_spawnp may leave pid_ unspecified on failure, so it is set again for started()
            // and stop() to test.
            pid_ = -1;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(socket)) return;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A daemon that has made no socket within ten seconds is ended here, and started() then
        // reports false.
        stop();
    }

    ~PrivateSessionBus() {
        stop();
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

    // A copy would hold the same pid_ and root_, so two destructors would end one daemon and
    // delete one folder.
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool started() const { return pid_ > 0; }
    // The bus address, as DBUS_SESSION_BUS_ADDRESS carries it.
    const std::string& address() const { return address_; }

private:
    void stop() {
        if (pid_ <= 0) return;
        endChild(pid_, std::chrono::seconds(3));
        pid_ = -1;
    }

    std::filesystem::path root_;
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace quorvel::test

#pragma once

// A private X server for end-to-end tests of windows: Xvfb on a display number it picks itself,
// ended by the destructor. Header-only; needs the xvfb package.
//
//   PrivateDisplay display;
//   if (!display.started()) GTEST_SKIP();
//   environment.insert("DISPLAY", display.name());

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/ChildExit.hpp"

extern char** environ;

namespace quorvel::test {

class PrivateDisplay {
public:
    explicit PrivateDisplay(std::string screen = "1400x1000x24") {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return;
        // Xvfb writes the display number it took to this descriptor once it accepts clients.
        const std::vector<std::string> command = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                                  screen, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
        const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        if (failed) {
            pid_ = -1;
            ::close(pipe[0]);
            return;
        }
        std::string number;
        pollfd wait{pipe[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (::poll(&wait, 1, 100) <= 0) continue;
            char c;
            const auto got = ::read(pipe[0], &c, 1);
            if (got <= 0 || c == '\n') break;
            number += c;
        }
        ::close(pipe[0]);
        if (number.empty()) {
            stop();
            return;
        }
        name_ = ":" + number;
    }

    ~PrivateDisplay() { stop(); }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool started() const { return pid_ > 0 && !name_.empty(); }
    // The DISPLAY value, ":<n>".
    QString name() const { return QString::fromStdString(name_); }

private:
    void stop() {
        if (pid_ <= 0) return;
        test::endChild(pid_, std::chrono::seconds(3));
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace quorvel::test

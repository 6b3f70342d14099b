#pragma once

// A private PulseAudio server for end-to-end tests: its own runtime folder, a null sink, and a
// Unix socket nothing else uses. Header-only; needs the pulseaudio and pulseaudio-utils packages
// (pulseaudio, pactl, parec, pacat). Everything runs as child processes that the destructor ends.
//
//   PrivatePulseServer server;                 // starts, with sink "quorvel_test" as default
//   if (!server.started()) GTEST_SKIP();
//   PulseOutput out(server.serverString());     // or PulseAudioHardware(server.serverString())
//   auto rec = server.record(server.sinkName()); ... play ... auto samples = rec.stop();

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildExit.hpp"

extern char** environ;

namespace quorvel::test {

class PrivatePulseServer {
public:
    // Starts at once; check started(). `sinkName` is the first null sink (the default sink).
    explicit PrivatePulseServer(std::string sinkName = "quorvel_test",
                                std::string sinkDescription = "Quorvel Test Output")
        : sinkName_(std::move(sinkName)), sinkDescription_(std::move(sinkDescription)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-pulse-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        root_ = pattern;
        std::filesystem::create_directories(root_ / "runtime" / "pulse");
        std::filesystem::create_directories(root_ / "home");
        ::chmod((root_ / "runtime").c_str(), 0700);
        start();
    }

    ~PrivatePulseServer() {
        stop();
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    bool started() const { return pid_ > 0; }
    // libpulse server string ("unix:/tmp/.../native"); also set as PULSE_SERVER for children.
    std::string serverString() const { return "unix:" + (root_ / "native").string(); }
    const std::string& sinkName() const { return sinkName_; }
    const std::string& sinkDescription() const { return sinkDescription_; }
    std::filesystem::path logFile() const { return root_ / "pulseaudio.log"; }

    // Ends the server (as when the sound server goes away).
    void stop() {
        for (pid_t keeper : keepers_) endChild(keeper, std::chrono::seconds(2));
        keepers_.clear();
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);  // a suspended server could not handle the SIGTERM
        endChild(pid_, std::chrono::seconds(3));
        pid_ = -1;
    }

    // Freezes the server (SIGSTOP): its socket stays open but nothing answers, as with a hung
    // server. resume() lets it go on (SIGCONT).
    bool suspend() const { return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0; }
    bool resume() const { return pid_ > 0 && ::kill(pid_, SIGCONT) == 0; }

    // Kills the server at once (SIGKILL), as a crash would, leaving its socket file behind.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Starts it again on the same socket (a restart of the sound server).
    bool restart() {
        stop();
        return start();
    }

    // Runs pactl against this server; returns its standard output, none when it fails.
    std::optional<std::string> pactl(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = {"pactl", "--server=" + serverString()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto out = root_ / ("pactl-" + std::to_string(counter_++) + ".out");
        const pid_t pid = spawn(command, out);
        if (pid <= 0) return std::nullopt;
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::ifstream file(out);
        std::stringstream text;
        text << file.rdbuf();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        return text.str();
    }

    // Adds another null sink; returns its module index (for removeModule).
    std::optional<int> addNullSink(const std::string& name, const std::string& description) const {
        auto out = pactl({"load-module", "module-null-sink", "sink_name=" + name,
                          "sink_properties=\"device.description='" + description + "'\""});
        if (!out) return std::nullopt;
        keepAwake(name);
        return std::atoi(out->c_str());
    }
    bool removeModule(int module) const {
        return pactl({"unload-module", std::to_string(module)}).has_value();
    }
    bool setDefaultSink(const std::string& name) const {
        return pactl({"set-default-sink", name}).has_value();
    }

    // Records a sink's monitor as float32 stereo 44.1 kHz until stop().
    class Recording {
    public:
        Recording(pid_t pid, std::filesystem::path file) : pid_(pid), file_(std::move(file)) {}
        Recording(Recording&& other) noexcept : pid_(other.pid_), file_(std::move(other.file_)) {
            other.pid_ = -1;
        }
        ~Recording() { stop(); }
        bool running() const { return pid_ > 0; }
        // Ends parec and returns the interleaved samples recorded.
        std::vector<float> stop() {
            if (pid_ > 0) {
                endChild(pid_, std::chrono::seconds(3));
                pid_ = -1;
            }
            std::vector<float> samples;
            std::ifstream in(file_, std::ios::binary);
            float value = 0;
            while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
            return samples;
        }

    private:
        pid_t pid_;
        std::filesystem::path file_;
    };

    Recording record(const std::string& sink) const {
        const auto file = root_ / ("record-" + std::to_string(counter_++) + ".raw");
        const std::size_t before = captureCount();
        const pid_t pid =
            spawn({"parec", "--server=" + serverString(), "--device=" + sink + ".monitor", "--raw",
                   "--format=float32le", "--channels=2", "--rate=44100", "--latency-msec=10"},
                  file);
        // The capture stream must be connected before anything plays, however slowly it starts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid > 0 && captureCount() <= before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Recording(pid, file);
    }

private:
    bool start() {
        const std::string socket = (root_ / "native").string();
        std::error_code ignored;
        std::filesystem::remove(socket, ignored);
        const std::vector<std::string> command = {
            "pulseaudio",
            "-n",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--system=false",
            "--disallow-exit",
            "--disable-shm=true",
            "--use-pid-file=false",
            "--log-target=stderr",
            "-L",
            "module-null-sink sink_name=" + sinkName_ + " sink_properties=\"device.description='" +
                sinkDescription_ + "'\"",
            "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + socket};
        pid_ = spawn(command, logFile(), true);
        if (pid_ <= 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (std::filesystem::exists(socket) && pactl({"info"})) {
                const auto sinks = pactl({"list", "short", "sinks"});
                if (!sinks || sinks->find(sinkName_) == std::string::npos) break;  // see logFile()
                setDefaultSink(sinkName_);
                keepAwake(sinkName_);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
        return false;
    }

    // A null sink sleeps in 2 s blocks while nobody asks for less, so the first stream would start
    // up to 2 s late. A silent stream keeps every sink at blocks of at most 100 ms from the start,
    // short enough for that and long enough that a stream asking for less sets the pace itself,
    // as the one stream on a user's device does.
    void keepAwake(const std::string& sink) const {
        const pid_t pid = spawn({"pacat", "--server=" + serverString(), "--device=" + sink, "--raw",
                                 "--format=float32le", "--channels=2", "--rate=44100", "--latency-msec=200"},
                                "/dev/null", false, "/dev/zero");
        if (pid <= 0) return;
        keepers_.push_back(pid);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (std::chrono::steady_clock::now() < deadline) {
            const long latency = latencyUsec(sink);
            if (latency >= 0 && latency < 250000) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Capture streams connected to the server now.
    std::size_t captureCount() const {
        const auto list = pactl({"list", "short", "source-outputs"});
        if (!list) return 0;
        return static_cast<std::size_t>(std::count(list->begin(), list->end(), '\n'));
    }

    long latencyUsec(const std::string& sink) const {
        const auto text = pactl({"list", "sinks"});
        if (!text) return -1;
        const auto at = text->find("Name: " + sink + "\n");
        if (at == std::string::npos) return -1;
        const auto latency = text->find("Latency: ", at);
        if (latency == std::string::npos) return -1;
        return std::atol(text->c_str() + latency + 9);
    }

    // Starts a child with this server's environment and stdout (and stderr when asked) to a file.
    pid_t spawn(const std::vector<std::string>& command, const std::filesystem::path& output,
                bool errorsToo = false, const char* input = "/dev/null") const {
        std::vector<std::string> environment = {
            "HOME=" + (root_ / "home").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
            "PULSE_RUNTIME_PATH=" + (root_ / "runtime" / "pulse").string(),
            "XDG_CONFIG_HOME=" + (root_ / "home" / ".config").string(),
            "PULSE_SERVER=" + serverString(),
        };
        for (char** entry = environ; *entry; ++entry) {
            const std::string line = *entry;
            if (line.rfind("PATH=", 0) == 0 || line.rfind("LANG=", 0) == 0) environment.push_back(line);
        }
        std::vector<char*> argv;
        for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& part : environment) envp.push_back(const_cast<char*>(part.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input, O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errorsToo) {
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        pid_t pid = -1;
        const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return failed ? -1 : pid;
    }

    std::string sinkName_;
    std::string sinkDescription_;
    std::filesystem::path root_;
    pid_t pid_ = -1;
    mutable int counter_ = 0;
    mutable std::vector<pid_t> keepers_;
};

}  // namespace quorvel::test

#pragma once

// Internal to FilePlayer. Main thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel::audio {

struct FilePlayerCore;

// Owns the outputs of stopped players until their fade out has been heard, polling from the main
// thread's event loop. Whatever is left closes when the application object goes away.
class FilePlayerCloser {
public:
    static FilePlayerCloser& shared();
    // Closing later needs the application's event loop, on its thread.
    static bool usable();

    void add(std::shared_ptr<FilePlayerCore> core, std::uint32_t serial);
    ~FilePlayerCloser();

private:
    struct Pending {
        std::shared_ptr<FilePlayerCore> core;
        std::uint32_t serial;
        std::chrono::steady_clock::time_point asked;
    };

    void schedule();
    void poll();
    void flush();

    std::vector<Pending> pending_;
    bool hooked_ = false;
    bool polling_ = false;
};

}  // namespace quorvel::audio

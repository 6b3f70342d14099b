/*
 * Holds each stopped player's core in a list and rechecks it with a 5 ms single-shot timer until
 * its output may close. An entry carries the serial of the stop that queued it, so a later play or
 * stop voids it. The timer is rearmed only while entries remain; at application shutdown the rest
 * close without waiting.
 */
#include "engine/FilePlayerCloser.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <utility>

#include "engine/FilePlayerCore.hpp"

namespace quorvel::audio {
namespace {

// A stream whose render stalls (nothing pulls, so nothing more is heard) closes after this.
constexpr auto closeAnyway = std::chrono::milliseconds(500);
constexpr auto closePoll = std::chrono::milliseconds(5);

}  // namespace

FilePlayerCloser& FilePlayerCloser::shared() {
    static FilePlayerCloser closer;
    return closer;
}

bool FilePlayerCloser::usable() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void FilePlayerCloser::add(std::shared_ptr<FilePlayerCore> core, std::uint32_t serial) {
    pending_.push_back(Pending{std::move(core), serial, std::chrono::steady_clock::now()});
    if (!hooked_) {
        hooked_ = true;
        qAddPostRoutine([] { shared().flush(); });
    }
    schedule();
}

FilePlayerCloser::~FilePlayerCloser() { flush(); }

void FilePlayerCloser::schedule() {
    if (polling_ || pending_.empty() || !QCoreApplication::instance()) return;
    polling_ = true;
    QTimer::singleShot(closePoll, QCoreApplication::instance(), [] { shared().poll(); });
}

void FilePlayerCloser::poll() {
    polling_ = false;
    const auto now = std::chrono::steady_clock::now();
    // Entries that must wait longer go back into pending_ inside the loop, so it walks a detached
    // list.
    auto list = std::exchange(pending_, {});
    for (auto& entry : list) {
        FilePlayerCore& core = *entry.core;
        // Played again (or stopped anew) before the output closed: this close is void.
        if (!core.closing || core.closeSerial.load(std::memory_order_relaxed) != entry.serial) continue;
        const FilePlayerCore::Heard heard = core.soundHeard();
        // A silent render is not enough, as the server may still hold the fade. With nothing heard
        // yet, there is no sound to cut off. A stalled stream asked at 0 ms closes at the first
        // poll from 500 ms on.
        if ((core.quietSince(entry.serial) && heard == FilePlayerCore::Heard::all) ||
            heard == FilePlayerCore::Heard::nothing || now >= entry.asked + closeAnyway) {
            core.closeOutput();
        } else {
            pending_.push_back(std::move(entry));
        }
    }
    list.clear();  // players already destroyed end here, on the main thread
    schedule();
}

void FilePlayerCloser::flush() {
    // Lets the next add() register the post routine again, for a later application object.
    hooked_ = false;
    polling_ = false;
    auto list = std::exchange(pending_, {});
    for (auto& entry : list) {
        if (entry.core->closing && entry.core->closeSerial.load() == entry.serial) entry.core->closeOutput();
    }
}

}  // namespace quorvel::audio

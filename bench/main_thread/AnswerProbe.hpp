#pragma once

// Watches how long a program's main thread goes without answering, from outside: on a connection
// of its own, on a thread of its own, it asks the program's media-key service for its position
// over and over (one question at a time, a new one every few milliseconds) and keeps when each
// question went out and when its answer came. The service answers on the program's main thread,
// so a question waits exactly as long as that thread is busy; each answer costs the program a few
// microseconds, which changes nothing it measures.

#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::bench {

class AnswerProbe {
public:
    using Clock = std::chrono::steady_clock;

    AnswerProbe(std::string busAddress, QString service,
                std::chrono::microseconds period = std::chrono::milliseconds(2));
    ~AnswerProbe();
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;

    // The longest wait, in milliseconds, of a question that was waiting at some time between `from`
    // and `to` (one still waiting at `to` counts up to `to`).
    double longestWait(Clock::time_point from, Clock::time_point to) const;
    // When that longest wait began.
    Clock::time_point longestWaitAsked(Clock::time_point from, Clock::time_point to) const;
    // Questions asked so far, and how many of them got an error instead of an answer.
    std::size_t asked() const;
    std::size_t failed() const;

private:
    struct Question {
        Clock::time_point asked;
        Clock::time_point answered;  // the epoch while waiting
        bool failed = false;
    };

    struct Wait {
        Clock::time_point asked;
        Clock::duration length;
    };
    Wait longest(Clock::time_point from, Clock::time_point to) const;
    void run();

    std::string busAddress_;
    QString service_;
    std::chrono::microseconds period_;
    std::atomic<bool> quit_{false};
    mutable std::mutex mutex_;
    std::vector<Question> questions_;
    std::thread thread_;
};

}  // namespace quorvel::bench

#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace quorvel::async::detail {

// Calls on their way from one thread to another. Qt's thread pool and event queue hand work over
// under locks of their own, built without the race checker, so what a call captured would look
// raced on when it runs. Each call is put here before Qt is asked to run "the next one", and taken
// out under this mutex on the thread that runs it: the hand-off is one the checker sees.
class HandOffQueue {
public:
    void push(std::function<void()> call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    // The oldest call; one is there for every push whose run Qt was asked for.
    std::function<void()> pop() {
        std::lock_guard lock(mutex_);
        std::function<void()> call = std::move(calls_.front());
        calls_.pop_front();
        return call;
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

}  // namespace quorvel::async::detail

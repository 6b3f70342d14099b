#pragma once

#include <atomic>
#include <memory>

#include "platform/errors/Error.hpp"

namespace quorvel::async {

// Shared cancellation flag of one task or job; copies observe the same flag and any
// thread may read it. Long loops check it at each step and stop with CancellationError.
class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const noexcept { flag_->store(true, std::memory_order_release); }
    bool isCancelled() const noexcept { return flag_->load(std::memory_order_acquire); }
    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError();
    }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace quorvel::async

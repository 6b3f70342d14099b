#pragma once

#include <functional>

class QObject;

namespace quorvel::TerminationSignals {

// Ctrl+C (SIGINT) and the session's SIGTERM become `request` on the main thread, so that they end
// the application the normal way (the quit rule, then the termination steps). Call once, on the
// main thread; `context` owns the notifier.
void forward(QObject& context, std::function<void()> request);

}  // namespace quorvel::TerminationSignals

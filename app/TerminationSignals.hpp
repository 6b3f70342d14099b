#pragma once

#include <functional>

class QObject;

namespace quorvel::TerminationSignals {

// Holds SIGINT and SIGTERM back until `forward` takes them, so a signal that comes while the
// program starts ends it the normal way instead of killing it before the library is written.
// Call first in main, before any thread starts: threads keep the signals blocked for good.
void holdUntilForwarded();

// Ctrl+C (SIGINT) and the session's SIGTERM become `request` on the main thread, so that they end
// the application the normal way (the quit rule, then the termination steps). Call once, on the
// main thread; `context` owns the notifier. Releases what holdUntilForwarded held.
void forward(QObject& context, std::function<void()> request);

}  // namespace quorvel::TerminationSignals

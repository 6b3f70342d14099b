/*
 * Settles on PulseOutput as the application's output backend; the factory makes a new one per
 * call.
 */
#include "platform/audio/SystemOutput.hpp"

#include "platform/audio/PulseOutput.hpp"

namespace quorvel::audio {

std::unique_ptr<OutputBackend> makeSystemOutput() { return std::make_unique<PulseOutput>(); }

OutputFactory systemOutputFactory() {
    return [] { return makeSystemOutput(); };
}

}  // namespace quorvel::audio

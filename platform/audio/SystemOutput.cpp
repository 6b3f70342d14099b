#include "platform/audio/SystemOutput.hpp"

#include "platform/audio/NullOutput.hpp"
#include "platform/audio/PulseOutput.hpp"

namespace quorvel::audio {

std::unique_ptr<OutputBackend> makeSystemOutput() {
    if (PulseOutput::serverAvailable()) return std::make_unique<PulseOutput>();
    return std::make_unique<NullOutput>();
}

OutputFactory systemOutputFactory() {
    return [] { return makeSystemOutput(); };
}

}  // namespace quorvel::audio

#pragma once

#include "platform/audio/OutputBackend.hpp"

namespace quorvel::audio {

// The output the application uses: PulseAudio when a server answers, otherwise the null output
// (so the player runs, silently, on a machine without a sound server). Main thread.
std::unique_ptr<OutputBackend> makeSystemOutput();

// A factory that calls makeSystemOutput().
OutputFactory systemOutputFactory();

}  // namespace quorvel::audio

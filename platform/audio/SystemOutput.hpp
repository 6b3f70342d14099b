#pragma once

#include "platform/audio/OutputBackend.hpp"

namespace quorvel::audio {

// The output the application uses: a PulseAudio stream over the process's one connection to the
// user's sound server. Made at once, without waiting for the server; a server that is not there
// shows as the stream's start failure.
std::unique_ptr<OutputBackend> makeSystemOutput();

// A factory that calls makeSystemOutput().
OutputFactory systemOutputFactory();

}  // namespace quorvel::audio

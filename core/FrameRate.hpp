#pragma once

namespace quorvel {

// The one rate of the system: songs are decoded, cached, analysed, separated and played at
// 44,100 frames a second, and every frame position counts at it.
inline constexpr double frameRate = 44100.0;

}  // namespace quorvel

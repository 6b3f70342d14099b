#pragma once

namespace quorvel::async {

// How much lower than the program's main thread background threads run.
inline constexpr int backgroundNiceOffset = 10;

// Lowers the calling thread below the program's main thread: its nice value becomes the main
// thread's plus backgroundNiceOffset, at most 19. Relative, so that background work yields to the
// interface and to playback whatever nice value the program was started with. Call on the thread
// itself; threads it starts later inherit the value.
void lowerCurrentThreadPriority() noexcept;

}  // namespace quorvel::async

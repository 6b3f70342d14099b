#pragma once

// Scheduling for the audio threads: a render or read-ahead thread that waits behind busy
// processes for a few hundred milliseconds runs the output dry.

namespace quorvel::audio {

enum class ThreadRole {
    render,     // fills the device buffer; the most urgent
    readAhead,  // reads a file into memory well before the render thread needs it
};

// Raises the calling thread: fixed real-time priority (SCHED_FIFO, modest level) when allowed
// (root, or RLIMIT_RTPRIO), else a negative nice value when allowed, else nothing. Quiet, no
// allocation, one system call when the first choice works. Call once, on the thread itself.
void raiseThreadPriority(ThreadRole role) noexcept;

// Names the calling thread (shown by ps/top; at most 15 characters).
void nameThread(const char* name) noexcept;

}  // namespace quorvel::audio

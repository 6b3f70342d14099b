#pragma once

// The environment variable bench_startup sets for the probe it starts: the probe runs only then.
inline constexpr const char* probeMark = "QUORVEL_BENCH_STARTUP_RUN";

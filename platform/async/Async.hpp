#pragma once

// Main-thread tasks, background jobs, cancellation and serial executors.
#include "platform/async/Background.hpp"
#include "platform/async/CancellationToken.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/async/SerialExecutor.hpp"
#include "platform/async/Task.hpp"

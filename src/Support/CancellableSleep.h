#pragma once

#include <QCoroTask>
#include <chrono>
#include <stop_token>

namespace varnulo {

enum class SleepOutcome { completed, cancelled };

// Suspends the calling main-thread task for `duration` without blocking the event loop.
// A stop request on `token` (before or during the sleep) ends it early with `cancelled`;
// the caller is then resumed on a later event-loop turn, never inside request_stop().
// Durations beyond what a timer can hold are clamped to about 24 days; negative ones count as zero.
QCoro::Task<SleepOutcome> sleepFor(std::chrono::nanoseconds duration, std::stop_token token);

} // namespace varnulo

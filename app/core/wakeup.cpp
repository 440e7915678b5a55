/*
 * Waits for a signal against one fixed deadline, waiting again if a single wait ends before it.
 */
#include "core/wakeup.h"

#include "core/signal_wait.h"

namespace velmor {

QCoro::Task<bool> Wakeup::within(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Rounded up: 0.4 ms left becomes 1, where truncating to 0 would report the timeout early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (limit.count() >= 0 && left.count() <= 0) co_return false;
    if (co_await SignalWait(this, &Wakeup::fired, limit.count() < 0 ? SignalWait::noLimit : left)) co_return true;
  }
}

}  // namespace velmor

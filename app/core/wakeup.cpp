#include "core/wakeup.h"

#include <QCoro/QCoroSignal>

namespace velmor {

QCoro::Task<bool> Wakeup::within(std::chrono::milliseconds limit) {
  if (limit.count() < 0) {
    co_await qCoro(this, &Wakeup::fired);
    co_return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) co_return false;
    if (co_await qCoro(this, &Wakeup::fired, left)) co_return true;
  }
}

}  // namespace velmor

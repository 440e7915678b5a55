#include "core/wakeup.h"

#include <QCoro/QCoroSignal>

namespace velmor {

Wakeup::Wakeup() {
  // Counted as it happens: QCoro hears of a signal only later, queued.
  connect(this, &Wakeup::fired, this, [this] { ++fires_; }, Qt::DirectConnection);
}

QCoro::Task<bool> Wakeup::within(std::chrono::milliseconds limit) {
  const quint64 before = fires_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (limit.count() >= 0 && left.count() <= 0) co_return false;
    // A receiver of its own for each wait: QCoro resumes through a queued call, and one still
    // queued when its time limit won dies with this object instead of reaching a finished wait.
    Wakeup once;
    connect(this, &Wakeup::fired, &once, &Wakeup::fired, Qt::DirectConnection);
    co_await qCoro(&once, &Wakeup::fired, limit.count() < 0 ? limit : left);
    if (fires_ != before) co_return true;
  }
}

}  // namespace velmor

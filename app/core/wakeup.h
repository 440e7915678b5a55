#pragma once
// Waiting for any of several signals, or for a time limit.

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>

namespace velmor {

// Wakes a waiting coroutine when any of the signals connected to `fired` comes. The wait hangs on
// this object, not on the sender, which may be deleted as soon as its signal has been handled.
class Wakeup : public QObject {
  Q_OBJECT
 public:
  // Completes with true once `fired` came, false when `limit` passed first; a negative limit
  // waits without one. Never early.
  // A signal that came before the call is not seen: check first, then wait.
  QCoro::Task<bool> within(std::chrono::milliseconds limit);

 signals:
  void fired();
};

}  // namespace velmor

#pragma once
// What tests hear of the state's sentences for the user: every one raised, in order, and a wait for
// the next one.

#include "core/app_state.h"
#include "core/signal_wait.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

namespace velmor::test {

class MessageLog {
 public:
  explicit MessageLog(const AppState& state) {
    QObject::connect(&state, &AppState::messageRaised, &receiver_, [this](const QString& s) { raised.append(s); });
  }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  std::optional<QString> last() const { return raised.isEmpty() ? std::nullopt : std::optional(raised.last()); }
  // The sentences raised since the last take, oldest first; the log is empty after it.
  QStringList take() { return std::exchange(raised, {}); }

  QStringList raised;

 private:
  QObject receiver_;
};

// Runs the event loop until `wait` ends: true when its signal came, false after its limit.
inline bool awaitSignal(SignalWait wait) {
  return QCoro::waitFor([](SignalWait w) -> QCoro::Task<bool> { co_return co_await std::move(w); }(std::move(wait)));
}

// A wait for the state's next sentence, counting from here.
inline SignalWait nextMessage(const AppState& state, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return SignalWait(&state, &AppState::messageRaised, limit);
}

}  // namespace velmor::test

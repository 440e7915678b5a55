#pragma once
// One program per user: a second start asks the first to come to the front and ends, so two
// engines and two tunnels never run side by side.

#include <QLocalServer>
#include <QString>

#include <functional>

namespace velmor::host {

class SingleInstance {
 public:
  // The per-user address (a socket in the user's runtime folder, a named pipe on Windows).
  static QString address();

  // True when another instance answered: it has been asked to come to the front.
  bool askRunning();
  // From now on, a later start calls `toFront`.
  void listen(std::function<void()> toFront);

 private:
  QLocalServer server_;
};

}  // namespace velmor::host

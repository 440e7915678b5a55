#pragma once
// The status line under the connect button: what the tunnel is doing, and how long it has been
// connected.

#include "controls/headline.h"
#include "core/vpn.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace velmor {

class TextLabel;

class StatusText : public QWidget {
  Q_OBJECT
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  // `now` reads the same clock as `connectedAt`.
  StatusText(VpnState state, std::optional<TimePoint> connectedAt, QString region, Clock now,
              QWidget* parent = nullptr);
  void setInputs(VpnState state, std::optional<TimePoint> connectedAt, QString region);
  StatusLines lines() const;

  Headline* headline() const { return headline_; }
  TextLabel* subline() const { return subline_; }
  // The one-second clock; present only while connected.
  QTimer* timer() const { return timer_; }

 private:
  void syncTimer();
  void redraw();

  VpnState state_;
  std::optional<TimePoint> connectedAt_;
  QString region_;
  Clock now_;
  Headline* headline_;
  TextLabel* subline_;
  QTimer* timer_ = nullptr;
};

}  // namespace velmor

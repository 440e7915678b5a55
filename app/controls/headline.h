#pragma once
// The status line's texts for each tunnel state, and the headline that cross-fades between them.

#include "core/vpn.h"
#include "theme.h"

#include <QSize>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <optional>

class QPainter;

namespace velmor {

// "hh:mm:ss" of the elapsed time in Persian digits; hours grow past 24 and past two digits.
QString statusClock(std::chrono::milliseconds elapsed);

struct StatusLines {
  QString headline;
  bool gradient = false;  // the connected headline
  QRgb headlineColor = theme::text;
  QString subline;        // with the clock when connected
};
StatusLines statusLines(VpnState state, std::optional<std::chrono::milliseconds> connectedFor, const QString& region);

// The headline, cross-fading from the previous text over 220 ms.
class Headline : public QWidget {
  Q_OBJECT
 public:
  explicit Headline(QWidget* parent = nullptr);
  void setLines(const StatusLines& lines);
  const StatusLines& lines() const { return current_; }
  QVariantAnimation& fade() { return fade_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void paintLine(QPainter& p, const StatusLines& lines, qreal opacity);
  StatusLines current_;
  std::optional<StatusLines> previous_;
  QVariantAnimation fade_;
};

}  // namespace velmor

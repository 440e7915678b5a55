#pragma once
// A bar filled from the start side over a rounded track, in a ProgressBarStyle (the route finder's
// progress, the plan card's remaining time).

#include "theme.h"

#include <QWidget>

namespace velmor {

class ProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressBar(const theme::ProgressBarStyle& style = theme::progressBarStyle, QWidget* parent = nullptr);
  // Clamped to 0 to 1.
  void setValue(double value);
  double value() const { return value_; }
  void setStyle(const theme::ProgressBarStyle& style);
  const theme::ProgressBarStyle& style() const { return style_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  theme::ProgressBarStyle style_;
  double value_ = 0;
};

}  // namespace velmor

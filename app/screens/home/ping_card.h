#pragma once
// The ping card: the ping of the region in use and its band, or a word that asks to measure.

#include "controls/panel.h"
#include "controls/text_label.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace velmor {

class Spinner;

struct PingCardLook {
  enum class Line { spinner, measure, ping } line = Line::measure;
  QString value;    // the ping in Persian digits, or "بسنج"
  QColor valueColor;
  QString caption;  // the band word, or "میلی‌ثانیه"
  QColor captionColor;
  bool tappable = true;
};
PingCardLook pingCardLook(std::optional<int> ping, bool measuring);

class PingCard : public Panel {
  Q_OBJECT
 public:
  PingCard(std::optional<int> ping, bool measuring, std::function<void()> onMeasure,
           const theme::PingCardStyle& style = theme::home::pingCard, QWidget* parent = nullptr);
  void setInputs(std::optional<int> ping, bool measuring);
  PingCardLook look() const { return pingCardLook(ping_, measuring_); }
  TextLabel* valueLabel() const { return value_; }
  TextLabel* captionLabel() const { return caption_; }
  Spinner* spinner() const { return spinner_; }

 private:
  theme::PingCardStyle style_;
  std::optional<int> ping_;
  bool measuring_;
  std::function<void()> onMeasure_;
  TextLabel* value_;
  TextLabel* caption_;
  Spinner* spinner_;
};

}  // namespace velmor

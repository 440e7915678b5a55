#pragma once
// A rounded square with an icon: in the brand gradient, or in a colour of its own.

#include "controls/icons.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace velmor {

struct IconBadgeLook {
  QColor fill;
  QColor border;
  qreal radius = 0;
  bool gradientIcon = true;
  QColor iconColor;  // when not a gradient icon
};
IconBadgeLook iconBadgeLook(std::optional<QRgb> color);

class IconBadge : public QWidget {
  Q_OBJECT
 public:
  IconBadge(Icon icon, std::optional<QRgb> color = std::nullopt, QWidget* parent = nullptr);
  Icon icon() const { return icon_; }
  IconBadgeLook look() const { return iconBadgeLook(color_); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Icon icon_;
  std::optional<QRgb> color_;
};

}  // namespace velmor

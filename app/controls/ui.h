#pragma once
// The chip; and, until every screen includes what it uses, the kit's building blocks that used to
// live here.

#include "controls/gradient_button.h"
#include "controls/icon_badge.h"
#include "controls/panel.h"
#include "controls/section_title.h"
#include "controls/switch.h"
#include "controls/text_label.h"

#include <QAbstractButton>
#include <QColor>
#include <QSize>
#include <QString>

namespace velmor {

// ---- Chip
struct ChipLook {
  QColor fill;
  QColor border;
  QColor textColor;
  int weight = 500;
};
ChipLook chipLook(bool selected);

class Chip : public QAbstractButton {
  Q_OBJECT
 public:
  explicit Chip(const QString& label, QWidget* parent = nullptr);
  ChipLook look() const { return chipLook(isChecked()); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace velmor

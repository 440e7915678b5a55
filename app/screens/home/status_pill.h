#pragma once
// The pill at the top of the home screen: a dot and "protected" or "inactive".

#include "core/vpn.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace velmor {

struct StatusPillLook {
  QColor dot;
  bool glow = false;
  QString label;
};
StatusPillLook statusPillLook(VpnState state);

class StatusPill : public QWidget {
  Q_OBJECT
 public:
  explicit StatusPill(VpnState state, QWidget* parent = nullptr);
  void setState(VpnState state);
  StatusPillLook look() const { return statusPillLook(state_); }
  QVariantAnimation& change() { return change_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  VpnState state_;
  StatusPillLook from_;
  QVariantAnimation change_;
};

}  // namespace velmor

#pragma once
// The rounded panel that holds a card's or a row's content; pressable when it has an action.

#include "controls/pressable.h"
#include "theme.h"

#include <QColor>
#include <QMargins>

class QBoxLayout;

namespace velmor {

struct PanelLook {
  QColor fill;
  QColor border;
  qreal borderWidth = 1;
  qreal radius = 0;
  QColor pressedOverlay;  // transparent unless pressed and tappable
};
PanelLook panelLook(bool highlighted, bool tappable, bool down);

class Panel : public Pressable {
  Q_OBJECT
 public:
  explicit Panel(QWidget* parent = nullptr, QMargins padding = QMargins(theme::panel::pad, theme::panel::pad,
                                                                        theme::panel::pad, theme::panel::pad));
  void setHighlighted(bool highlighted);
  bool highlighted() const { return highlighted_; }
  PanelLook look() const { return panelLook(highlighted_, tappable(), isDown()); }
  // The panel's content goes into this layout (vertical by default).
  QBoxLayout* content() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool highlighted_ = false;
};

}  // namespace velmor

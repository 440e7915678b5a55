#pragma once
// The brand: the logo (a gradient square with the letter V) and the two-line wordmark.

#include "controls/shadow_effect.h"
#include "theme.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace velmor {


struct LogoLook {
  QRectF square;  // filled with the brand gradient
  qreal radius = 0;
  QColor shadowColor;
  qreal shadowBlur = 0;
  qreal shadowOffset = 0;
  QString letter;
  theme::TextStyle letterStyle;
};
LogoLook logoLook(qreal size, bool glow);

class Logo : public QWidget {
  Q_OBJECT
 public:
  Logo(qreal size, bool glow, QWidget* parent = nullptr);
  const LogoLook& look() const { return look_; }
  // Draws the shadow on `layer`, an ancestor, instead of within the parents in between, whose
  // bounds would cut it (the logo stands at its column's edge).
  void castShadowOn(QWidget* layer);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ShadowEffect::Look shadowLook() const;

  LogoLook look_;
};

struct WordmarkLine {
  QString text;
  theme::TextStyle style;
  QRectF rect;  // within the block, always laid out left to right
  Qt::Alignment alignment;
};
struct WordmarkLook {
  QSizeF size;
  QList<WordmarkLine> lines;
};
// `direction` is the surrounding direction; without `centered` the lines align to its end side.
WordmarkLook wordmarkLook(qreal size, bool centered, Qt::LayoutDirection direction);

class Wordmark : public QWidget {
  Q_OBJECT
 public:
  Wordmark(qreal size, bool centered, QWidget* parent = nullptr);
  WordmarkLook look() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal size_;
  bool centered_;
};

}  // namespace velmor

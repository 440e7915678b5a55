#pragma once
// A floating message bar: shown over the page near its bottom, hidden by itself after a while.

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QSize>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>

namespace velmor {

class TextLabel;

// Where a bar of `barHeight` floats in a page of `page`: `side` from the left and right edges, its
// bottom `bottom` above the page's bottom.
QRect snackBarGeometry(QSize page, int barHeight, int side, int bottom);

// `text` laid out in `font` at `width`: the first `maxLines` lines, the last ending in an ellipsis
// when there is more.
QString boundedLines(const QString& text, const QFont& font, qreal width, int maxLines);

class SnackBar : public QWidget {
  Q_OBJECT
 public:
  // A child of `page`, above everything else on it; hidden until `show`.
  explicit SnackBar(QWidget* page);
  // Shows `text` at once, replacing whatever was shown, and hides after `shown`.
  void showMessage(const QString& text, std::chrono::milliseconds shown);
  void dismiss();
  // The whole message, and what the bar shows of it.
  QString text() const;
  QString shownText() const;
  // Ends the wait early (tests step time with it).
  QTimer& timer() { return timer_; }
  // Its fade-in.
  QVariantAnimation& appear() { return appear_; }
  // Areas of the page (in its coordinates) the bar must not cover, asked each time it is placed:
  // it then floats lower, or at the top, wherever it hides none of them.
  void setKeepClear(std::function<QList<QRect>()> areas) { keepClear_ = std::move(areas); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  QString text_;
  TextLabel* label_;
  QTimer timer_;
  QVariantAnimation appear_;
  std::function<QList<QRect>()> keepClear_;
};

}  // namespace velmor

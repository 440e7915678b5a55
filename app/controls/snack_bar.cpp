/*
 * Floats a message over its page for a limited time. A message is kept whole, cut to a bounded
 * number of lines for the label, and the bar is then sized and positioned from that cut text. The
 * timer ends the display, while a resize of the page runs the same placement again from the whole
 * message, so a wider page can show more of it.
 */
#include "controls/snack_bar.h"

#include "controls/text_label.h"
#include "theme.h"

#include <QAccessible>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace velmor {

// For a 400 by 800 page, bar height 60, side 16 and bottom 90, the bar is 368 wide with its top at
// 650. A page narrower than both sides gives width 0, not a negative one.
QRect snackBarGeometry(QSize page, int barHeight, int side, int bottom) {
  return QRect(side, page.height() - bottom - barHeight, std::max(0, page.width() - 2 * side), barHeight);
}

// One line beyond `maxLines` is laid out just to learn whether text is left over; text that fits
// comes back unchanged. `maxLines` must be at least 1, because the last kept line is rewritten
// when there is more.
QString boundedLines(const QString& text, const QFont& font, qreal width, int maxLines) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  bool more = false;
  int lastStart = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (lines.size() == maxLines) {
      more = true;
      break;
    }
    lastStart = line.textStart();
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  if (!more) return text;
  // The last line shown takes the rest of the text, cut to its width.
  lines.last() = QFontMetricsF(font).elidedText(text.mid(lastStart).simplified(), Qt::ElideRight, width);
  return lines.join(QLatin1Char('\n'));
}

SnackBar::SnackBar(QWidget* page) : QWidget(page) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(theme::snack::padH, theme::snack::padV, theme::snack::padH, theme::snack::padV);
  // The lines are broken here (see place), so that their number is bounded.
  label_ = new TextLabel(QString(), theme::body(theme::snack::textSize, theme::text), this, false);
  layout->addWidget(label_);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &SnackBar::dismiss);
  appear_.setDuration(int(theme::snack::appear.count()));
  appear_.setStartValue(0.0);
  appear_.setEndValue(1.0);
  // The bar and its text fade in together.
  auto* fade = new QGraphicsOpacityEffect(this);
  fade->setOpacity(1.0);
  setGraphicsEffect(fade);
  connect(&appear_, &QVariantAnimation::valueChanged, fade, [fade](const QVariant& v) { fade->setOpacity(v.toReal()); });
  page->installEventFilter(this);
  // An explicit hide keeps the bar from appearing together with its page.
  hide();
}

void SnackBar::showMessage(const QString& text, std::chrono::milliseconds shown) {
  text_ = text;
  // Assistive tools read the whole message; the bar shows a few lines of it.
  setAccessibleName(text);
  place();
  show();
  raise();
  appear_.stop();
  appear_.start();
  // Starting a running timer restarts it, so a replacing message gets its full time.
  timer_.start(int(shown.count()));
  QAccessibleEvent event(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

void SnackBar::dismiss() {
  timer_.stop();
  hide();
}

QString SnackBar::text() const { return text_; }

QString SnackBar::shownText() const { return label_->plainText(); }

// Text comes first, since the height depends on its lines. In the third try, a page 800 high, a
// bar of 60 and an edge of 16 give bottom 724, hence top 16. If each try covers a kept area, the
// usual place is used.
void SnackBar::place() {
  const QSize page = parentWidget()->size();
  const int width = std::max(0, page.width() - 2 * theme::snack::side);
  label_->setPlainText(boundedLines(text_, label_->style().font(), width - 2 * theme::snack::padH - 2, theme::snack::maxLines));
  const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
  const QList<QRect> clear = keepClear_ ? keepClear_() : QList<QRect>{};
  const auto hidesNothing = [&clear](const QRect& at) {
    return std::none_of(clear.begin(), clear.end(), [&at](const QRect& area) { return area.intersects(at); });
  };
  // Its usual place clear of the navigation bar; else the page's bottom edge; else its top.
  for (const int bottom : {theme::snack::bottom, theme::snack::edge, page.height() - theme::snack::edge - height}) {
    const QRect at = snackBarGeometry(page, height, theme::snack::side, bottom);
    if (hidesNothing(at)) {
      setGeometry(at);
      return;
    }
  }
  setGeometry(snackBarGeometry(page, height, theme::snack::side, theme::snack::bottom));
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QWidget::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::color(theme::raised));
  p.drawRoundedRect(rect(), theme::snack::radius, theme::snack::radius);
}

}  // namespace velmor

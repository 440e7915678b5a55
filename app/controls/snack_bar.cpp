#include "controls/snack_bar.h"

#include "controls/ui.h"
#include "theme.h"

#include <QAccessible>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>

namespace velmor {

QRect snackBarGeometry(QSize page, int barHeight, int side, int bottom) {
  return QRect(side, page.height() - bottom - barHeight, std::max(0, page.width() - 2 * side), barHeight);
}

SnackBar::SnackBar(QWidget* page) : QWidget(page) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(theme::snack::padH, theme::snack::padV, theme::snack::padH, theme::snack::padV);
  label_ = new TextLabel(QString(), theme::body(theme::snack::textSize, theme::text), this, true);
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
  hide();
}

void SnackBar::showMessage(const QString& text, std::chrono::milliseconds shown) {
  label_->setPlainText(text);
  setAccessibleName(text);
  place();
  show();
  raise();
  appear_.stop();
  appear_.start();
  timer_.start(int(shown.count()));
  QAccessibleEvent event(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

void SnackBar::dismiss() {
  timer_.stop();
  hide();
}

QString SnackBar::text() const { return label_->plainText(); }

void SnackBar::place() {
  const QSize page = parentWidget()->size();
  const int width = std::max(0, page.width() - 2 * theme::snack::side);
  const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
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

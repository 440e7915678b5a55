#include "controls/text_field.h"

#include "controls/accessible.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QPainter>
#include <QStyleOptionFrame>

namespace velmor {

TextFieldLook textFieldLook(bool focused) {
  TextFieldLook l;
  l.fill = theme::color(theme::fill);
  l.border = theme::color(focused ? theme::violet : theme::hairline);
  l.borderWidth = focused ? theme::input::focusBorder : theme::input::border;
  l.radius = theme::input::radius;
  l.cursor = theme::color(theme::cyan);
  return l;
}

namespace {

// Asks the toolkit for a cursor of no width, so only the field's own one shows.
class NoCursorStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TextCursorWidth) return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

TextField::TextField(const QString& hint, QWidget* parent) : QLineEdit(parent) {
  setPlaceholderText(hint);
  // The start side of the surrounding direction, whatever the typed text's own: a Latin search in
  // a right-to-left field stands beside the icon, as Persian does.
  setAlignment((QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute |
               Qt::AlignVCenter);
  setFrame(false);
  setFont(theme::body(theme::input::textSize).font());
  setAttribute(Qt::WA_MacShowFocusRect, false);
  // The frame is painted here; the line edit draws only text, cursor and selection.
  setStyleSheet(theme::textFieldSheet());
  setTextMargins(theme::input::padH, theme::input::padV, theme::input::padH, theme::input::padV);
  auto* style = new NoCursorStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  style->setParent(this);
  setStyle(style);
  const int flash = QApplication::cursorFlashTime();
  blink_.setInterval(flash > 0 ? std::chrono::milliseconds(flash / 2) : theme::input::cursorBlink);
  connect(&blink_, &QTimer::timeout, this, [this] {
    cursorOn_ = !cursorOn_;
    update();
  });
  // Typing or moving shows the cursor at once, as the toolkit's does.
  auto restart = [this] {
    cursorOn_ = hasFocus();
    if (hasFocus()) blink_.start();
    update();
  };
  connect(this, &QLineEdit::cursorPositionChanged, this, restart);
  connect(this, &QLineEdit::textChanged, this, restart);
}

QSize TextField::sizeHint() const {
  const QSize s = QLineEdit::sizeHint();
  return QSize(s.width(), QFontMetrics(font()).height() + 2 * theme::input::padV);
}

void TextField::setStartWidget(QWidget* widget, bool balanced) {
  start_ = widget;
  balanced_ = balanced;
  start_->setParent(this);
  start_->show();
  place();
}

void TextField::place() {
  const int room = start_ ? start_->width() + theme::input::padH / 2 : 0;
  // The start side of the surrounding (application) direction, whatever this field's own text
  // direction is.
  const bool startRight = QGuiApplication::layoutDirection() == Qt::RightToLeft;
  const int startMargin = theme::input::padH + room;
  const int endMargin = theme::input::padH + (balanced_ ? room : 0);
  // Text margins are physical: left and right as they stand.
  setTextMargins(startRight ? endMargin : startMargin, 0, startRight ? startMargin : endMargin, 0);
  if (start_) {
    const int x = startRight ? width() - theme::input::padH / 2 - start_->width() : theme::input::padH / 2;
    start_->move(x, (height() - start_->height()) / 2);
  }
}

void TextField::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  place();
}

void TextField::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  cursorOn_ = true;
  blink_.start();
  update();
}

void TextField::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  cursorOn_ = false;
  blink_.stop();
  update();
}

void TextField::paintEvent(QPaintEvent* e) {
  {
    const TextFieldLook l = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal m = l.borderWidth / 2;
    p.setPen(QPen(l.border, l.borderWidth));
    p.setBrush(l.fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(m, m, -m, -m), l.radius, l.radius);
  }
  QLineEdit::paintEvent(e);
  // The line edit hides a centred hint while it has focus; the hint stays until the first character.
  if (hasFocus() && text().isEmpty() && !placeholderText().isEmpty() && (alignment() & Qt::AlignHCenter)) {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect line = style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins());
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(line, int(Qt::AlignCenter), fontMetrics().elidedText(placeholderText(), Qt::ElideRight, line.width()));
  }
  if (cursorOn_ && hasFocus() && !hasSelectedText()) {
    QPainter p(this);
    const QRect r = cursorRect();
    p.fillRect(QRectF(r.center().x(), r.top(), theme::input::cursorWidth, r.height()), look().cursor);
  }
}

IconButton::IconButton(Icon icon, QRgb color, qreal size, const QString& tooltip, QWidget* parent)
    : Pressable(parent), icon_(icon), color_(color), size_(size) {
  setFixedSize(int(size + 2 * theme::iconButton::pad), int(size + 2 * theme::iconButton::pad));
  setToolTip(tooltip);
  setSpokenName(tooltip);
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withOpacity(theme::white, theme::iconButton::pressedOpacity));
    p.drawEllipse(rect());
  }
  drawIcon(p, icon_, QRectF((width() - size_) / 2, (height() - size_) / 2, size_, size_), theme::color(color_));
  paintHoverAndFocus(p, QRectF(rect()), width() / 2.0);
}

IconView::IconView(Icon icon, QRgb color, qreal size, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color), size_(size) {
  setFixedSize(int(size + 0.5), int(size + 0.5));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hideFromAssistiveTools(this);
}

void IconView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  drawIcon(p, icon_, QRectF(0, 0, size_, size_), theme::color(color_));
}

}  // namespace velmor

#include "controls/ui.h"

#include "controls/gradient.h"
#include "controls/shadow_effect.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace velmor {

namespace {

QString lineHeightHtml(const QString& text, qreal height, Qt::LayoutDirection direction) {
  return QStringLiteral("<div dir=\"%1\" style=\"line-height:%2%\">%3</div>")
      .arg(direction == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"))
      .arg(int(std::lround(height * 100)))
      .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

// A plain label takes its paragraph direction (and so its alignment) from its text's first strong
// character; a right-to-left mark puts a text that begins in Latin letters into the surrounding
// direction too, as "VELMOR Gaming · نسخهی ۱.۰.۰" must be.
QString inDirection(const QString& text, Qt::LayoutDirection direction) {
  if (direction != Qt::RightToLeft || text.isRightToLeft()) return text;
  return QChar(0x200F) + text;
}

}  // namespace

// ---- TextLabel

TextLabel::TextLabel(const QString& text, theme::TextStyle style, QWidget* parent, bool wrap)
    : QLabel(parent), plain_(text), style_(std::move(style)), wrap_(wrap) {
  setWordWrap(wrap);
  setTextInteractionFlags(Qt::NoTextInteraction);
  render();
}

void TextLabel::setPlainText(const QString& text) {
  if (plain_ == text) return;
  plain_ = text;
  render();
}

void TextLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (e->type() == QEvent::LayoutDirectionChange) render();
}

void TextLabel::setStyle(theme::TextStyle style) {
  style_ = std::move(style);
  render();
}

void TextLabel::render() {
  setFont(style_.font());
  QPalette p = palette();
  p.setColor(QPalette::WindowText, theme::color(style_.color));
  p.setColor(QPalette::Text, theme::color(style_.color));
  setPalette(p);
  if (wrap_ && style_.height) {
    setTextFormat(Qt::RichText);
    setText(lineHeightHtml(plain_, *style_.height, layoutDirection()));
  } else {
    setTextFormat(Qt::PlainText);
    setText(inDirection(plain_, layoutDirection()));
    if (style_.height) setMinimumHeight(int(std::ceil(style_.lineHeight())));
  }
  setAccessibleName(plain_);
}

// ---- Pill

Pill::Pill(const QString& text, theme::TextStyle style, QWidget* parent) : TextLabel(text, std::move(style), parent) {
  setContentsMargins(10, 3, 10, 3);
  setAlignment(Qt::AlignCenter);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setFill(const QColor& fill) {
  fill_ = fill;
  update();
}

void Pill::paintEvent(QPaintEvent* e) {
  {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
  }
  TextLabel::paintEvent(e);
}

// ---- Panel

PanelLook panelLook(bool highlighted, bool tappable, bool down) {
  PanelLook l;
  l.fill = theme::color(theme::fill);
  l.border = highlighted ? theme::withOpacity(theme::violet, theme::panel::highlightOpacity) : theme::color(theme::hairline);
  l.borderWidth = 1;
  l.radius = theme::panel::radius;
  l.pressedOverlay = tappable && down ? theme::withOpacity(theme::white, theme::panel::pressOpacity) : QColor(Qt::transparent);
  return l;
}

Panel::Panel(QWidget* parent, QMargins padding) : Pressable(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding);
  layout->setSpacing(0);
}

void Panel::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  update();
}

QBoxLayout* Panel::content() const { return static_cast<QBoxLayout*>(layout()); }

void Panel::paintEvent(QPaintEvent*) {
  const PanelLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(l.borderWidth / 2, l.borderWidth / 2, -l.borderWidth / 2, -l.borderWidth / 2);
  p.setPen(QPen(l.border, l.borderWidth));
  p.setBrush(l.fill);
  p.drawRoundedRect(r, l.radius, l.radius);
  if (l.pressedOverlay.alpha() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(l.pressedOverlay);
    p.drawRoundedRect(r, l.radius, l.radius);
  }
}

// ---- GradientButton

GradientButtonLook gradientButtonLook(const QString& label, bool hasAction, bool busy) {
  GradientButtonLook l;
  l.enabled = hasAction && !busy;
  l.opacity = l.enabled || busy ? 1.0 : theme::button::disabledOpacity;
  l.spinner = busy;
  l.label = label;
  l.labelStyle = theme::display(theme::button::labelSize, theme::background);
  l.spinnerColor = theme::color(theme::background);
  l.radius = theme::button::radius;
  return l;
}

GradientButton::GradientButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(theme::button::height);
  setCursor(Qt::PointingHandCursor);
  shadow_ = new ShadowEffect({theme::button::radius, theme::withOpacity(theme::violet, theme::button::shadowOpacity),
                              theme::button::shadowBlur, theme::button::shadowOffset},
                             this);
  setGraphicsEffect(shadow_);

  opacityAnimation_.setDuration(int(theme::button::opacityAnimation.count()));
  connect(&opacityAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = v.toReal();
    shadow_->setOpacity(opacity_);
    update();
  });
  spin_.setStartValue(0.0);
  spin_.setEndValue(360.0);
  spin_.setDuration(1000);
  spin_.setLoopCount(-1);
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (look().enabled && onPressed_) {
      auto action = onPressed_;
      action();
    }
  });
  opacity_ = look().opacity;
  shadow_->setOpacity(opacity_);
  sync();
}

void GradientButton::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  sync();
}

void GradientButton::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  sync();
}

void GradientButton::sync() {
  const GradientButtonLook l = look();
  setEnabled(l.enabled);
  if (!qFuzzyCompare(l.opacity, opacity_) &&
      !(opacityAnimation_.state() == QAbstractAnimation::Running && qFuzzyCompare(opacityAnimation_.endValue().toReal(), l.opacity))) {
    opacityAnimation_.stop();
    opacityAnimation_.setStartValue(opacity_);
    opacityAnimation_.setEndValue(l.opacity);
    opacityAnimation_.start();
  }
  if (l.spinner) {
    if (spin_.state() != QAbstractAnimation::Running) spin_.start();
  } else {
    spin_.stop();
  }
  setAccessibleDescription(l.spinner ? QStringLiteral("busy") : QString());
  update();
}

QSize GradientButton::sizeHint() const { return QSize(200, theme::button::height); }

void GradientButton::paintEvent(QPaintEvent*) {
  const GradientButtonLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  const QRectF r = rect();
  p.setPen(Qt::NoPen);
  p.setBrush(theme::brandGradient(r));
  p.drawRoundedRect(r, l.radius, l.radius);
  if (isDown()) {
    p.setBrush(theme::withOpacity(theme::white, 0.12));
    p.drawRoundedRect(r, l.radius, l.radius);
  }
  if (l.spinner) {
    const qreal s = theme::button::spinner;
    const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    QPen pen(l.spinnerColor, theme::button::spinnerStroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal m = theme::button::spinnerStroke / 2;
    const int start = int(-spin_.currentValue().toReal() * 16);
    p.drawArc(box.adjusted(m, m, -m, -m), start, 270 * 16);
  } else {
    p.setFont(l.labelStyle.font());
    p.setPen(theme::color(l.labelStyle.color));
    p.drawText(r, Qt::AlignCenter, l.label);
  }
}

// ---- IconBadge

IconBadgeLook iconBadgeLook(std::optional<QRgb> color) {
  const QRgb tint = color.value_or(theme::violet);
  IconBadgeLook l;
  l.fill = theme::withOpacity(tint, theme::badge::fillOpacity);
  l.border = theme::withOpacity(tint, theme::badge::borderOpacity);
  l.radius = theme::badge::radius;
  l.gradientIcon = !color;
  l.iconColor = theme::color(tint);
  return l;
}

IconBadge::IconBadge(Icon icon, std::optional<QRgb> color, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color) {
  setFixedSize(int(theme::badge::size), int(theme::badge::size));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconBadge::paintEvent(QPaintEvent*) {
  const IconBadgeLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(l.border, 1));
  p.setBrush(l.fill);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), l.radius, l.radius);
  const qreal s = theme::badge::icon;
  const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
  if (l.gradientIcon) {
    drawGradientIcon(p, icon_, box);
  } else {
    drawIcon(p, icon_, box, l.iconColor);
  }
}

// ---- SectionTitle

SectionTitle::SectionTitle(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(theme::section::gap);
  title_ = new TextLabel(title, theme::display(theme::section::titleSize, theme::text, theme::section::titleHeight), this);
  layout->addWidget(title_);
  if (subtitle) {
    theme::TextStyle s = theme::body(theme::section::subtitleSize, theme::muted);
    s.height = theme::section::subtitleHeight;
    subtitle_ = new TextLabel(*subtitle, s, this, true);
    layout->addWidget(subtitle_);
  }
}

// ---- Switch

SwitchLook switchLook(bool on, bool enabled, Qt::LayoutDirection direction) {
  using namespace theme::switcher;
  SwitchLook l;
  l.track = QRectF(0, 0, width, height);
  l.trackColor = on ? theme::color(theme::cyan) : theme::withOpacity(theme::white, 0.14);
  const qreal d = height - 2 * knobInset;
  // On puts the knob at the end side: the left edge in a right-to-left layout.
  const bool knobLeft = (direction == Qt::RightToLeft) == on;
  l.knob = QRectF(knobLeft ? knobInset : width - knobInset - d, knobInset, d, d);
  l.knobColor = on ? theme::color(theme::background) : theme::color(theme::muted);
  if (!enabled) {
    l.trackColor.setAlphaF(l.trackColor.alphaF() * 0.5f);
    l.knobColor.setAlphaF(0.5f);
  }
  return l;
}

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

QSize Switch::sizeHint() const { return QSize(int(theme::switcher::width), int(theme::switcher::height)); }

void Switch::paintEvent(QPaintEvent*) {
  const SwitchLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(l.trackColor);
  p.drawRoundedRect(l.track, l.track.height() / 2, l.track.height() / 2);
  p.setBrush(l.knobColor);
  p.drawEllipse(l.knob);
}

}  // namespace velmor

/*
 * Computes and paints the square letter logo and the two-line wordmark. Two free functions,
 * logoLook() and wordmarkLook(), turn a size into colours, fonts and rectangles, and the widgets
 * only draw the result. The logo's look is fixed at construction, while the wordmark's is worked
 * out anew for each size hint and paint, because it depends on the layout direction and the text
 * scale.
 */
#include "controls/logo.h"

#include "controls/accessible.h"
#include "controls/detached_shadow.h"
#include "controls/shadow_effect.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmor {

namespace {

// Fractions of the logo's side: at a size of 100 the corner radius is 32, the shadow offset 14,
// the letter 50, and the blur 70 with the glow or 45 without.
constexpr qreal kRadius = 0.32;
constexpr qreal kShadowOffset = 0.14;
constexpr qreal kGlowOpacity = 0.55, kGlowBlur = 0.7;
constexpr qreal kPlainOpacity = 0.35, kPlainBlur = 0.45;
constexpr qreal kLetter = 0.5;
constexpr qreal kLetterHeight = 1.2;

// Fractions of the size given for the wordmark, the second line's spacing included. At 20 the
// second line is 11.6 high in type with 6.8 between letters, not 0.34 of its own size.
constexpr qreal kSecondLine = 0.58;
constexpr qreal kFirstSpacing = 0.2, kSecondSpacing = 0.34;
constexpr qreal kFirstHeight = 1.1, kSecondHeight = 1.3;

// Letter spacing follows every letter, the last one too, as the lines are measured.
qreal lineWidth(const theme::TextStyle& style, const QString& text) {
  // The font's own spacing is switched off for measuring and then added by hand, or it would count
  // twice. Six letters with a spacing of 4 at a text scale of 1 add 24 to the bare advance.
  QFont f = style.font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return QFontMetricsF(f).horizontalAdvance(text) + style.letterSpacing * theme::textScale() * text.size();
}

}  // namespace

LogoLook logoLook(qreal size, bool glow) {
  LogoLook l;
  l.square = QRectF(0, 0, size, size);
  l.radius = kRadius * size;
  l.shadowColor = theme::withOpacity(theme::violet, glow ? kGlowOpacity : kPlainOpacity);
  l.shadowBlur = (glow ? kGlowBlur : kPlainBlur) * size;
  l.shadowOffset = kShadowOffset * size;
  l.letter = QStringLiteral("V");
  l.letterStyle.family = QString::fromLatin1(theme::brandFamily);
  l.letterStyle.size = kLetter * size;
  l.letterStyle.weight = 700;
  l.letterStyle.color = theme::background;
  l.letterStyle.height = kLetterHeight;
  return l;
}

Logo::Logo(qreal size, bool glow, QWidget* parent) : QWidget(parent), look_(logoLook(size, glow)) {
  // A widget has whole-number sides, so a size of 40.5 gets 41, while the square is still painted
  // at 40.5.
  setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
  setGraphicsEffect(new ShadowEffect(shadowLook(), this));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The wordmark beside it says the name.
  hideFromAssistiveTools(this);
}

ShadowEffect::Look Logo::shadowLook() const {
  return {look_.radius, look_.shadowColor, look_.shadowBlur, look_.shadowOffset};
}

// Removing the effect also deletes it, so the shadow is not drawn a second time within the
// parents. Call this once per logo, as each call makes another DetachedShadow.
void Logo::castShadowOn(QWidget* layer) {
  new DetachedShadow(this, layer, shadowLook());
  setGraphicsEffect(nullptr);
}

void Logo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::brandGradient(look_.square));
  p.drawRoundedRect(look_.square, look_.radius, look_.radius);
  p.setFont(look_.letterStyle.font());
  p.setPen(theme::color(look_.letterStyle.color));
  p.drawText(look_.square, Qt::AlignCenter, look_.letter);
}

WordmarkLook wordmarkLook(qreal size, bool centered, Qt::LayoutDirection direction) {
  theme::TextStyle first;
  first.family = QString::fromLatin1(theme::brandFamily);
  first.size = size;
  first.weight = 700;
  first.letterSpacing = kFirstSpacing * size;
  first.height = kFirstHeight;
  first.color = theme::text;

  // Starts as a copy, so the family, and whatever else is not set below, is shared with the first
  // line.
  theme::TextStyle second = first;
  second.size = kSecondLine * size;
  second.weight = 400;
  second.letterSpacing = kSecondSpacing * size;
  second.height = kSecondHeight;
  second.color = theme::muted;

  const QString t1 = QStringLiteral("VELMOR"), t2 = QStringLiteral("GAMING");
  const qreal w1 = lineWidth(first, t1), w2 = lineWidth(second, t2);
  const qreal h1 = first.lineHeight(), h2 = second.lineHeight();
  const qreal width = std::max(w1, w2);
  // The end side of a right-to-left surrounding is the left edge.
  const bool alignLeft = direction == Qt::RightToLeft;
  // Left edge of a line of width w within the wider of the two. For a width of 200 and a line of
  // 150 it is 25 when centred, 0 in a right-to-left layout and 50 otherwise.
  auto x = [&](qreal w) { return centered ? (width - w) / 2 : (alignLeft ? 0 : width - w); };

  WordmarkLook look;
  look.size = QSizeF(width, h1 + h2);
  const Qt::Alignment a = centered ? Qt::AlignHCenter : (alignLeft ? Qt::AlignLeft : Qt::AlignRight);
  look.lines = {{t1, first, QRectF(x(w1), 0, w1, h1), a}, {t2, second, QRectF(x(w2), h1, w2, h2), a}};
  return look;
}

Wordmark::Wordmark(qreal size, bool centered, QWidget* parent) : QWidget(parent), size_(size), centered_(centered) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("VELMOR GAMING"));
  speakAs(this, QAccessible::StaticText);
}

WordmarkLook Wordmark::look() const { return wordmarkLook(size_, centered_, layoutDirection()); }

QSize Wordmark::sizeHint() const {
  const QSizeF s = look().size;
  // Rounded up, as a hint cut to whole units could clip the last part of a line.
  return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void Wordmark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The painter would otherwise take the widget's direction, and in a right-to-left layout Qt
  // swaps AlignLeft for the right side. The rectangles already allow for the direction.
  p.setLayoutDirection(Qt::LeftToRight);
  const WordmarkLook l = look();
  // Centres the block in the widget. At the hinted size this is only the rounding: a block 120.4
  // wide in a widget of 121 moves by 0.3.
  const qreal dx = (width() - l.size.width()) / 2;
  for (const WordmarkLine& line : l.lines) {
    p.setFont(line.style.font());
    p.setPen(theme::color(line.style.color));
    // Text starts at the rectangle's left; the trailing letter spacing is part of the width.
    p.drawText(line.rect.translated(dx, 0), Qt::AlignLeft | Qt::AlignVCenter, line.text);
  }
}

}  // namespace velmor

/*
 * Turns a game and its ping into a card in two steps: gameCardLook() derives colours, rectangles
 * and texts without painting, and paintEvent() draws them from back to front. The look is worked
 * out anew at each paint from the stored game and ping, so a new ping needs only a repaint.
 */
#include "controls/game_card.h"

#include "controls/fa.h"
#include "controls/paint.h"
#include "theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <map>

namespace velmor {

// The table is built on the first call. Ids are compared exactly, so one in another letter case
// gets the default colours.
GameArt gameArt(const QString& id) {
  static const std::map<QString, GameArt> art{
      {QStringLiteral("codm"), {0xFFFFB86B, 0xFF8A3B12, 0xFF1A0D07}},
      {QStringLiteral("pubgm"), {0xFFFFE27A, 0xFF5C6B1C, 0xFF11160A}},
      {QStringLiteral("freefire"), {0xFFFF8A5C, 0xFF8C1D2E, 0xFF1A0709}},
      {QStringLiteral("clash"), {0xFF8FD3FF, 0xFF2B5BA8, 0xFF0A1226}},
      {QStringLiteral("efootball"), {0xFF7CFFB2, 0xFF1C6B4A, 0xFF06140E}},
      {QStringLiteral("valorant"), {0xFFFF5470, 0xFF7D1430, 0xFF14060B}},
      {QStringLiteral("bf6"), {0xFFB9C6D6, 0xFF3D4B5C, 0xFF0D1117}},
      {QStringLiteral("cs2"), {0xFFFFC36B, 0xFF6B4A1C, 0xFF14100A}},
  };
  const auto it = art.find(id);
  return it == art.end() ? GameArt{0xFFB388FF, 0xFF3B2A66, 0xFF05060A} : it->second;
}

// The test is on the optional, not on the number: a ping of 0 is written as a digit, not as the
// dash.
QString pingText(std::optional<int> ms) { return ms ? faDigits(QString::number(*ms)) : QStringLiteral("—"); }

GameCardLook gameCardLook(const Game& game, std::optional<int> ping) {
  using namespace theme::card;
  const GameArt art = gameArt(game.id);
  GameCardLook l;
  l.bounds = QRectF(0, 0, width, height);
  l.radius = radius;
  l.gradientStart = theme::color(art.start);
  // With a diameter of 100 the square starts at (-30, -35), which puts its centre at (20, 15),
  // inside the card.
  l.gradientEnd = theme::color(art.end);
  // Near the top-left corner, partly outside the card.
  l.glow = QRectF(-glowDiameter * 0.3, -glowDiameter * 0.35, glowDiameter, glowDiameter);
  l.glowColor = theme::color(art.glow);
  l.glowOpacity = glowOpacity;
  l.shadeFrom = shadeFrom;
  l.shadeColor = theme::withOpacity(theme::black, shadeOpacity);
  l.pingText = pingText(ping);
  l.pingColor = theme::pingColor(ping, theme::muted);
  const QFontMetricsF m(theme::body(pingSize, theme::text, 700).font());
  // 8 on either side of the text, and 3 above and below it in the next line. The font must match
  // the one paintEvent() uses for the chip, or the text would no longer fit.
  const qreal chipW = m.horizontalAdvance(l.pingText) + 16;
  l.chip = QRectF(pad, pad, chipW, m.height() + 6);
  l.chipFill = theme::withOpacity(theme::black, chipOpacity);
  l.name = game.name;
  // The lower half without the bottom padding: height 100 and padding 10 give a box from 50 to 90.
  l.nameRect = QRectF(pad, height * 0.5, width - 2 * pad, height * 0.5 - pad);
  return l;
}

GameCard::GameCard(Game game, std::optional<int> ping, std::function<void()> onTap, QWidget* parent)
    : Pressable(parent), game_(std::move(game)), ping_(ping) {
  // The same size as the look's bounds, which paintEvent() relies on to fill the widget.
  setFixedSize(theme::card::width, theme::card::height);
  setOnTap(std::move(onTap));
  setSpokenName(game_.name);
}

void GameCard::setPing(std::optional<int> ping) {
  ping_ = ping;
  update();
}

void GameCard::paintEvent(QPaintEvent*) {
  const GameCardLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The card's own geometry is physical (top left stays top left in either direction).
  p.setLayoutDirection(Qt::LeftToRight);
  QPainterPath shape;
  shape.addRoundedRect(l.bounds, l.radius, l.radius);
  // Gives the background, glow, shade and pressed tint their rounded corners, as all of them are
  // painted as plain areas.
  p.setClipPath(shape);
  QLinearGradient bg(l.bounds.topLeft(), l.bounds.bottomRight());
  bg.setColorAt(0, l.gradientStart);
  bg.setColorAt(1, l.gradientEnd);
  p.fillRect(l.bounds, bg);
  drawGlow(p, l.glow, l.glowColor, l.glowOpacity);
  QLinearGradient shade(0, 0, 0, l.bounds.height());
  shade.setColorAt(0, Qt::transparent);
  // The second transparent stop holds the shade back: at 0.5 the upper half stays clear and the
  // darkening runs over the lower half.
  shade.setColorAt(l.shadeFrom, Qt::transparent);
  shade.setColorAt(1, l.shadeColor);
  p.fillRect(l.bounds, shade);
  if (isDown()) p.fillRect(l.bounds, theme::withOpacity(theme::white, 0.08));
  p.setClipping(false);
  p.setPen(QPen(theme::color(theme::hairline), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(l.bounds.adjusted(0.5, 0.5, -0.5, -0.5), l.radius, l.radius);

  p.setPen(Qt::NoPen);
  p.setBrush(l.chipFill);
  p.drawRoundedRect(l.chip, l.chip.height() / 2, l.chip.height() / 2);
  p.setFont(theme::body(theme::card::pingSize, theme::text, 700).font());
  p.setPen(l.pingColor);
  p.drawText(l.chip, Qt::AlignCenter, l.pingText);

  // The name: bold, at most two lines from the bottom up, the second cut with an ellipsis.
  const QFont nameFont = theme::body(theme::card::nameSize, theme::text, 700).font();
  const QFontMetricsF m(nameFont);
  // Used only to find where the lines break; the text itself is drawn further down with
  // drawText().
  QTextLayout layout(l.name, nameFont);
  QTextOption option(Qt::AlignRight);
  option.setTextDirection(Qt::RightToLeft);
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(l.nameRect.width());
    if (lines.size() == 1) {
      // Takes all the remaining text, not just what fits on this line, so that elidedText() sees
      // the overflow and adds the ellipsis.
      lines.append(m.elidedText(l.name.mid(line.textStart()), Qt::ElideRight, l.nameRect.width()));
      break;
    }
    // textLength() counts the space at the break too, which would shift the aligned line.
    lines.append(l.name.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  p.setPen(theme::color(theme::text));
  p.setLayoutDirection(Qt::RightToLeft);
  qreal y = l.nameRect.bottom() - m.height() * lines.size();
  for (const QString& line : lines) {
    p.drawText(QRectF(l.nameRect.left(), y, l.nameRect.width(), m.height()), Qt::AlignRight | Qt::AlignVCenter, line);
    y += m.height();
  }
  paintHoverAndFocus(p, l.bounds, l.radius);
}

}  // namespace velmor

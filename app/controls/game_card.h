#pragma once
// A game's card (used by the home screen's row of games) and the colours of each game's art.

#include "controls/pressable.h"
#include "core/games.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace velmor {

struct GameArt {
  QRgb glow;
  QRgb start;  // gradient, top left
  QRgb end;    // gradient, bottom right
};
// The colours of a game id; ids outside the table get the default purple ones.
GameArt gameArt(const QString& id);

// A ping as the screens write it: Persian digits, "—" when there is none.
QString pingText(std::optional<int> ms);

struct GameCardLook {
  QRectF bounds;
  qreal radius = 0;
  QColor gradientStart, gradientEnd;
  QRectF glow;
  QColor glowColor;
  qreal glowOpacity = 0;
  qreal shadeFrom = 0;  // fraction of the height where the shade starts
  QColor shadeColor;    // at the bottom
  QRectF chip;
  QColor chipFill;
  QString pingText;
  QColor pingColor;
  QRectF nameRect;
  QString name;
};
GameCardLook gameCardLook(const Game& game, std::optional<int> ping);

class GameCard : public Pressable {
  Q_OBJECT
 public:
  GameCard(Game game, std::optional<int> ping, std::function<void()> onTap, QWidget* parent = nullptr);
  void setPing(std::optional<int> ping);
  GameCardLook look() const { return gameCardLook(game_, ping_); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Game game_;
  std::optional<int> ping_;
};

}  // namespace velmor

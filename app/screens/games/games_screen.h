#pragma once
// The games tab: the PC games of the catalogue with the ping of each one's region, and a search in
// Persian or Latin letters.

#include "controls/ui.h"
#include "core/games.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace velmor {

class AppState;
class LinkOpener;
class TextField;

// The games the list shows for `query` (trimmed): PC games only, in catalogue order.
QList<Game> visibleGames(const QString& query);

struct PingBadgeLook {
  QString text;
  QColor color;
  QColor fill;
};
PingBadgeLook pingBadgeLook(std::optional<int> ms);

namespace gamesTab::detail {
class GameRow : public Panel {
  Q_OBJECT
 public:
  GameRow(Game game, std::optional<int> ping, QWidget* parent = nullptr);
  const Game& game() const { return game_; }
  void setPing(std::optional<int> ping);
  PingBadgeLook pingLook() const { return pingBadgeLook(ping_); }
  TextLabel* nameLabel() const { return name_; }
  TextLabel* regionLabel() const { return region_; }
  IconBadge* badge() const { return badge_; }

 private:
  Game game_;
  std::optional<int> ping_;
  TextLabel* name_;
  TextLabel* region_;
  IconBadge* badge_;
  QWidget* pingBadge_;
};
}  // namespace gamesTab::detail

class GamesScreen : public QWidget {
  Q_OBJECT
 public:
  GamesScreen(AppState& state, LinkOpener& links, QWidget* parent = nullptr);

  TextField* searchField() const { return search_; }
  const QString& query() const { return query_; }
  // The rows shown now, in order.
  QList<gamesTab::detail::GameRow*> rows() const;
  // The empty state ("no game matches"), shown only when no row is.
  QWidget* emptyState() const { return empty_; }

 private:
  void rebuild();
  void syncPings();

  AppState& state_;
  LinkOpener& links_;
  QString query_;
  TextField* search_;
  QWidget* list_;
  QWidget* empty_;
  QList<gamesTab::detail::GameRow*> rows_;
};

}  // namespace velmor

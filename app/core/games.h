#pragma once
// The fixed catalogue of supported games, the Persian region names and the bilingual search.

#include <QList>
#include <QString>
#include <QStringList>

namespace velmor {

struct Game {
  QString id;       // also the key of the game's card colours
  QString name;     // Persian display name
  QString region;   // default exit region key
  QStringList packages;   // mobile editions
  QStringList processes;  // Windows executables of the PC edition; empty for mobile-only games
  bool pc = false;
  QStringList aliases;    // extra search words, Latin and Persian

  friend bool operator==(const Game&, const Game&) = default;
};

// The catalogue in its fixed order; the routing rules follow this order.
const QList<Game>& games();

// The Persian name of a region key, or the key itself when it has none.
QString regionName(const QString& key);

// Lower case; Arabic yeh and kaf become their Persian forms; Persian and Arabic-Indic digits become
// ASCII; spaces, ZWNJ and - _ : / are dropped.
QString normalizeSearch(const QString& text);

// True when the normalised query is part of the normalised name, id or an alias; an empty query
// matches every game.
bool gameMatches(const Game& game, const QString& query);

}  // namespace velmor

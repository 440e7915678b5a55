/*
 * Checks the game catalogue, the region names and the search over the games' names. The search
 * tests rest on normalizeSearch, which brings the query to a common form, so different spellings
 * and keyboards find the same game. Expected ids stand in catalogue order, because matching()
 * walks games() from first to last.
 */
#include "core/games.h"

#include <gtest/gtest.h>

#include <vector>

using velmor::Game;
using velmor::gameMatches;
using velmor::games;
using velmor::normalizeSearch;
using velmor::regionName;

namespace {

QStringList matching(const QString& query) {
  QStringList ids;
  for (const Game& g : games()) {
    if (gameMatches(g, query)) ids << g.id;
  }
  return ids;
}

// The catalogue's exact order; a new or moved game must be entered here too.
const QStringList allIds{"codm", "pubgm", "freefire", "clash", "efootball", "valorant", "bf6", "cs2"};

}  // namespace

TEST(Games, CatalogueOrderAndPcGames) {
  QStringList ids;
  for (const Game& g : games()) {
    ids << g.id;
    // A game is marked as a PC game exactly when it lists processes.
    EXPECT_EQ(g.pc, !g.processes.isEmpty()) << g.id.toStdString();
  }
  EXPECT_EQ(ids, allIds);
  // The fixed indexes 6 and 7 follow the order in allIds.
  const Game& bf6 = games()[6];
  EXPECT_EQ(bf6.name, QString::fromUtf8("\xd8\xa8\xd8\xaa\xd9\x84\xd9\x81\xdb\x8c\xd9\x84\xd8\xaf \xdb\xb6"));
  EXPECT_EQ(bf6.processes, (QStringList{"bf6.exe", "EADesktop.exe"}));
  // The name ends in the Persian digit two, not the ASCII "2".
  EXPECT_EQ(games()[7].name.back(), QChar(0x06F2));
}

TEST(Games, RegionNames) {
  EXPECT_EQ(regionName("turkey"), QString::fromUtf8("\xd8\xaa\xd8\xb1\xda\xa9\xdb\x8c\xd9\x87"));
  EXPECT_EQ(regionName("mideast"), QString::fromUtf8("\xd8\xae\xd8\xa7\xd9\x88\xd8\xb1\xd9\x85\xdb\x8c\xd8\xa7\xd9\x86\xd9\x87"));
  // An unknown region code comes back unchanged, and so does an empty one.
  EXPECT_EQ(regionName("qatar"), "qatar");
  EXPECT_EQ(regionName(""), "");
}

TEST(Games, NormalizeSearch) {
  struct Case {
    QString input;
    QString expected;
  };
  // Some literals are split, as in "\x8c" "b", because a hex escape takes in each hex digit that
  // follows and would swallow the b. Blank, hyphen, underscore, colon, slash and the zero-width
  // non-joiner are dropped; tab, no-break space, dot and exclamation mark stay.
  const std::vector<Case> cases = {
      {"Call-Of Duty", "callofduty"},
      {"a_b:c/d-e f", "abcdef"},
      {QString::fromUtf8("\xd9\x83\xd9\x8a\xd9\x89"), QString::fromUtf8("\xda\xa9\xdb\x8c\xdb\x8c")},  // Arabic kaf, yeh, alef maksura
      {QString::fromUtf8("\xdb\xb0\xdb\xb6\xdb\xb9"), "069"},                                           // Persian digits
      {QString::fromUtf8("\xd9\xa0\xd9\xa6\xd9\xa9"), "069"},                                           // Arabic-Indic digits
      {QString::fromUtf8("a\xe2\x80\x8c" "b"), "ab"},                                                   // zero-width non-joiner
      {QString::fromUtf8("a\tb\xc2\xa0" "c.!"), QString::fromUtf8("a\tb\xc2\xa0" "c.!")},              // other space stays
      {QString::fromUtf8("\xf0\x9f\x8e\xae X"), QString::fromUtf8("\xf0\x9f\x8e\xae" "x")},            // surrogate pair kept
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeSearch(c.input), c.expected) << c.input.toStdString();
}

TEST(Games, Search) {
  struct Case {
    QString query;
    QStringList ids;
  };
  // A query made only of dropped characters normalizes to nothing and so finds all games, like the
  // empty query. Persian and Arabic-Indic six both become "6" and find bf6.
  const std::vector<Case> cases = {
      {"Call-Of Duty", {"codm"}},
      {QString::fromUtf8("\xda\xa9\xd8\xa7\xd9\x84\xd8\xa7\xd9\x81"), {"codm"}},   // kaf as typed in Persian
      {QString::fromUtf8("\xd9\x83\xd8\xa7\xd9\x84\xd8\xa7\xd9\x81"), {"codm"}},   // with the Arabic kaf
      {QString::fromUtf8("\xd9\x81\xd8\xb1\xdb\x8c \xd9\x81\xd8\xa7\xdb\x8c\xd8\xb1"), {"freefire"}},
      {QString::fromUtf8("\xd9\x81\xd8\xb1\xdb\x8c\xd9\x81\xd8\xa7\xdb\x8c\xd8\xb1"), {"freefire"}},
      {QString::fromUtf8("\xd9\x81\xd8\xb1\xdb\x8c\xe2\x80\x8c\xd9\x81\xd8\xa7\xdb\x8c\xd8\xb1"), {"freefire"}},
      {QString::fromUtf8("\xdb\xb6"), {"bf6"}},  // Persian six
      {QString::fromUtf8("\xd9\xa6"), {"bf6"}},  // Arabic-Indic six
      {QString::fromUtf8(" - \xe2\x80\x8c _ "), allIds},
      {"", allIds},
      {"fortnite", {}},
      {"VALO", {"valorant"}},
      {"cs", {"cs2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(matching(c.query), c.ids) << c.query.toStdString();
}

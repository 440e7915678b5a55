#pragma once
// What anti-lag does for one exit: its relay client's latest figures per path, whether the client
// has stalled, and what the figures add up to for the player.

#include "core/relay_stats_line.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmor {

enum class PathCondition {
  carrying,  // answers come over it
  dead,      // nothing over it in the window while another path carried answers
  stalled,   // its relay client has gone quiet: no lines, or no answers on any path
};

struct ExitPaths {
  QString exit;  // the relay entry's tag
  QList<RelayPathFigures> paths;
  bool stalled = false;

  // The path a single-path tunnel would do best with: fewest answers missing over the whole run,
  // then most carried first, then the earlier one; none without paths.
  std::optional<qsizetype> bestPath() const;
  // Answers the best path did not deliver and another did.
  quint64 saved() const;
  // Answers that reached the engine: each came first over exactly one path.
  quint64 answers() const;
  // Of those, the ones that came first over a path other than the best one.
  quint64 firstElsewhere() const;
  PathCondition condition(qsizetype path) const;
  // Whole per cent, rounded, of the window's first arrivals that came over the path; none when the
  // window holds no answer.
  std::optional<int> firstShare(qsizetype path) const;
  // Whole per cent of the window's answers that the path missed.
  std::optional<int> missingShare(qsizetype path) const;

  friend bool operator==(const ExitPaths&, const ExitPaths&) = default;
};

// The tag the engine's configuration gives the exit of a region, which names its relay client.
inline QString exitTag(const QString& region) { return QStringLiteral("exit-") + region; }
// The entry of the exit with this tag; none when it has no relay client.
std::optional<ExitPaths> exitNamed(const QList<ExitPaths>& exits, const QString& tag);

// The saved answers and the answers' count of a whole session, summed over its exits.
struct AntiLagTotals {
  quint64 saved = 0;
  quint64 answers = 0;
  quint64 firstElsewhere = 0;
  // Whole per cent of the answers that came first over a path other than the best; none without.
  std::optional<int> firstElsewherePercent() const;

  static AntiLagTotals of(const QList<ExitPaths>& exits);
  friend bool operator==(const AntiLagTotals&, const AntiLagTotals&) = default;
};

}  // namespace velmor

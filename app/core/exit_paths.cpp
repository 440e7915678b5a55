/*
 * Turns the relay client's per-path counters into figures for the player. Run totals rank the
 * paths: bestPath feeds saved and firstElsewhere, which AntiLagTotals sums over exits. The window
 * counters drive condition and the two share methods, whose path index must be valid because it is
 * not checked.
 */
#include "core/exit_paths.h"

#include <cmath>

namespace velmor {

namespace {

std::optional<int> percent(quint64 part, quint64 whole) {
  if (whole == 0) return std::nullopt;
  // Halves round up: 1 of 200 is 0.5 and gives 1. Each share is rounded alone, so three equal
  // paths show 33 each, 99 together.
  return int(std::llround(double(part) * 100.0 / double(whole)));
}

}  // namespace

std::optional<qsizetype> ExitPaths::bestPath() const {
  std::optional<qsizetype> best;
  for (qsizetype i = 0; i < paths.size(); ++i) {
    if (!best) {
      best = i;
      continue;
    }
    const RelayFigures& b = paths[*best].total;
    const RelayFigures& c = paths[i].total;
    // Strict comparisons keep the earlier path on a full tie. With missing 3 and first 10 against
    // missing 3 and first 40, the second wins.
    if (c.missing < b.missing || (c.missing == b.missing && c.first > b.first)) best = i;
  }
  return best;
}

quint64 ExitPaths::saved() const {
  const auto best = bestPath();
  return best ? paths[*best].total.missing : 0;
}

quint64 ExitPaths::answers() const {
  quint64 n = 0;
  for (const RelayPathFigures& p : paths) n += p.total.first;
  return n;
}

quint64 ExitPaths::firstElsewhere() const {
  const auto best = bestPath();
  // The difference cannot wrap below zero, as answers() includes the best path's own count.
  return best ? answers() - paths[*best].total.first : 0;
}

PathCondition ExitPaths::condition(qsizetype path) const {
  if (stalled) return PathCondition::stalled;
  quint64 windowAnswers = 0;
  for (const RelayPathFigures& p : paths) windowAnswers += p.window.first;
  // A window without answers proves nothing about a path, so it stays carrying; so does a path
  // whose copies arrive but never first.
  if (windowAnswers > 0 && paths[path].window.received == 0) return PathCondition::dead;
  return PathCondition::carrying;
}

std::optional<int> ExitPaths::firstShare(qsizetype path) const {
  quint64 windowAnswers = 0;
  for (const RelayPathFigures& p : paths) windowAnswers += p.window.first;
  return percent(paths[path].window.first, windowAnswers);
}

std::optional<int> ExitPaths::missingShare(qsizetype path) const {
  const RelayFigures& w = paths[path].window;
  return percent(w.missing, w.received + w.missing);
}

std::optional<ExitPaths> exitNamed(const QList<ExitPaths>& exits, const QString& tag) {
  for (const ExitPaths& e : exits) {
    if (e.exit == tag) return e;
  }
  return std::nullopt;
}

std::optional<int> AntiLagTotals::firstElsewherePercent() const { return percent(firstElsewhere, answers); }

AntiLagTotals AntiLagTotals::of(const QList<ExitPaths>& exits) {
  AntiLagTotals t;
  // Each exit is measured against its own best path before summing.
  for (const ExitPaths& e : exits) {
    t.saved += e.saved();
    t.answers += e.answers();
    t.firstElsewhere += e.firstElsewhere();
  }
  return t;
}

}  // namespace velmor

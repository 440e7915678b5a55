#pragma once
// The demo's story, step by step, on the shown window: sign in, connect with anti-lag, live
// samples, one exit going silent and the automatic switch, the route finder, a pinned route, the
// session summaries. Every step prints what the screen shows and saves a picture of it.

#include "screen.h"

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace velmor::walkthrough {

struct Exit {
  QString id, name, host;
};

struct StoryOptions {
  QString code;
  QString pictures;                  // folder for one PNG per step
  std::vector<Exit> exits;           // from the profile the backend serves
  QMap<QString, qint64> probePids;   // exit host -> pid of its probe listener
  QString engineReport;              // the stand-in engine's report file, if any
  // When set, a probe listener is stopped by appending its pid to this file, for the script that
  // started it to stop it: a Windows program under Wine cannot signal the machine's processes.
  QString silenceFile;
};

class Story {
 public:
  Story(Screen& screen, StoryOptions options) : screen_(screen), o_(std::move(options)) {}
  // True when every step saw what it expected; stops at the first that did not.
  bool play();

 private:
  // One step: `act`, then wait up to `limit` for `expect` (which names what is missing, or
  // gives none when all is there), then print and picture what the screen shows.
  bool step(const QString& name, const std::function<void()>& act,
            const std::function<std::optional<QString>()>& expect, std::chrono::milliseconds limit);
  QString shownState() const;
  QString shownPing() const;
  // The exit named on the live card (or the pinned route's), matched against the profile.
  std::optional<Exit> shownExit() const;
  std::optional<Exit> exitNamed(const QString& text) const;
  QString relayTraffic() const;
  // The saved answers the live card shows; none without its anti-lag block.
  std::optional<qint64> shownSaved() const;
  // Anti-lag's steps: a row per path and the saved answers, then the count rising.
  bool antiLagSteps();

  Screen& screen_;
  StoryOptions o_;
  int count_ = 0;
  std::optional<Exit> silenced_;
  std::optional<Exit> switchedTo_;
  std::optional<Exit> winner_;
  qint64 connectMs_ = -1;
  std::optional<qint64> firstSaved_;
};

}  // namespace velmor::walkthrough

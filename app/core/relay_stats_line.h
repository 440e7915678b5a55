#pragma once
// The relay client's lines of path figures (`velmor-mpath client -stats SECONDS`): one JSON object
// a line, its first key the format's version. Unknown keys are ignored, so that a newer relay that
// adds keys still reads; a line of another version is refused.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace velmor {

// One path's figures for the server's answers over a span (the window, or the whole run).
struct RelayFigures {
  quint64 received = 0;  // answers that came over the path
  quint64 first = 0;     // of them, the first copy of their number
  quint64 missing = 0;   // answers another path carried and this one did not
  std::optional<quint32> leadP50Us;  // median lag behind the first copy; none without answers

  friend bool operator==(const RelayFigures&, const RelayFigures&) = default;
};

struct RelayPathFigures {
  QString path;  // as the relay client names it: IP:port
  RelayFigures window;
  RelayFigures total;

  friend bool operator==(const RelayPathFigures&, const RelayPathFigures&) = default;
};

// The datagrams the client took from the engine, over the window and since its start.
struct RelaySent {
  quint64 window = 0;
  quint64 total = 0;

  friend bool operator==(const RelaySent&, const RelaySent&) = default;
};

struct RelayStatsLine {
  static constexpr int version = 1;
  qint64 uptimeMs = 0;
  int windowSeconds = 0;
  QList<RelayPathFigures> paths;  // in the order of the client's -paths
  std::optional<RelaySent> sent;  // none from a relay that does not count them

  friend bool operator==(const RelayStatsLine&, const RelayStatsLine&) = default;
};

// One line without its line feed; none when it is no stats line of this version, or is damaged.
std::optional<RelayStatsLine> parseRelayStatsLine(QByteArrayView line);

// Cuts a stream of output into lines: a line that has not ended yet waits for the next piece.
class LineSplitter {
 public:
  // The lines that ended with this piece, without their line ends.
  QList<QByteArray> feed(const QByteArray& piece);

 private:
  // More than this without a line feed is no line of figures: it is dropped.
  static constexpr qsizetype kLongestLine = 64 * 1024;
  QByteArray pending_;
};

}  // namespace velmor

/*
 * Turns the relay's output into typed figures in two independent steps. LineSplitter collects
 * pieces of output and gives back complete lines; parseRelayStatsLine then reads one line as JSON.
 * Parsing is all or nothing: a required field that is absent or of the wrong type makes its helper
 * return none, and that rejects the whole line, so callers never see partial figures.
 */
#include "core/relay_stats_line.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace velmor {

namespace {

using json = nlohmann::json;

std::optional<quint64> count(const json& object, const char* key) {
  const auto it = object.find(key);
  // The parser marks integers written without a sign as unsigned, so -1, 1.5 and "5" are all
  // refused.
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<quint64>();
}

std::optional<RelayFigures> figures(const json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto received = count(object, "received");
  const auto first = count(object, "first");
  const auto missing = count(object, "missing");
  if (!received || !first || !missing) return std::nullopt;
  RelayFigures f{*received, *first, *missing, std::nullopt};
  const auto lead = object.find("lead_p50_us");
  if (lead == object.end()) return std::nullopt;
  // The key must be present, but null is valid and leaves the lead unset. A number above
  // 4,294,967,295 does not fit the field, falls through to the branch below and rejects the
  // object.
  if (lead->is_number_unsigned() && lead->get<quint64>() <= std::numeric_limits<quint32>::max()) {
    f.leadP50Us = lead->get<quint32>();
  } else if (!lead->is_null()) {
    return std::nullopt;
  }
  return f;
}

std::optional<RelayPathFigures> pathFigures(const json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto path = object.find("path");
  if (path == object.end() || !path->is_string()) return std::nullopt;
  // value throws on anything but an object, hence the test at the top. A missing key yields a null
  // value, which figures refuses.
  const auto window = figures(object.value("window", json()));
  const auto total = figures(object.value("total", json()));
  if (!window || !total) return std::nullopt;
  return RelayPathFigures{QString::fromStdString(path->get<std::string>()), *window, *total};
}

// Absent is fine (an older relay); present, it must be whole.
bool readSent(const json& doc, std::optional<RelaySent>& out) {
  const auto sent = doc.find("sent");
  if (sent == doc.end()) return true;
  // A null counts as present, so it rejects the line instead of passing for an older relay.
  if (!sent->is_object()) return false;
  const auto window = count(*sent, "window");
  const auto total = count(*sent, "total");
  if (!window || !total) return false;
  out = RelaySent{*window, *total};
  return true;
}

}  // namespace

std::optional<RelayStatsLine> parseRelayStatsLine(QByteArrayView line) {
  // With exceptions turned off, malformed text gives a discarded value, which the object test
  // below refuses like any other non-object.
  const json doc = json::parse(line.begin(), line.end(), nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const auto version = doc.find("velmor_mpath_stats");
  if (version == doc.end() || !version->is_number_unsigned() || version->get<quint64>() != RelayStatsLine::version) {
    return std::nullopt;
  }
  const auto uptime = count(doc, "uptime_ms");
  const auto window = count(doc, "window_s");
  const auto paths = doc.find("paths");
  if (!uptime || !window || paths == doc.end() || !paths->is_array()) return std::nullopt;
  RelayStatsLine out{qint64(*uptime), int(*window), {}, std::nullopt};
  if (!readSent(doc, out.sent)) return std::nullopt;
  for (const json& p : *paths) {
    auto figures = pathFigures(p);
    // One bad path drops the line, while an empty array is valid and gives a line with no paths.
    if (!figures) return std::nullopt;
    out.paths.append(std::move(*figures));
  }
  return out;
}

// An unfinished line waits in pending_ for the next piece: "ab\ncd" returns "ab" and keeps "cd",
// and a following "e\r\n" returns "cde".
QList<QByteArray> LineSplitter::feed(const QByteArray& piece) {
  pending_ += piece;
  QList<QByteArray> lines;
  qsizetype start = 0;
  for (qsizetype end; (end = pending_.indexOf('\n', start)) >= 0; start = end + 1) {
    QByteArray line = pending_.mid(start, end - start);
    if (line.endsWith('\r')) line.chop(1);
    lines.append(std::move(line));
  }
  pending_.remove(0, start);
  // Measured after the complete lines are taken out, so the limit applies to the unfinished rest
  // alone and bounds what is held between calls. Lines already split off are still returned.
  if (pending_.size() > kLongestLine) pending_.clear();
  return lines;
}

}  // namespace velmor

/*
 * Reads the profile and its servers from JSON and writes them back under the same keys.
 * Profile::fromJson calls ServerNode::fromJson for each object in the server list; member looks up
 * the fields, and small converters turn values into ints, ports and lists. A missing required
 * field or a wrongly typed name, region or number throws, which abandons the whole profile, while
 * bad rtt, probe port and relay data is dropped without an error.
 */
#include "core/models.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace velmor {

namespace {

// Missing and null are the same to every optional member.
const Json* member(const Json& object, const char* key) {
  // A non-object simply has no members, so fromJson on a list or a number ends in its usual
  // FormatError.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void wrongType(const std::string& where, const char* key, const char* expected, const Json& value) {
  throw TypeError(where + "\"" + key + "\" must be " + expected + ", not " + value.type_name());
}

// Callers must have checked is_string first; otherwise get_ref throws nlohmann's own type error,
// not the TypeError of this format.
QString text(const Json& value) { return QString::fromStdString(value.get_ref<const std::string&>()); }

// Truncates towards zero; values outside int are clamped rather than wrapped.
int truncatedInt(const Json& value) {
  constexpr auto lo = std::numeric_limits<int>::min();
  constexpr auto hi = std::numeric_limits<int>::max();
  // Unsigned is tested first because is_number_integer is true for unsigned values too; read as
  // int64, a huge one could turn negative and clamp to the wrong end.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(hi) ? hi : static_cast<int>(u);
  }
  if (value.is_number_integer()) {
    auto i = value.get<std::int64_t>();
    return i < lo ? lo : i > hi ? hi : static_cast<int>(i);
  }
  double d = std::trunc(value.get<double>());
  // These checks come before the cast, since casting NaN or a double outside int is undefined
  // behaviour. -2.9 becomes -2.
  if (std::isnan(d)) return 0;
  if (d <= lo) return lo;
  if (d >= hi) return hi;
  return static_cast<int>(d);
}

// An integer-written number from 1 to 65535; a fraction such as 443.0 is no port.
std::optional<int> portValue(const Json& value) {
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u >= 1 && u <= 65535) return static_cast<int>(u);
    return std::nullopt;
  }
  // The parser stores non-negative integers as unsigned; this branch serves values built from an
  // int, such as the port toJson writes.
  if (value.is_number_integer()) {
    auto i = value.get<std::int64_t>();
    if (i >= 1 && i <= 65535) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Standard alphabet with "=" padding; nothing else allowed. Gives the decoded length.
std::optional<std::size_t> base64DecodedSize(const std::string& s) {
  if (s.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      if (i + 2 < s.size()) return std::nullopt;  // only the last two places may pad
      ++pad;
    } else if (!alpha || pad > 0) {
      return std::nullopt;
    }
  }
  // 24 characters ending in "==" give 24 / 4 * 3 - 2 = 16 bytes, the least readRelay accepts.
  // Empty text passes with 0.
  return s.size() / 4 * 3 - pad;
}

RttList readRtt(const Json* rtt) {
  RttList out;
  if (!rtt || !rtt->is_object()) return out;
  for (auto it = rtt->begin(); it != rtt->end(); ++it) {
    const Json& v = it.value();
    if (!v.is_number()) continue;
    double ms = v.get<double>();
    // Written as a negated range so that NaN, which fails both comparisons, is dropped as well.
    if (!(ms >= 0 && ms < 2000)) continue;
    double rounded = std::round(ms);
    // 1999.5 would round to 2000, a value the format rejects on the next read.
    if (rounded >= 2000) continue;
    out.append({QString::fromStdString(it.key()), static_cast<int>(rounded)});
  }
  return out;
}

void readRelay(const Json* multipath, ServerNode& node) {
  if (!multipath || !multipath->is_object()) return;
  auto key = multipath->find("key");
  auto paths = multipath->find("paths");
  if (key == multipath->end() || !key->is_string() || paths == multipath->end() || !paths->is_array()) return;

  QStringList kept;
  for (const Json& p : *paths) {
    // Counts accepted paths, so a malformed text does not use up one of the three places.
    if (kept.size() == 3) break;
    if (!p.is_string()) continue;
    QString path = text(p);
    if (isHostPort(path)) kept.push_back(path);
  }
  auto keySize = base64DecodedSize(key->get_ref<const std::string&>());
  // Key and paths are set together or not at all, which keeps hasRelay and relayPaths in
  // agreement.
  if (!keySize || *keySize < 16 || kept.isEmpty()) return;
  node.relayKey = text(*key);
  node.relayPaths = kept;
}

}  // namespace

bool isHostPort(const QString& s) {
  auto colon = s.lastIndexOf(u':');
  // The colon's index is also the host's length, so this bounds it to 1 to 253; a missing colon is
  // -1 and fails too.
  if (colon < 1 || colon > 253) return false;
  for (qsizetype i = 0; i < colon; ++i) {
    char16_t c = s[i].unicode();
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  auto digits = s.size() - colon - 1;
  if (digits < 1 || digits > 5) return false;
  for (qsizetype i = colon + 1; i < s.size(); ++i) {
    char16_t c = s[i].unicode();
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isDottedIPv4(const QString& host) {
  int groups = 0;
  qsizetype i = 0;
  while (true) {
    const qsizetype start = i;
    while (i < host.size() && host[i] >= u'0' && host[i] <= u'9' && i - start < 3) ++i;
    if (i == start) return false;
    ++groups;
    if (i == host.size()) return groups == 4;
    // Reached with a character left over: a fourth digit in a group, any other sign, or a dot
    // after the fourth group fails here.
    if (host[i] != u'.' || groups == 4) return false;
    ++i;
  }
}

std::optional<int> ServerNode::rttTo(const QString& location) const {
  for (const auto& [key, ms] : rtt) {
    if (key == location) return ms;
  }
  return std::nullopt;
}

ServerNode ServerNode::fromJson(const Json& json) {
  const Json* id = member(json, "id");
  const Json* host = member(json, "host");
  const Json* port = member(json, "port");
  const Json* outbound = member(json, "outbound");
  // The port's JSON type is checked here and its range below: 443.0 is a "bad server", 70000 a
  // "bad port".
  if (!id || !id->is_string() || !host || !host->is_string() || !port || !port->is_number_integer() || !outbound ||
      !outbound->is_object())
    throw FormatError("bad server");

  ServerNode node;
  auto p = portValue(*port);
  if (!p) throw FormatError("bad port");
  node.id = text(*id);
  node.host = text(*host);
  node.port = *p;
  node.outbound = *outbound;

  const Json* probe = member(json, "probe_port");
  // An unusable probe port falls back to the main port instead of failing the server.
  node.probePort = probe ? portValue(*probe).value_or(node.port) : node.port;
  node.rtt = readRtt(member(json, "rtt"));
  readRelay(member(json, "multipath"), node);

  const std::string where = "server \"" + id->get_ref<const std::string&>() + "\": ";
  if (const Json* name = member(json, "name")) {
    if (!name->is_string()) wrongType(where, "name", "a string", *name);
    node.name = text(*name);
  } else {
    node.name = node.id;
  }
  if (const Json* region = member(json, "region")) {
    if (!region->is_string()) wrongType(where, "region", "a string", *region);
    node.region = text(*region);
  } else {
    node.region = QStringLiteral("turkey");
  }
  return node;
}

Json ServerNode::toJson() const {
  Json rttJson = Json::object();
  for (const auto& [location, ms] : rtt) rttJson[location.toStdString()] = ms;

  Json json = Json::object();
  json["id"] = id.toStdString();
  json["name"] = name.toStdString();
  json["region"] = region.toStdString();
  json["host"] = host.toStdString();
  json["port"] = port;
  json["outbound"] = outbound;
  json["probe_port"] = probePort;
  json["rtt"] = std::move(rttJson);
  // Without a relay the key is left out, and readRelay then leaves the node without one on the
  // next read.
  if (relayKey) {
    Json paths = Json::array();
    for (const QString& p : relayPaths) paths.push_back(p.toStdString());
    json["multipath"] = Json{{"key", relayKey->toStdString()}, {"paths", std::move(paths)}};
  }
  return json;
}

double Profile::remainingRatio() const {
  if (totalDays < 1) return 0;
  // The cast avoids integer division, which would give 0 for 29 of 30 days.
  double r = static_cast<double>(daysLeft) / totalDays;
  return r < 0 ? 0 : r > 1 ? 1 : r;
}

bool Profile::expired() const { return daysLeft <= 0 || (gbLeft && *gbLeft <= 0); }

Profile Profile::fromJson(const Json& json) {
  const Json* servers = member(json, "servers");
  if (!servers || !servers->is_array()) throw FormatError("no servers");

  Profile profile;
  if (const Json* name = member(json, "name")) {
    if (!name->is_string()) wrongType({}, "name", "a string", *name);
    profile.name = text(*name);
  }
  if (const Json* days = member(json, "days_left")) {
    if (!days->is_number()) wrongType({}, "days_left", "a number", *days);
    // Truncation makes 0.9 days count as 0, which expired() treats as over. A missing value leaves
    // the default 0, with the same result.
    profile.daysLeft = truncatedInt(*days);
  }
  if (const Json* total = member(json, "total_days")) {
    if (!total->is_number()) wrongType({}, "total_days", "a number", *total);
    profile.totalDays = truncatedInt(*total);
  }
  if (const Json* gb = member(json, "gb_left")) {
    if (!gb->is_number()) wrongType({}, "gb_left", "a number", *gb);
    profile.gbLeft = gb->get<double>();
  }
  for (const Json& s : *servers) {
    // Entries that are not objects are skipped, but one malformed object throws and no profile is
    // returned.
    if (s.is_object()) profile.servers.push_back(ServerNode::fromJson(s));
  }
  return profile;
}

Json Profile::toJson() const {
  Json list = Json::array();
  for (const ServerNode& s : servers) list.push_back(s.toJson());

  Json json = Json::object();
  json["name"] = name.toStdString();
  json["days_left"] = daysLeft;
  json["total_days"] = totalDays;
  // Null reads back like a missing key, as no known allowance.
  json["gb_left"] = gbLeft ? Json(*gbLeft) : Json(nullptr);
  json["servers"] = std::move(list);
  return json;
}

}  // namespace velmor

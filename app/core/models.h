#pragma once
// The subscription profile and its exit servers, and their JSON form. The same form comes from the
// backend's profile request and is kept in the secure store, so this is the one reader and writer.

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <stdexcept>

namespace velmor {

// Keeps key order and tells 443 from 443.0, both of which the profile format relies on.
using Json = nlohmann::ordered_json;

// A failure the profile format itself defines: "no servers", "bad server" or "bad port".
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A member of the wrong type, for example a "name" that is a number.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Round-trip times from one exit to game-server locations: location key ("TR") and milliseconds,
// 0 to 1999, in the order the document lists them.
using RttList = QList<std::pair<QString, int>>;

// One exit server. Never changed after parsing; shared read-only by whoever holds the profile.
struct ServerNode {
  QString id;
  QString name;
  QString region;
  QString host;
  int port = 0;
  Json outbound = Json::object();  // the tunnel engine's outbound, exactly as the backend gave it
  int probePort = 0;
  RttList rtt;
  std::optional<QString> relayKey;  // base64; none exactly when relayPaths is empty
  QStringList relayPaths;           // up to three "host:port" texts

  bool hasRelay() const { return relayKey.has_value(); }
  // The round-trip time to a location; none when the server has no figure for it.
  std::optional<int> rttTo(const QString& location) const;

  // Throws FormatError ("bad server", "bad port") or TypeError.
  static ServerNode fromJson(const Json& json);
  Json toJson() const;

  friend bool operator==(const ServerNode&, const ServerNode&) = default;
};

// The signed-in user's subscription. Replaced whole, never changed.
struct Profile {
  QString name;
  int daysLeft = 0;
  int totalDays = 30;
  std::optional<double> gbLeft;
  QList<ServerNode> servers;

  // daysLeft / totalDays clamped to 0..1; 0 when totalDays is below 1.
  double remainingRatio() const;
  // No days left, or a known data allowance used up.
  bool expired() const;

  // Throws FormatError ("no servers", "bad server", "bad port") or TypeError.
  static Profile fromJson(const Json& json);
  Json toJson() const;

  friend bool operator==(const Profile&, const Profile&) = default;
};

// The relay path pattern: 1 to 253 of [A-Za-z0-9.-], a colon, 1 to 5 ASCII digits, nothing else.
bool isHostPort(const QString& text);

// Four dot-separated groups of one to three ASCII digits; the groups' values are not checked.
bool isDottedIPv4(const QString& host);

}  // namespace velmor

/*
 * Builds the JSON text the tunnel engine is started with. The server list is first reduced to one
 * exit per region, then the main exit is settled, and small helpers each return one section of the
 * document. The sections refer to one another by tag, so a region's tag is spelled in one place,
 * by exitTag. The exit map holds pointers into the caller's list, not copies, so that list must
 * stay unchanged until the text is done.
 */
#include "core/singbox_config.h"

#include "core/games.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

Json strings(const QStringList& list) {
  Json out = Json::array();
  for (const QString& s : list) out.push_back(utf8(s));
  return out;
}

using ExitMap = std::vector<std::pair<QString, const ServerNode*>>;

// Keeps the first listed server of each region unless serverId names another. The named server is
// entered first, so its region also heads the map and becomes the fallback main region in build.
// With A and B in "de", C in "nl" and B named, the result is de to B, nl to C. An id that matches
// no server has no effect.
ExitMap chooseExits(const QList<ServerNode>& servers, const std::optional<QString>& serverId) {
  ExitMap exits;
  auto find = [&exits](const QString& region) {
    for (auto it = exits.begin(); it != exits.end(); ++it) {
      if (it->first == region) return it;
    }
    return exits.end();
  };
  if (serverId) {
    for (const ServerNode& s : servers) {
      if (s.id != *serverId) continue;
      // An entry can exist here only when the id occurs twice in one region; the later server then
      // wins.
      if (auto it = find(s.region); it != exits.end()) it->second = &s;
      else exits.emplace_back(s.region, &s);
    }
  }
  for (const ServerNode& s : servers) {
    if (find(s.region) == exits.end()) exits.emplace_back(s.region, &s);
  }
  return exits;
}

Json rule(const char* key, Json value, const std::string& outbound) {
  Json r = Json::object();
  r[key] = std::move(value);
  r["outbound"] = outbound;
  return r;
}

bool serves(const ExitMap& exits, const QString& region) {
  for (const auto& e : exits) {
    if (e.first == region) return true;
  }
  return false;
}

// Region "de" gives "exit-de". The tunnel controller also names the relay's key file after this
// tag and refuses one that is not a plain file name.
std::string exitTag(const QString& region) { return "exit-" + utf8(region); }

// One outbound per region as the backend gave it, tagged by region, then the direct one.
Json outboundsOf(const ExitMap& exits) {
  Json outbounds = Json::array();
  for (const auto& [r, server] : exits) {
    // A copy, so setting the tag leaves the caller's server as it was.
    Json outbound = server->outbound;
    outbound["tag"] = exitTag(r);  // replaces an existing tag in place, else appends it
    outbounds.push_back(std::move(outbound));
  }
  Json direct = Json::object();
  direct["type"] = "direct";
  direct["tag"] = "direct";
  outbounds.push_back(std::move(direct));
  return outbounds;
}

// Sniffing, DNS and private addresses first, then the exits' own addresses kept off the tunnel,
// then one rule per game with processes.
Json routeRules(const ExitMap& exits, const std::string& mainTag, bool singleExit) {
  Json rules = Json::array();
  // The protocol condition of the next rule can match only what sniffing has already recognised,
  // so this action has to come first.
  Json sniff = Json::object();
  sniff["action"] = "sniff";
  rules.push_back(std::move(sniff));
  Json dns = Json::object();
  dns["protocol"] = "dns";
  dns["action"] = "hijack-dns";
  rules.push_back(std::move(dns));
  rules.push_back(rule("ip_is_private", true, "direct"));
  // The exits' own addresses must stay off the tunnel, or the tunnel would carry itself.
  Json domains = Json::array();
  Json cidrs = Json::array();
  for (const auto& e : exits) {
    const QString& host = e.second->host;
    // A literal address is matched alone, as /32 or /128; whatever is neither form is taken for a
    // host name.
    if (isDottedIPv4(host)) cidrs.push_back(utf8(host) + "/32");
    else if (host.contains(u':')) cidrs.push_back(utf8(host) + "/128");
    else domains.push_back(utf8(host));
  }
  if (!domains.empty()) rules.push_back(rule("domain", std::move(domains), "direct"));
  if (!cidrs.empty()) rules.push_back(rule("ip_cidr", std::move(cidrs), "direct"));
  for (const Game& game : games()) {
    if (game.processes.isEmpty()) continue;
    // With exits "de" (main) and "nl", a game of region "nl" uses exit-nl and one of an unserved
    // region uses exit-de; singleExit sends both to exit-de.
    const bool ownExit = !singleExit && serves(exits, game.region);
    rules.push_back(rule("process_name", strings(game.processes), ownExit ? exitTag(game.region) : mainTag));
  }
  return rules;
}

Json tunInbound() {
  Json tun = Json::object();
  tun["type"] = "tun";
  tun["tag"] = "tun-in";
  tun["address"] = Json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"});
  tun["mtu"] = 1400;
  tun["auto_route"] = true;
  tun["strict_route"] = true;
  tun["stack"] = "mixed";
  return tun;
}

// The relay entries of the exits that carry anti-lag data.
Json relayEntries(const ExitMap& exits) {
  Json relays = Json::array();
  for (const auto& [r, server] : exits) {
    if (!server->relayKey || server->relayPaths.isEmpty()) continue;
    Json entry = Json::object();
    // Must equal the outbound's tag: WindowsVpn finds the outbound to point at the relay client's
    // local port by it.
    entry["tag"] = exitTag(r);
    entry["key"] = utf8(*server->relayKey);
    entry["paths"] = strings(server->relayPaths);
    relays.push_back(std::move(entry));
  }
  return relays;
}

Json logSection() {
  Json log = Json::object();
  log["level"] = "error";
  log["timestamp"] = false;
  return log;
}

// Names resolve through the main exit; the engine's own lookups use the system's resolver.
Json dnsSection(const std::string& mainTag) {
  Json remote = Json::object();
  remote["type"] = "https";
  remote["tag"] = "dns-remote";
  // Given as an address, so reaching this resolver needs no lookup of its own.
  remote["server"] = "1.1.1.1";
  remote["detour"] = mainTag;
  Json local = Json::object();
  local["type"] = "local";
  local["tag"] = "dns-local";
  Json dns = Json::object();
  dns["servers"] = Json::array({std::move(remote), std::move(local)});
  dns["final"] = "dns-remote";
  dns["strategy"] = "prefer_ipv4";
  return dns;
}

Json routeSection(Json rules, const std::string& finalTag) {
  Json route = Json::object();
  route["rules"] = std::move(rules);
  route["final"] = finalTag;
  // Binds the engine's own connections to the real network interface, so that auto_route does not
  // lead them back into the tunnel.
  route["auto_detect_interface"] = true;
  // An exit's host name cannot be resolved through dns-remote, which is itself reached through an
  // exit.
  route["default_domain_resolver"] = "dns-local";
  return route;
}

}  // namespace

QString SingboxConfig::build(const QString& region, const QList<ServerNode>& servers, const Options& options) {
  if (servers.isEmpty()) throw std::invalid_argument("no servers");

  const ExitMap exits = chooseExits(servers, options.serverId);
  // front() is valid because a non-empty server list yields at least one exit.
  const QString mainRegion = serves(exits, region) ? region : exits.front().first;
  const std::string mainTag = exitTag(mainRegion);

  Json doc = Json::object();
  doc["log"] = logSection();
  doc["dns"] = dnsSection(mainTag);
  doc["inbounds"] = Json::array({tunInbound()});
  doc["outbounds"] = outboundsOf(exits);
  doc["route"] = routeSection(routeRules(exits, mainTag, options.singleExit),
                              options.gamesOnly ? std::string("direct") : mainTag);
  if (options.multipath) {
    Json relays = relayEntries(exits);
    // Without usable relay data the key is left out, and the document is the same as with
    // multipath off.
    if (!relays.empty()) doc["velmor_multipath"] = std::move(relays);
  }
  return QString::fromStdString(doc.dump());
}

}  // namespace velmor

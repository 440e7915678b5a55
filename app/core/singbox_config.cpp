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

}  // namespace

QString SingboxConfig::build(const QString& region, const QList<ServerNode>& servers, const Options& options) {
  if (servers.isEmpty()) throw std::invalid_argument("no servers");

  const ExitMap exits = chooseExits(servers, options.serverId);
  auto hasRegion = [&exits](const QString& r) {
    for (const auto& e : exits) {
      if (e.first == r) return true;
    }
    return false;
  };
  const QString mainRegion = hasRegion(region) ? region : exits.front().first;
  const std::string mainTag = "exit-" + utf8(mainRegion);

  Json outbounds = Json::array();
  for (const auto& [r, server] : exits) {
    Json outbound = server->outbound;
    outbound["tag"] = "exit-" + utf8(r);  // replaces an existing tag in place, else appends it
    outbounds.push_back(std::move(outbound));
  }
  Json direct = Json::object();
  direct["type"] = "direct";
  direct["tag"] = "direct";
  outbounds.push_back(std::move(direct));

  Json rules = Json::array();
  {
    Json sniff = Json::object();
    sniff["action"] = "sniff";
    rules.push_back(std::move(sniff));
    Json dns = Json::object();
    dns["protocol"] = "dns";
    dns["action"] = "hijack-dns";
    rules.push_back(std::move(dns));
    rules.push_back(rule("ip_is_private", true, "direct"));
  }
  // The exits' own addresses must stay off the tunnel, or the tunnel would carry itself.
  Json domains = Json::array();
  Json cidrs = Json::array();
  for (const auto& e : exits) {
    const QString& host = e.second->host;
    if (isDottedIPv4(host)) cidrs.push_back(utf8(host) + "/32");
    else if (host.contains(u':')) cidrs.push_back(utf8(host) + "/128");
    else domains.push_back(utf8(host));
  }
  if (!domains.empty()) rules.push_back(rule("domain", std::move(domains), "direct"));
  if (!cidrs.empty()) rules.push_back(rule("ip_cidr", std::move(cidrs), "direct"));
  for (const Game& game : games()) {
    if (game.processes.isEmpty()) continue;
    std::string tag = mainTag;
    if (!options.singleExit && hasRegion(game.region)) tag = "exit-" + utf8(game.region);
    rules.push_back(rule("process_name", strings(game.processes), tag));
  }

  Json tun = Json::object();
  tun["type"] = "tun";
  tun["tag"] = "tun-in";
  tun["address"] = Json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"});
  tun["mtu"] = 1400;
  tun["auto_route"] = true;
  tun["strict_route"] = true;
  tun["stack"] = "mixed";

  Json relays = Json::array();
  if (options.multipath) {
    for (const auto& [r, server] : exits) {
      if (!server->relayKey || server->relayPaths.isEmpty()) continue;
      Json entry = Json::object();
      entry["tag"] = "exit-" + utf8(r);
      entry["key"] = utf8(*server->relayKey);
      entry["paths"] = strings(server->relayPaths);
      relays.push_back(std::move(entry));
    }
  }

  Json doc = Json::object();
  {
    Json log = Json::object();
    log["level"] = "error";
    log["timestamp"] = false;
    doc["log"] = std::move(log);
  }
  {
    Json remote = Json::object();
    remote["type"] = "https";
    remote["tag"] = "dns-remote";
    remote["server"] = "1.1.1.1";
    remote["detour"] = mainTag;
    Json local = Json::object();
    local["type"] = "local";
    local["tag"] = "dns-local";
    Json dns = Json::object();
    dns["servers"] = Json::array({std::move(remote), std::move(local)});
    dns["final"] = "dns-remote";
    dns["strategy"] = "prefer_ipv4";
    doc["dns"] = std::move(dns);
  }
  doc["inbounds"] = Json::array({std::move(tun)});
  doc["outbounds"] = std::move(outbounds);
  {
    Json route = Json::object();
    route["rules"] = std::move(rules);
    route["final"] = options.gamesOnly ? std::string("direct") : mainTag;
    route["auto_detect_interface"] = true;
    route["default_domain_resolver"] = "dns-local";
    doc["route"] = std::move(route);
  }
  if (!relays.empty()) doc["velmor_multipath"] = std::move(relays);

  return QString::fromStdString(doc.dump());
}

}  // namespace velmor

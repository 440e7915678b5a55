/*
 * Feeds server lists to the configuration builder and checks the text it returns, in two ways.
 * Whole documents are compared character by character with stored fixtures; the narrower tests
 * parse the text back to JSON and look at single keys. The small helpers make servers from JSON
 * and pull tags, rules and process outbounds from the parsed result. They rely on the JSON type
 * keeping keys in written order, since rules are found by their first key and some expectations
 * are exact dumps.
 */
#include "core/singbox_config.h"

#include "core/models.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using velmor::Json;
using velmor::Profile;
using velmor::ServerNode;
using velmor::SingboxConfig;

namespace {

// Reads in binary so that line ends reach the comparison unchanged. A file that cannot be opened
// records a failure and yields empty text, because a function that returns a value cannot use
// ASSERT.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VELMOR_CORE_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QList<ServerNode> serversOf(const std::string& profile) {
  return Profile::fromJson(Json::parse(fixture("profiles/" + profile))).servers;
}

// The arguments are pasted into JSON text without escaping, so they must hold no quotes or
// backslashes. `extra` lands just before the closing brace and therefore has to begin with a
// comma.
ServerNode node(const std::string& id, const std::string& region, const std::string& host,
                const std::string& extra = "") {
  return ServerNode::fromJson(Json::parse(R"({"id":")" + id + R"(","region":")" + region + R"(","host":")" + host +
                                          R"(","port":443,"outbound":{"type":"vless","server":")" + host + R"("})" +
                                          extra + "}"));
}

Json build(const QString& region, const QList<ServerNode>& servers, const SingboxConfig::Options& options = {}) {
  return Json::parse(SingboxConfig::build(region, servers, options).toStdString());
}

std::vector<std::string> outboundTags(const Json& doc) {
  std::vector<std::string> tags;
  // Indexing a const JSON object needs the key to exist, so this relies on a tag in every
  // outbound.
  for (const Json& o : doc["outbounds"]) tags.push_back(o["tag"]);
  return tags;
}

// The route rule whose first key is `key`, or null.
Json ruleWith(const Json& doc, const std::string& key) {
  for (const Json& r : doc["route"]["rules"]) {
    // A rule that holds the key further down is passed over; only its first key counts.
    if (r.begin().key() == key) return r;
  }
  // Converts to JSON null. Indexing that temporary by key gives null again, so a missing rule
  // shows up as a failed comparison instead of a crash.
  return nullptr;
}

std::vector<std::string> processOutbounds(const Json& doc) {
  std::vector<std::string> out;
  for (const Json& r : doc["route"]["rules"]) {
    // Unlike ruleWith, this finds the key at any place in the rule and keeps the order of the
    // rules.
    if (r.contains("process_name")) out.push_back(r["outbound"]);
  }
  return out;
}

}  // namespace

TEST(SingboxConfig, WholeDocuments) {
  struct Case {
    std::string profile;
    QString region;
    const char* flags;     // s: single exit, g: games only, m: multipath
    const char* serverId;  // null for none
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"regions.json", "turkey", "", nullptr, "regions_turkey.json"},
      {"regions.json", "turkey", "g", nullptr, "regions_games_only.json"},
      {"regions.json", "mideast", "m", nullptr, "regions_mideast_multipath.json"},
      {"pinned.json", "turkey", "", "me-2", "pinned_me2.json"},
      {"ipv4.json", "germany", "", nullptr, "ipv4_germany.json"},
      {"ipv4.json", "turkey", "m", nullptr, "ipv4_multipath_no_relay.json"},
      {"names.json", "turkey", "s", nullptr, "names_single_exit.json"},
  };
  for (const auto& c : cases) {
    const std::string flags = c.flags;
    SingboxConfig::Options options;
    options.singleExit = flags.find('s') != std::string::npos;
    options.gamesOnly = flags.find('g') != std::string::npos;
    options.multipath = flags.find('m') != std::string::npos;
    // Null has to leave the option unset: QString(nullptr) would be a null string inside an
    // engaged optional, which is a different request.
    if (c.serverId) options.serverId = QString(c.serverId);
    // Compares text, not parsed JSON, so key order, spacing and the spelling of numbers count too.
    EXPECT_EQ(SingboxConfig::build(c.region, serversOf(c.profile), options).toStdString(),
              fixture("config/" + c.expected))
        << c.expected;
  }
}

TEST(SingboxConfig, NoServersIsAnArgumentError) {
  // Caught by hand because the message is checked as well as the type.
  try {
    SingboxConfig::build("turkey", {});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "no servers");
  }
}

TEST(SingboxConfig, ExitChoice) {
  // Turkey has three servers and the id "x" occurs in two regions, so choosing by position, by id
  // and by shared id each give a different host.
  const QList<ServerNode> servers = {node("tr-1", "turkey", "tr1.example"), node("me-1", "mideast", "me1.example"),
                                     node("tr-2", "turkey", "tr2.example"), node("x", "germany", "de1.example"),
                                     node("x", "turkey", "tr3.example")};
  struct Case {
    const char* what;
    std::optional<QString> serverId;
    std::vector<std::string> tags;
    std::vector<std::string> hosts;  // of the exits, in map order
  };
  // For "x", germany and turkey lead in list order with their "x" servers, de1 and tr3; mideast
  // follows with its first server. For "tr-2" the tags stay as they were and only turkey's host
  // changes.
  const std::vector<Case> cases = {
      {"first server of each region", std::nullopt, {"exit-turkey", "exit-mideast", "exit-germany", "direct"},
       {"tr1.example", "me1.example", "de1.example"}},
      {"an id nobody has changes nothing", "nobody", {"exit-turkey", "exit-mideast", "exit-germany", "direct"},
       {"tr1.example", "me1.example", "de1.example"}},
      {"the requested server's region comes first", "tr-2", {"exit-turkey", "exit-mideast", "exit-germany", "direct"},
       {"tr2.example", "me1.example", "de1.example"}},
      {"a shared id enters each of its regions", "x", {"exit-germany", "exit-turkey", "exit-mideast", "direct"},
       {"de1.example", "tr3.example", "me1.example"}},
  };
  for (const auto& c : cases) {
    Json doc = build("turkey", servers, {.serverId = c.serverId});
    EXPECT_EQ(outboundTags(doc), c.tags) << c.what;
    std::vector<std::string> hosts;
    for (const Json& o : doc["outbounds"]) {
      // The "direct" outbound names no server, which leaves just the exits.
      if (o.contains("server")) hosts.push_back(o["server"]);
    }
    EXPECT_EQ(hosts, c.hosts) << c.what;
    EXPECT_EQ(ruleWith(doc, "domain")["domain"], Json(c.hosts)) << c.what;
  }
}

TEST(SingboxConfig, MainExitFallsBackToTheFirstRegionServed) {
  Json doc = build("germany", {node("me-1", "mideast", "me1.example"), node("tr-1", "turkey", "tr1.example")});
  // Germany has no server here, so mideast wins as the first in the list. DNS and the final route
  // must agree on it.
  EXPECT_EQ(doc["dns"]["servers"][0]["detour"], "exit-mideast");
  EXPECT_EQ(doc["route"]["final"], "exit-mideast");
}

TEST(SingboxConfig, GameRulesUseTheMainExitWhenTheirRegionHasNone) {
  Json doc = build("turkey", {node("tr-1", "turkey", "tr1.example")});
  EXPECT_EQ(processOutbounds(doc), (std::vector<std::string>{"exit-turkey", "exit-turkey", "exit-turkey"}));
  doc = build("turkey", {node("tr-1", "turkey", "tr1.example"), node("me-1", "mideast", "me1.example")});
  // With mideast served, the first and third process rules move there, while the second stays on
  // turkey.
  EXPECT_EQ(processOutbounds(doc), (std::vector<std::string>{"exit-mideast", "exit-turkey", "exit-mideast"}));
}

TEST(SingboxConfig, ExitHostsStayOffTheTunnel) {
  struct Case {
    std::string host;
    const char* rule;   // the rule that lists it
    std::string entry;  // as listed there
  };
  // Four dotted groups of one to three digits count as an address and get /32, the IPv6 forms get
  // /128. Too few, too many, empty or overlong groups make the host a domain.
  const std::vector<Case> cases = {
      {"203.0.113.10", "ip_cidr", "203.0.113.10/32"},
      {"999.1.1.1", "ip_cidr", "999.1.1.1/32"},  // the groups' values are not checked
      {"2001:db8::5", "ip_cidr", "2001:db8::5/128"},
      {"::1", "ip_cidr", "::1/128"},
      {"1.2.3", "domain", "1.2.3"},
      {"1.2.3.4.5", "domain", "1.2.3.4.5"},
      {"1.2.3.4444", "domain", "1.2.3.4444"},
      {"1..2.3", "domain", "1..2.3"},
      {"a1.2.3.4", "domain", "a1.2.3.4"},
      {"exit.example.net", "domain", "exit.example.net"},
  };
  for (const auto& c : cases) {
    Json doc = build("turkey", {node("s", "turkey", c.host)});
    const char* other = std::string(c.rule) == "domain" ? "ip_cidr" : "domain";
    EXPECT_EQ(ruleWith(doc, c.rule)[c.rule], Json::array({c.entry})) << c.host;
    // The rule for the other kind must be absent, not present with an empty list.
    EXPECT_TRUE(ruleWith(doc, other).is_null()) << c.host;
  }
  // Duplicates are listed as often as they occur.
  Json doc = build("turkey", {node("a", "turkey", "1.1.1.1"), node("b", "mideast", "1.1.1.1")});
  EXPECT_EQ(ruleWith(doc, "ip_cidr")["ip_cidr"], Json::array({"1.1.1.1/32", "1.1.1.1/32"}));
}

TEST(SingboxConfig, RelayEntriesOnlyForChosenExitsWithRelayData) {
  const std::string relay = R"(,"multipath":{"key":"8+LDCkblgNlI3qk16aFRxA==","paths":["r.example:9443"]})";
  const QList<ServerNode> servers = {node("tr-1", "turkey", "tr1.example"),
                                     node("tr-2", "turkey", "tr2.example", relay),
                                     node("me-1", "mideast", "me1.example", relay)};
  // Turkey's chosen server is tr-1, which has no relay data, so tr-2's data must not stand in for
  // it.
  Json doc = build("turkey", servers, {.multipath = true});
  ASSERT_TRUE(doc.contains("velmor_multipath"));
  EXPECT_EQ(doc["velmor_multipath"].dump(),
            R"([{"tag":"exit-mideast","key":"8+LDCkblgNlI3qk16aFRxA==","paths":["r.example:9443"]}])");
  EXPECT_FALSE(build("turkey", servers).contains("velmor_multipath"));

  // Asking for tr-2 makes it turkey's exit, so now both exits have an entry, turkey first.
  doc = build("turkey", servers, {.multipath = true, .serverId = "tr-2"});
  EXPECT_EQ(doc["velmor_multipath"].size(), 2u);
  EXPECT_EQ(doc["velmor_multipath"][0]["tag"], "exit-turkey");
}

TEST(SingboxConfig, OutboundTagIsReplacedInPlaceOrAppended) {
  ServerNode tagged = ServerNode::fromJson(Json::parse(
      R"({"id":"a","host":"h.example","port":443,"outbound":{"type":"x","tag":"old","up":1.0,"n":1}})"));
  // The number is the largest unsigned 64-bit value; a detour through double would change its
  // digits. Likewise 1.0 above must not become 1.
  ServerNode untagged = ServerNode::fromJson(Json::parse(
      R"({"id":"b","region":"mideast","host":"h2.example","port":443,"outbound":{"type":"y","n":18446744073709551615}})"));
  Json doc = build("turkey", {tagged, untagged});
  EXPECT_EQ(doc["outbounds"][0].dump(), R"({"type":"x","tag":"exit-turkey","up":1.0,"n":1})");
  EXPECT_EQ(doc["outbounds"][1].dump(), R"({"type":"y","n":18446744073709551615,"tag":"exit-mideast"})");
}

/*
 * Checks how profile JSON becomes Profile and ServerNode objects, how these are written back, and
 * the values worked out from them. Most cases start from server(), a valid node changed by a
 * patch; profileWith() wraps such nodes in a profile, and outcome() turns the result or the
 * exception into text that a table can hold. Reading is strict about required members and lenient
 * about the probe port, latencies and relay data, which fall back or are left out. The last test
 * covers the length check of subscription codes.
 */
#include "core/models.h"
#include "core/subscription_code.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using velmor::FormatError;
using velmor::Json;
using velmor::Profile;
using velmor::RttList;
using velmor::ServerNode;
using velmor::TypeError;

namespace {

// A valid server changed by a JSON merge patch (a null member in the patch removes that member).
Json server(const std::string& patch = "{}") {
  Json s = Json::parse(R"({"id":"s1","host":"s1.example.net","port":443,"outbound":{"type":"vless"}})");
  // The patch merges into nested objects as well: members given for "outbound" join the "type"
  // already there, while a list or a number replaces the whole value.
  s.merge_patch(Json::parse(patch));
  return s;
}

Json profileWith(std::vector<Json> servers) {
  Json p = Json::object();
  p["servers"] = Json(std::move(servers));
  return p;
}

// "ok", "format: <message>" or "type: <message>".
std::string outcome(const Json& json) {
  // Only the two expected exception types become text; another one leaves the function and fails
  // the test.
  try {
    Profile::fromJson(json);
    return "ok";
  } catch (const FormatError& e) {
    return std::string("format: ") + e.what();
  } catch (const TypeError& e) {
    return std::string("type: ") + e.what();
  }
}

std::string fixture(const std::string& name) {
  // Opened as binary so the bytes arrive unchanged. A missing file gives an empty text, which then
  // fails to parse.
  std::ifstream in(std::string(VELMOR_CORE_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(ProfileFromJson, FailsWithTheReasonTheFormatDefines) {
  struct Case {
    const char* what;
    Json json;
    std::string expected;  // exact for format errors; for type errors the prefix and the key
  };
  // The rows also fix the order of the checks. The servers list comes first, before even a wrong
  // name. Within a server, missing or mistyped required members come before the port's range, and
  // that before the optional members; so port 0 with no host is a bad server, and port 0 with a
  // numeric name is a bad port. The port 18446744073709551615 is 2^64-1, which would turn into -1
  // if read as a signed 64-bit number; it must still be reported as out of range.
  const std::vector<Case> cases = {
      {"no servers member", Json::parse("{}"), "format: no servers"},
      {"servers null", Json::parse(R"({"servers":null})"), "format: no servers"},
      {"servers an object", Json::parse(R"({"servers":{}})"), "format: no servers"},
      {"servers a text", Json::parse(R"({"servers":"[]"})"), "format: no servers"},
      {"not an object at all", Json::parse("[1,2]"), "format: no servers"},
      {"servers checked first", Json::parse(R"({"name":5})"), "format: no servers"},
      {"name a number", Json::parse(R"({"name":5,"servers":[]})"), "type: \"name\""},
      {"days_left a text", Json::parse(R"({"days_left":"3","servers":[]})"), "type: \"days_left\""},
      {"total_days a truth value", Json::parse(R"({"total_days":true,"servers":[]})"), "type: \"total_days\""},
      {"gb_left a text", Json::parse(R"({"gb_left":"1.5","servers":[]})"), "type: \"gb_left\""},
      {"port with a fraction", profileWith({server(R"({"port":443.0})")}), "format: bad server"},
      {"port as text", profileWith({server(R"({"port":"443"})")}), "format: bad server"},
      {"port missing", profileWith({server(R"({"port":null})")}), "format: bad server"},
      {"id a number", profileWith({server(R"({"id":7})")}), "format: bad server"},
      {"host missing", profileWith({server(R"({"host":null})")}), "format: bad server"},
      {"outbound an array", profileWith({server(R"({"outbound":[1]})")}), "format: bad server"},
      {"port 0", profileWith({server(R"({"port":0})")}), "format: bad port"},
      {"port 65536", profileWith({server(R"({"port":65536})")}), "format: bad port"},
      {"port negative", profileWith({server(R"({"port":-443})")}), "format: bad port"},
      {"port beyond 64 bits signed", profileWith({server(R"({"port":18446744073709551615})")}), "format: bad port"},
      {"bad server before bad port", profileWith({server(R"({"port":0,"host":null})")}), "format: bad server"},
      {"bad port before a bad name", profileWith({server(R"({"port":0,"name":1})")}), "format: bad port"},
      {"server name a number", profileWith({server(R"({"name":1})")}), "type: \"name\""},
      {"server region a list", profileWith({server(R"({"region":["turkey"]})")}), "type: \"region\""},
      {"first failing server wins",
       profileWith({server(), server(R"({"port":70000})"), server(R"({"id":null})")}), "format: bad port"},
  };
  for (const auto& c : cases) {
    std::string got = outcome(c.json);
    // rfind with position 0 asks whether the text starts with the prefix.
    if (c.expected.rfind("format: ", 0) == 0) {
      EXPECT_EQ(got, c.expected) << c.what;
    } else {
      EXPECT_EQ(got.rfind("type: ", 0), 0u) << c.what << ": " << got;
      // substr(6) cuts off "type: ", leaving the quoted key. Only the key has to appear in the
      // message; the rest of its wording is free.
      EXPECT_NE(got.find(c.expected.substr(6)), std::string::npos) << c.what << ": " << got;
    }
  }
}

TEST(ProfileFromJson, OptionalMembersTakeTheirDefaults) {
  // An empty servers list is a valid profile here. A missing gb_left stays without a value, which
  // is not the same as 0: expired() treats 0 as used up.
  Profile p = Profile::fromJson(Json::parse(R"({"servers":[]})"));
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.daysLeft, 0);
  EXPECT_EQ(p.totalDays, 30);
  EXPECT_FALSE(p.gbLeft.has_value());
  EXPECT_TRUE(p.servers.isEmpty());

  // An explicit null counts as a missing member, so the result equals a fresh Profile, with 30
  // total days.
  p = Profile::fromJson(Json::parse(R"({"name":null,"days_left":null,"total_days":null,"gb_left":null,"servers":[]})"));
  EXPECT_EQ(p, Profile{});

  // Days are cut toward zero, 12.7 to 12 and -3.9 to -3 rather than -4, while gb_left keeps its
  // fraction.
  p = Profile::fromJson(Json::parse(R"({"name":"Pro","days_left":12.7,"total_days":-3.9,"gb_left":48.5,"servers":[]})"));
  EXPECT_EQ(p.name, "Pro");
  EXPECT_EQ(p.daysLeft, 12);
  EXPECT_EQ(p.totalDays, -3);
  EXPECT_EQ(p.gbLeft, 48.5);

  // Beyond the integer range the value is clamped instead of wrapping.
  p = Profile::fromJson(Json::parse(R"({"days_left":1e30,"total_days":-1e30,"servers":[]})"));
  // Converting 1e30 straight to int is undefined in C++, so the limit has to be applied before the
  // conversion.
  EXPECT_EQ(p.daysLeft, std::numeric_limits<int>::max());
  EXPECT_EQ(p.totalDays, std::numeric_limits<int>::min());
}

TEST(ProfileFromJson, SkipsServerElementsThatAreNotObjects) {
  // Elements of another type are passed over without an error, unlike an object with bad members,
  // which fails the whole profile.
  Profile p = Profile::fromJson(profileWith({Json(3), Json("s0"), Json(nullptr), Json::array(), server()}));
  ASSERT_EQ(p.servers.size(), 1);
  EXPECT_EQ(p.servers[0].id, "s1");
}

TEST(ServerNodeFromJson, DefaultsNameRegionAndProbePort) {
  // The name falls back to the id and the probe port to the port.
  ServerNode s = ServerNode::fromJson(server());
  EXPECT_EQ(s.name, "s1");
  EXPECT_EQ(s.region, "turkey");
  EXPECT_EQ(s.host, "s1.example.net");
  EXPECT_EQ(s.port, 443);
  EXPECT_EQ(s.probePort, 443);
  EXPECT_TRUE(s.rtt.isEmpty());
  EXPECT_FALSE(s.hasRelay());
  EXPECT_EQ(ServerNode::fromJson(server(R"({"name":null,"region":null})")).name, "s1");

  struct Case {
    const char* probe;
    int expected;
  };
  // The values are pasted into the JSON as they stand, hence the quotes inside the third one. An
  // unusable probe_port falls back to port 443 and raises no error, whereas the same values in
  // "port" would. 65535 is the highest accepted; 8443.0 is refused for not being an integer.
  for (const Case& c : {Case{"8443", 8443}, Case{"0", 443}, Case{"\"8443\"", 443}, Case{"8443.0", 443},
                        Case{"65536", 443}, Case{"-1", 443}, Case{"null", 443}, Case{"65535", 65535}}) {
    ServerNode n = ServerNode::fromJson(server(std::string(R"({"probe_port":)") + c.probe + "}"));
    EXPECT_EQ(n.probePort, c.expected) << "probe_port " << c.probe;
  }
}

TEST(ServerNodeFromJson, KeepsOutboundExactlyAsGiven) {
  // The text must begin with "type": the patch replaces the value of the member already there and
  // adds the others behind it, so another order would not come out as written. 50.0 must not
  // shrink to 50, nor "z" and "a" be sorted.
  const char* outbound = R"({"type":"hysteria2","tag":"t","server_port":443,"up_mbps":50.0,"obfs":{"z":1,"a":2}})";
  ServerNode s = ServerNode::fromJson(server(std::string(R"({"outbound":)") + outbound + "}"));
  EXPECT_EQ(s.outbound.dump(), outbound);
}

TEST(ServerNodeFromJson, KeepsOnlyUsableLatencies) {
  // Latencies are rounded first and then held against the limit of 2000: 45.5 becomes 46, 1999.4
  // becomes 1999 and stays, but 1999.5 becomes 2000 and is dropped like DE. Zero is usable;
  // negative numbers and texts are not.
  ServerNode s = ServerNode::fromJson(
      server(R"({"rtt":{"TR":45.5,"DE":2000,"AE":-1,"SA":"12","NL":0,"FI":1999.4,"RU":1999.5,"QA":null,"FR":12}})"));
  const RttList expected{{"TR", 46}, {"NL", 0}, {"FI", 1999}, {"FR", 12}};
  EXPECT_EQ(s.rtt, expected);
  EXPECT_EQ(s.rttTo("FI"), 1999);
  // A dropped latency reads as no value at all.
  EXPECT_EQ(s.rttTo("DE"), std::nullopt);

  // The document's order, not the keys' (the route finder offers unknown locations in it), and
  // the same order written back.
  const ServerNode unsorted = ServerNode::fromJson(server(R"({"rtt":{"ZZ":5,"AM":7,"MM":9}})"));
  const RttList inOrder{{"ZZ", 5}, {"AM", 7}, {"MM", 9}};
  EXPECT_EQ(unsorted.rtt, inOrder);
  EXPECT_EQ(unsorted.toJson()["rtt"].dump(), R"({"ZZ":5,"AM":7,"MM":9})");
  EXPECT_EQ(ServerNode::fromJson(unsorted.toJson()).rtt, inOrder);
  // A list in place of the object gives no latencies and no error.
  EXPECT_TRUE(ServerNode::fromJson(server(R"({"rtt":[1,2]})")).rtt.isEmpty());
}

TEST(ServerNodeFromJson, RelayDataNeedsAKeyOfSixteenBytesAndAValidPath) {
  // Base64 turns four characters into three bytes, less one for each "=": 44 characters with one
  // "=" give 32 bytes, 24 with two give 16, and 20 with none give 15, one short of the minimum.
  const std::string key32 = "I+BGJBMjdlmvtLfxEigIgp7Tf4x/r2u+XzU76+x+XaU=";
  const std::string key16 = "8+LDCkblgNlI3qk16aFRxA==";
  const std::string key15 = "5tEGMfflzptax0VXzmbL";
  // 249 letters and ".net" make 253 characters; the row below puts an "x" in front to reach 254.
  const std::string host253 = std::string(249, 'a') + ".net";
  struct Case {
    const char* what;
    std::string multipath;
    QStringList paths;  // empty: no relay data expected
  };
  // A path is a host name, a colon and one to five digits. So "h:99999" passes although no such
  // port exists, while six digits, a sign, a blank, an underscore or a bracketed IPv6 address do
  // not. "h:443\n" holds a real newline once the JSON is parsed; a pattern that lets "$" match
  // before a final newline would wrongly take it. Unusable entries are skipped one by one, and at
  // most three good ones are kept.
  const std::vector<Case> cases = {
      {"five paths keep the first three",
       R"({"key":")" + key32 + R"(","paths":["a:1","b:2","c:3","d:4","e:5"]})", {"a:1", "b:2", "c:3"}},
      {"unusable paths are skipped, a port above 65535 is not checked",
       R"({"key":")" + key32 +
           R"(","paths":["[2001:db8::1]:9443","a_b.example:9443",7,"h:99999","h: 1","h:443\n"," h:1","h:","h:123456",":1","h:+1"]})",
       {"h:99999"}},
      {"a host of 253 characters is enough, 254 too many",
       R"({"key":")" + key32 + R"(","paths":[")" + host253 + R"(:1","x)" + host253 + R"(:1"]})",
       {QString::fromStdString(host253) + ":1"}},
      {"sixteen bytes suffice", R"({"key":")" + key16 + R"(","paths":["r.example:9443"]})", {"r.example:9443"}},
      {"fifteen bytes do not", R"({"key":")" + key15 + R"(","paths":["r.example:9443"]})", {}},
      {"padding is required", R"({"key":"8+LDCkblgNlI3qk16aFRxA","paths":["r.example:9443"]})", {}},
      {"characters outside the alphabet", R"({"key":"8-LDCkblgNlI3qk16aFRxA==","paths":["r.example:9443"]})", {}},
      {"padding only at the end", R"({"key":"8+LD=kblgNlI3qk16aFRxA==","paths":["r.example:9443"]})", {}},
      {"a valid key without a valid path", R"({"key":")" + key32 + R"(","paths":["x_y:1"]})", {}},
      {"no paths", R"({"key":")" + key32 + R"(","paths":[]})", {}},
      {"paths not a list", R"({"key":")" + key32 + R"(","paths":"a:1"})", {}},
      {"key not a text", R"({"key":12,"paths":["a:1"]})", {}},
      {"multipath not an object", R"(["a:1"])", {}},
  };
  for (const auto& c : cases) {
    ServerNode s = ServerNode::fromJson(server(R"({"multipath":)" + c.multipath + "}"));
    EXPECT_EQ(s.relayPaths, c.paths) << c.what;
    // Key and paths come together or not at all: a good key without a usable path is dropped, and
    // so are good paths without a good key.
    EXPECT_EQ(s.relayKey.has_value(), !c.paths.isEmpty()) << c.what;
  }
  ServerNode s = ServerNode::fromJson(server(R"({"multipath":{"key":")" + key16 + R"(","paths":["a:1"]}})"));
  // The key is kept as its Base64 text, not as decoded bytes.
  EXPECT_EQ(s.relayKey, QString::fromStdString(key16));
}

TEST(ProfileToJson, WritesEveryMemberInItsOrder) {
  // The input has its members shuffled and some left out, to show that the output order does not
  // depend on it. Defaults are written out, such as total_days 30 and the first server's name,
  // region and probe_port. The whole number 7 returns as 7.0 because gb_left is a double, and the
  // latency 45.5 returns rounded. An empty rtt is still written, but multipath only for the server
  // that has relay data.
  Profile p = Profile::fromJson(Json::parse(
      R"({"servers":[{"outbound":{"type":"vless","server_port":443},"port":443,"host":"h","id":"s1","rtt":{"TR":45.5}},
                     {"id":"s2","name":"Two","region":"mideast","host":"1.2.3.4","port":8443,"outbound":{},"probe_port":80,
                      "multipath":{"paths":["1.2.3.4:9443"],"key":"8+LDCkblgNlI3qk16aFRxA=="}}],
          "gb_left":7,"name":"Pro","days_left":3})"));
  EXPECT_EQ(p.toJson().dump(),
            R"({"name":"Pro","days_left":3,"total_days":30,"gb_left":7.0,"servers":[)"
            R"({"id":"s1","name":"s1","region":"turkey","host":"h","port":443,"outbound":{"type":"vless","server_port":443},"probe_port":443,"rtt":{"TR":46}},)"
            R"({"id":"s2","name":"Two","region":"mideast","host":"1.2.3.4","port":8443,"outbound":{},"probe_port":80,"rtt":{},)"
            R"("multipath":{"key":"8+LDCkblgNlI3qk16aFRxA==","paths":["1.2.3.4:9443"]}}]})");
  EXPECT_EQ(Profile{}.toJson().dump(), R"({"name":"","days_left":0,"total_days":30,"gb_left":null,"servers":[]})");
}

TEST(ProfileToJson, ReadingBackGivesAnEqualProfile) {
  for (const char* name : {"regions.json", "pinned.json", "ipv4.json", "names.json", "empty_servers.json"}) {
    Profile p = Profile::fromJson(Json::parse(fixture(std::string("profiles/") + name)));
    Json written = p.toJson();
    Profile back = Profile::fromJson(Json::parse(written.dump()));
    EXPECT_EQ(back, p) << name;
    // Comparing the text as well catches a difference in order or number format that equal objects
    // need not show.
    EXPECT_EQ(back.toJson().dump(), written.dump()) << name;
  }
}

TEST(Profile, RemainingRatio) {
  struct Case {
    int daysLeft;
    int totalDays;
    double expected;
  };
  // The ratio is held between 0 and 1: 45 of 30 days would be 1.5 and gives 1, and -3 gives 0. A
  // total of zero or less gives 0 instead of a division.
  for (const Case& c : {Case{45, 30, 1}, Case{-3, 30, 0}, Case{10, 0, 0}, Case{10, -5, 0}, Case{15, 30, 0.5},
                        Case{0, 30, 0}}) {
    Profile p;
    p.daysLeft = c.daysLeft;
    p.totalDays = c.totalDays;
    EXPECT_DOUBLE_EQ(p.remainingRatio(), c.expected) << c.daysLeft << " of " << c.totalDays;
  }
}

TEST(Profile, ExpiredWithoutDaysOrWithoutData) {
  struct Case {
    int daysLeft;
    std::optional<double> gbLeft;
    bool expected;
  };
  // Either limit is enough: no days left, or a data allowance at or below zero. Without a gb_left
  // only the days count.
  for (const Case& c : {Case{5, std::nullopt, false}, Case{0, std::nullopt, true}, Case{-3, std::nullopt, true},
                        Case{5, 0.0, true}, Case{5, -1.5, true}, Case{5, 0.1, false}, Case{0, 12.3, true}}) {
    Profile p;
    p.daysLeft = c.daysLeft;
    p.gbLeft = c.gbLeft;
    // The -99 only stands for "no value" in the failure message.
    EXPECT_EQ(p.expired(), c.expected) << c.daysLeft << " days, " << c.gbLeft.value_or(-99) << " GB";
  }
}

namespace velmor {
namespace {

TEST(SubscriptionCode, LengthIsCheckedWithoutTheBlanksAround) {
  using subscriptionCode::Check;
  // Blanks are trimmed before counting: "  abc12  " has nine characters but five that count, one
  // below the minimum of six. Blanks alone are empty, not too short.
  const std::vector<std::pair<QString, Check>> cases = {
      {"", Check::empty},          {"   ", Check::empty},        {"abc12", Check::tooShort},
      {"  abc12  ", Check::tooShort}, {"abc123", Check::ok},      {" abc123 ", Check::ok},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(subscriptionCode::check(code), expected) << code.toStdString();
  }
}

}  // namespace
}  // namespace velmor

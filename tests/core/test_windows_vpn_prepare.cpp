// The configuration rewrite and the relay launch, against scripted and real relay clients.
#include "core/windows_vpn.h"

#include "tunnel_support/tunnel_harness.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <tuple>

namespace velmor::test {
namespace {

using json = nlohmann::ordered_json;

// The rule that prepare is expected to add at index 2. The program's own file name is in it
// because the controller runs inside this test executable, so the name is taken at run time.
// ordered_json compares objects as sequences, so process_name has to stay ahead of outbound here
// or the comparisons fail.
json processRule() {
  return json{{"process_name", {"velmor-mpath", "sing-box", QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString()}},
              {"outbound", "direct"}};
}

// Reads one record that a scripted relay left under its own pid, for example 4711.args. A record
// that was not written reads as an empty string, which turns into 0 when parsed as a number.
QString readSeen(const EngineDir& dir, int pid, const char* what) {
  QFile f(QStringLiteral("%1/%2.%3").arg(dir.scriptOutput()).arg(pid).arg(what));
  f.open(QIODevice::ReadOnly);
  return QString::fromUtf8(f.readAll());
}

// The scripted relays this test started, in start order.
std::vector<int> scriptedRelays(const EngineDir& dir) {
  // The start time comes first in the pair so that sorting goes by time. Pids would not do,
  // because the system may reuse low numbers. The stamps are nanoseconds since the epoch, 19
  // digits, which fit a qint64.
  std::vector<std::pair<qint64, int>> found;
  for (const QString& name : QDir(dir.scriptOutput()).entryList({"*.started"})) {
    const int pid = name.section('.', 0, 0).toInt();
    found.emplace_back(readSeen(dir, pid, "started").trimmed().toLongLong(), pid);
  }
  std::sort(found.begin(), found.end());
  std::vector<int> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

// Drives prepare without starting the engine. A test that launches relays has to call finish
// before it ends, since the harness's TearDown reports any child or temporary directory that is
// still there.
class WindowsVpnPrepare : public TunnelTest {
 protected:
  // The directory has to exist before prepare, because the key files are written into it. A
  // prepare that throws passes through here, so tests that expect a failure make the directory and
  // call prepare themselves.
  json run(WindowsVpn& vpn, const QString& config) {
    vpn.createTemporaryDirectory();
    return json::parse(await(vpn.prepare(config)).toStdString());
  }
  void finish(WindowsVpn& vpn) { await(vpn.stop(true)); }
};

// Pins the matching as well as the sentences: capitals make no difference, a rights problem wins
// over an adapter problem, and output with no known phrase, empty output included, gets the
// general sentence.
TEST(WindowsVpnFriendly, MapsEngineErrorOutputToTheUserSentence) {
  // In English, the three sentences ask the user to open the app with "Run as administrator", say
  // that the virtual network card could not be made and Windows should be restarted, and say that
  // the connection failed and should be tried again.
  const QString admin = QStringLiteral("اپ رو با «Run as administrator» باز کن.");
  const QString adapter = QStringLiteral("کارت شبکه‌ی مجازی ساخته نشد. ویندوز رو یه بار ری‌استارت کن.");
  const QString general = QStringLiteral("اتصال برقرار نشد. دوباره امتحان کن.");
  const std::vector<std::pair<QString, QString>> cases = {
      {"FATAL: create service: Access is denied.", admin},
      {"this program needs Administrator rights", admin},
      {"The requested operation requires ELEVATION.", admin},
      // Linux: no rights for the adapter; mentions tun, must still read as a rights problem.
      {"start inbound/tun[tun-in]: configure tun interface: operation not permitted", admin},
      {"configure wintun: device busy", adapter},
      {"open tunnel: no such device", adapter},
      {"decode config: unexpected end of JSON input", general},
      {"", general},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(WindowsVpn::friendly(output), expected) << output.toStdString();
}

TEST_F(WindowsVpnPrepare, WithoutRelaysOnlyThePrivateKeysGoAndTheProcessRuleComesIn) {
  EngineDir engine(true, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  const QString config = builtConfig({{"turkey", "203.0.113.10", {}, {}}, {"germany", "gw.example.net", {}, {}}}, false);
  json original = json::parse(config.toStdString());
  // Added by hand with arbitrary content, to show that the key is dropped whatever it holds.
  original["velmor_dual"] = {{"anything", 1}};
  const json out = run(vpn, QString::fromStdString(original.dump()));

  EXPECT_FALSE(out.contains("velmor_dual"));
  EXPECT_FALSE(out.contains("velmor_multipath"));
  EXPECT_EQ(out["outbounds"], original["outbounds"]);
  json rules = original["route"]["rules"];
  // Rules 0 and 1 keep their places and the old rule 2 moves to 3. Comparing the whole array also
  // shows that no other rule was touched.
  rules.insert(rules.begin() + 2, processRule());
  EXPECT_EQ(out["route"]["rules"], rules);
  EXPECT_TRUE(childPids().empty());
  finish(vpn);
}

TEST_F(WindowsVpnPrepare, RelayGetsThreePathsAnOwnerOnlyKeyAndTheOutboundPointsAtIt) {
  EngineDir engine(true, EngineDir::Relay::scripted);
  WindowsVpn vpn(engine.path(), root());
  // Five paths of both address families: the first three must reach the relay in this order, and
  // the last two must show up neither in its arguments nor in the bypass rule.
  const QStringList paths = {"127.0.0.1:9001", "127.0.0.2:9002", "[::1]:9003", "127.0.0.4:9004", "127.0.0.5:9005"};
  const QString config = builtConfig({{"turkey", "203.0.113.10", paths, "c2VjcmV0LWtleQ=="}}, true);
  // The builder admits only host:port paths; five of them still reach the controller this way.
  json doc = json::parse(config.toStdString());
  doc["velmor_multipath"][0]["paths"] = json::array();
  for (const auto& p : paths) doc["velmor_multipath"][0]["paths"].push_back(p.toStdString());
  const json out = run(vpn, QString::fromStdString(doc.dump()));
  const QString dir = vpn.temporaryDirectory();

  const auto relays = scriptedRelays(engine);
  ASSERT_EQ(relays.size(), 1u);
  // The script prints one argument per line, so splitting at line ends restores the list.
  const QStringList args = readSeen(engine, relays[0], "args").trimmed().split('\n');
  const int port = out["outbounds"][0]["server_port"].get<int>();
  // The order matters to the script as well as to this check: it takes the listening address from
  // its third argument, the paths from the fifth and the key file from the seventh. The port is
  // read from the rewritten outbound, which ties the two sides together.
  EXPECT_EQ(args, (QStringList{"client", "-local", QStringLiteral("127.0.0.1:%1").arg(port), "-paths",
                               "127.0.0.1:9001,127.0.0.2:9002,[::1]:9003", "-keyfile", dir + "/exit-turkey.key", "-stats", "1"}));
  // The script copies the key and both modes before it announces itself, so these records exist
  // even though the key file is gone by the time prepare returns.
  EXPECT_EQ(readSeen(engine, relays[0], "key"), "c2VjcmV0LWtleQ==");
  EXPECT_EQ(readSeen(engine, relays[0], "keymode").trimmed(), "600");
  EXPECT_EQ(readSeen(engine, relays[0], "dirmode").trimmed(), "700");
  EXPECT_FALSE(QFile::exists(dir + "/exit-turkey.key")) << "the key outlived the relay's announcement";

  EXPECT_EQ(out["outbounds"][0]["server"], "127.0.0.1");
  EXPECT_EQ(out["outbounds"][0]["uuid"], doc["outbounds"][0]["uuid"]);
  EXPECT_EQ(out["outbounds"][0]["tag"], "exit-turkey");
  const json& rules = out["route"]["rules"];
  EXPECT_EQ(rules[2], processRule());
  // Of the three paths passed on, two are IPv4 and become /32 prefixes. The bracketed IPv6 path
  // adds no entry.
  EXPECT_EQ(rules[3], (json{{"ip_cidr", {"127.0.0.1/32", "127.0.0.2/32"}}, {"outbound", "direct"}}));
  // Two rules were inserted at index 2, so the document's own rule 2 is now at 4.
  EXPECT_EQ(rules[4], doc["route"]["rules"][2]);
  finish(vpn);
}

// Only a host that is a dotted IPv4 address as a whole earns an address bypass: brackets are removed
// first, but an address followed by a line end is no address.
TEST_F(WindowsVpnPrepare, AddressBypassOnlyForHostsThatAreWhollyDottedIPv4) {
  EngineDir engine(true, EngineDir::Relay::scripted);
  WindowsVpn vpn(engine.path(), root());
  json doc = json::parse(builtConfig({{"turkey", "203.0.113.10", {"127.0.0.1:9"}, "a2V5"}}, true).toStdString());
  doc["velmor_multipath"][0]["paths"] = {"[127.0.0.9]:9001", "127.0.0.1\n:9002", "relay.example.net:9003"};
  const json out = run(vpn, QString::fromStdString(doc.dump()));
  EXPECT_EQ(out["route"]["rules"][3], (json{{"ip_cidr", {"127.0.0.9/32"}}, {"outbound", "direct"}}));
  finish(vpn);
}

TEST_F(WindowsVpnPrepare, SecondRelayStartsOnlyAfterTheFirstHasAnnouncedItself) {
  EngineDir engine(true, EngineDir::Relay::scripted);
  // Children copy the environment when they start, so the mode has to be set before prepare. In
  // slow mode a relay waits 0.3 s before its announcement, which makes an overlapping start
  // visible in the time stamps.
  qputenv("VELMOR_FAKE_RELAY_MODE", "slow");
  WindowsVpn vpn(engine.path(), root());
  const QString config = builtConfig({{"turkey", "203.0.113.10", {"relay-a.example.net:9443"}, "a2V5LWE="},
                                      {"germany", "203.0.113.20", {"relay-b.example.net:9443"}, "a2V5LWI="}},
                                     true);
  const json out = run(vpn, config);
  qunsetenv("VELMOR_FAKE_RELAY_MODE");

  const auto relays = scriptedRelays(engine);
  ASSERT_EQ(relays.size(), 2u);
  // Had both been launched together, the second's start would lie about 0.3 s before the first's
  // announcement.
  EXPECT_GE(readSeen(engine, relays[1], "started").toLongLong(), readSeen(engine, relays[0], "announced").toLongLong());
  EXPECT_EQ(readSeen(engine, relays[0], "key"), "a2V5LWE=");
  EXPECT_EQ(readSeen(engine, relays[1], "key"), "a2V5LWI=");
  const int p1 = out["outbounds"][0]["server_port"].get<int>();
  const int p2 = out["outbounds"][1]["server_port"].get<int>();
  EXPECT_NE(p1, p2);
  EXPECT_TRUE(readSeen(engine, relays[0], "args").contains(QStringLiteral("127.0.0.1:%1").arg(p1)));
  EXPECT_TRUE(readSeen(engine, relays[1], "args").contains(QStringLiteral("127.0.0.1:%1").arg(p2)));
  // Host names only: no address bypass rule.
  for (const auto& rule : out["route"]["rules"]) EXPECT_FALSE(rule.contains("ip_cidr") && rule["ip_cidr"][0] == "relay-a.example.net");
  // With no bypass rule, only the process rule was inserted, so the old rule 2 is at 3 and not at
  // 4.
  EXPECT_EQ(out["route"]["rules"][3], json::parse(config.toStdString())["route"]["rules"][2]);
  EXPECT_EQ(childPids().size(), 2u);
  finish(vpn);
}

// In both modes the script stays alive after failing to announce itself: "error" prints a
// different line and "silent" prints nothing. The failure therefore has to come from the missing
// announcement and not from the process ending.
TEST_F(WindowsVpnPrepare, RelayThatDoesNotAnnounceItselfFailsAndItsKeyIsDeletedAllTheSame) {
  for (const char* mode : {"error", "silent"}) {
    SCOPED_TRACE(mode);
    // A fresh folder per mode keeps the records of one round out of the next.
    EngineDir engine(true, EngineDir::Relay::scripted);
    qputenv("VELMOR_FAKE_RELAY_MODE", mode);
    WindowsVpn vpn(engine.path(), root());
    // Shortened so that the silent relay does not hold the test up for the normal limit.
    vpn.setRelayStartupLimit(400ms);
    vpn.createTemporaryDirectory();
    const QString config = builtConfig({{"turkey", "203.0.113.10", {"127.0.0.1:9"}, "a2V5"}}, true);
    EXPECT_THROW(await(vpn.prepare(config)), RelayFailed);
    qunsetenv("VELMOR_FAKE_RELAY_MODE");
    EXPECT_FALSE(QFile::exists(vpn.temporaryDirectory() + "/exit-turkey.key"));
    // It stays registered until the stop.
    EXPECT_EQ(childPids().size(), 1u);
    finish(vpn);
    // Checked in each round, so that a leftover is reported under the mode that caused it and does
    // not upset the child count of the next.
    expectClean();
  }
}

// Needs the real client, because the script copies its key without judging it.
TEST_F(WindowsVpnPrepare, RealRelayWithAnUnreadableKeyFails) {
  EngineDir engine(true, EngineDir::Relay::real);
  WindowsVpn vpn(engine.path(), root());
  vpn.createTemporaryDirectory();
  const QString config = builtConfig({{"turkey", "203.0.113.10", {"127.0.0.1:9"}, "bm90IGEga2V5"}}, true);
  EXPECT_THROW(await(vpn.prepare(config)), RelayFailed);
  finish(vpn);
}

// The tag selects the outbound to rewrite and names the key file. With no outbound to match, the
// outbounds stay as they were, while the relay is launched and its key file removed as usual.
TEST_F(WindowsVpnPrepare, RelayWhoseTagMatchesNoOutboundStillRuns) {
  EngineDir engine(true, EngineDir::Relay::scripted);
  WindowsVpn vpn(engine.path(), root());
  json doc = json::parse(builtConfig({{"turkey", "203.0.113.10", {"127.0.0.1:9"}, "a2V5"}}, true).toStdString());
  doc["velmor_multipath"][0]["tag"] = "exit-nowhere";
  const json out = run(vpn, QString::fromStdString(doc.dump()));
  EXPECT_EQ(out["outbounds"], doc["outbounds"]);
  EXPECT_EQ(scriptedRelays(engine).size(), 1u);
  EXPECT_TRUE(QFileInfo(vpn.temporaryDirectory() + "/exit-nowhere.key").exists() == false);
  finish(vpn);
}

// One controller takes all the bad documents in turn, so the checks at the end cover every call.
// The exception types are part of what is pinned: wrong structure is invalid_argument, broken JSON
// is the library's parse_error, and a path without a colon is out_of_range.
TEST_F(WindowsVpnPrepare, MalformedDocumentsFailUnchangedAndStartNothing) {
  EngineDir engine(true, EngineDir::Relay::scripted);
  WindowsVpn vpn(engine.path(), root());
  vpn.createTemporaryDirectory();
  json noColon = json::parse(builtConfig({{"turkey", "203.0.113.10", {"127.0.0.1:9"}, "a2V5"}}, true).toStdString());
  noColon["velmor_multipath"][0]["paths"] = {"relay.example.net"};
  json noRules = json::parse(builtConfig({{"turkey", "203.0.113.10", {}, {}}}, false).toStdString());
  noRules["route"].erase("rules");
  json outboundsObject = json::parse(builtConfig({{"turkey", "203.0.113.10", {}, {}}}, false).toStdString());
  outboundsObject["outbounds"] = json::object();
  EXPECT_THROW(await(vpn.prepare("[1, 2]")), std::invalid_argument);
  EXPECT_THROW(await(vpn.prepare("{\"route\":")), nlohmann::json::parse_error);
  EXPECT_THROW(await(vpn.prepare(QString::fromStdString(noRules.dump()))), std::invalid_argument);
  EXPECT_THROW(await(vpn.prepare(QString::fromStdString(outboundsObject.dump()))), std::invalid_argument);
  EXPECT_THROW(await(vpn.prepare(QString::fromStdString(noColon.dump()))), std::out_of_range);
  // The tag names the key file: one that would leave the temporary directory is refused.
  for (const char* tag : {"../exit-turkey", "exit/turkey", "exit\\..\\..\\turkey", "c:exit", "..", ""}) {
    json badTag = json::parse(builtConfig({{"turkey", "203.0.113.10", {"127.0.0.1:9"}, "a2V5"}}, true).toStdString());
    badTag["velmor_multipath"][0]["tag"] = tag;
    EXPECT_THROW(await(vpn.prepare(QString::fromStdString(badTag.dump()))), std::invalid_argument) << tag;
  }
  // This is where "../exit-turkey" would have put its key, one level above the temporary
  // directory.
  EXPECT_FALSE(QFileInfo::exists(root() + "/exit-turkey.key"));
  EXPECT_TRUE(scriptedRelays(engine).empty());
  finish(vpn);
}

// The controller's tests lean on the stand-in engine refusing what a real engine would refuse.
TEST_F(WindowsVpnPrepare, StandInEngineRefusesWhatTheRealEngineWould) {
  EngineDir engine(true, EngineDir::Relay::scripted);
  WindowsVpn vpn(engine.path(), root());
  const QString raw = builtConfig({{"turkey", "203.0.113.10", {"127.0.0.1:9"}, "a2V5"}}, true);
  const json prepared = run(vpn, raw);
  // Each variant differs from the accepted document in one place, so a refusal can be put down to
  // that fault.
  json portAsText = prepared;
  portAsText["outbounds"][0]["server_port"] = std::to_string(portAsText["outbounds"][0]["server_port"].get<int>());
  json unknownOutbound = prepared;
  unknownOutbound["route"]["rules"][2]["outbound"] = "exit-nowhere";
  json badPrefix = prepared;
  // Takes the place of the bypass rule, whose address carried /32.
  badPrefix["route"]["rules"][3] = json{{"ip_cidr", {"127.0.0.1"}}, {"outbound", "direct"}};
  // Works on a copy, so the faults do not pile up from case to case.
  const auto with = [&prepared](const std::function<void(json&)>& fault) {
    json doc = prepared;
    fault(doc);
    return doc;
  };

  const std::vector<std::tuple<const char*, json, bool>> cases = {
      {"as the controller prepared it", prepared, true},
      {"private relay key left in", json::parse(raw.toStdString()), false},
      {"server_port as text", portAsText, false},
      {"rule naming no outbound", unknownOutbound, false},
      {"address without prefix length", badPrefix, false},
      {"dns detour to a missing outbound", with([](json& d) { d["dns"]["servers"][0]["detour"] = "exit-nowhere"; }), false},
      {"no dns.final", with([](json& d) { d["dns"].erase("final"); }), false},
      {"dns.final naming no server", with([](json& d) { d["dns"]["final"] = "dns-nowhere"; }), false},
      {"tun address not a prefix", with([](json& d) { d["inbounds"][0]["address"][0] = "not-a-prefix"; }), false},
      {"tun mtu as text", with([](json& d) { d["inbounds"][0]["mtu"] = "big"; }), false},
      {"unknown tun field", with([](json& d) { d["inbounds"][0]["colour"] = "blue"; }), false},
      {"default resolver naming no server", with([](json& d) { d["route"]["default_domain_resolver"] = "dns-nowhere"; }), false},
      {"unknown log level", with([](json& d) { d["log"]["level"] = "loud"; }), false},
      {"log timestamp as text", with([](json& d) { d["log"]["timestamp"] = "no"; }), false},
  };
  for (const auto& [name, doc, accepted] : cases) {
    SCOPED_TRACE(name);
    QFile file(vpn.temporaryDirectory() + "/check.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(doc.dump()));
    // Closing flushes the document to disk before the engine opens it.
    file.close();
    QProcess p;
    p.start(engine.path() + "/sing-box", {"run", "-c", file.fileName(), "--disable-color"});
    // An accepted document leaves the engine running, so the test waits for output; waiting for
    // the end would run into the time limit. A refused one ends the process by itself.
    if (accepted) {
      // It announces that it runs once it has taken the document.
      EXPECT_TRUE(p.waitForReadyRead(5000)) << p.readAllStandardError().toStdString();
      EXPECT_EQ(p.readAllStandardOutput().trimmed(), "started");
    } else {
      EXPECT_TRUE(p.waitForFinished(5000));
      EXPECT_EQ(p.exitCode(), 1);
      EXPECT_TRUE(p.readAllStandardError().startsWith("FATAL")) << "refused, but not in the engine's words";
    }
    // Ends the engine of an accepted case. After a refusal the process is already gone and both
    // calls do nothing.
    p.kill();
    p.waitForFinished(2000);
  }
  finish(vpn);
}

}  // namespace
}  // namespace velmor::test

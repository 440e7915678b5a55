// velmor-mpath.exe under Wine against the Linux build, over loopback: the same command line, the
// same ready lines and exit statuses, and traffic between the two systems in both directions.
// Run by scripts/windows.sh, which tells it where the Windows build and the Wine prefix are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "child.h"
#include "test_util.h"

namespace velmor::relay::testing {
namespace {

const std::string kLinuxProgram = VELMOR_MPATH;
// Wine's first start in a prefix and a loaded machine both take their time.
constexpr auto kWineLimit = std::chrono::milliseconds(30000);

// What a Windows server may say on standard error once it runs: Winsock cannot share a port among
// sockets, so a server on more than one thread says that its datagrams are not steered.
bool onlyTheUnsteeredWarning(const std::string& err) {
  return err.empty() || std::regex_match(err, std::regex("warning: datagrams are not steered [^\n]+\n"));
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class CrossSystem : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-cross-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = new std::filesystem::path(pattern);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    exe_ = env("VELMOR_MPATH_EXE");
    wineRun_ = env("VELMOR_WINE_RUN");
    prefix_ = env("VELMOR_WINEPREFIX");
    ASSERT_FALSE(exe_.empty() || wineRun_.empty() || prefix_.empty())
        << "run through scripts/windows.sh (VELMOR_MPATH_EXE, VELMOR_WINE_RUN, VELMOR_WINEPREFIX)";
  }

  std::unique_ptr<Child> windows(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {prefix_, exe_};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<Child>(wineRun_, all);
  }
  static std::unique_ptr<Child> linux(const std::vector<std::string>& args) {
    return std::make_unique<Child>(kLinuxProgram, args);
  }

  static std::string write(const std::string& name, const std::string& text) {
    const auto path = (*dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // A key made by genkey under Wine, in a file.
  std::string windowsKeyFile() {
    auto gen = windows({"genkey"});
    EXPECT_EQ(gen->wait(kWineLimit), 0) << gen->err();
    const auto key = parseKey(gen->out());
    EXPECT_TRUE(key.ok()) << key.error << ": " << gen->out();
    EXPECT_EQ(key.key.size(), 32u);
    key_ = key.key;
    return write("windows.key", gen->out());
  }

  std::string exe_, wineRun_, prefix_;
  Bytes key_;
  static std::filesystem::path* dir_;
};

std::filesystem::path* CrossSystem::dir_ = nullptr;

// The address in a ready line after "on ".
std::optional<Endpoint> readyAddress(const std::string& line) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(" on (\\S+) "))) return std::nullopt;
  std::string error;
  return resolveUdp(m[1].str(), error);
}

// The line with every port of the bound address written as PORT, so that two runs compare.
std::string withoutPort(const std::string& line, const Endpoint& bound) {
  return std::regex_replace(line, std::regex(":" + std::to_string(bound.port()) + "\\b"), ":PORT");
}

TEST_F(CrossSystem, CommandLineTextAndStatusesMatchTheLinuxProgram) {
  const auto good = write("good.key", encodeBase64(testKey()) + "\n");
  const auto shortKey = write("short.key", encodeBase64(Bytes(15, 1)) + "\n");
  const auto garbage = write("garbage.key", "not*base64\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"CLIENT"},
      {"Server", "-listen", ":0"},
      {"client", "-bogus"},
      {"client", "-local"},
      {"server", "-keyfile"},
      {"client", "-h"},
      {"server", "--help"},
      {"genkey", "-h"},  // genkey takes no options: still a key
      {"client", "-keyfile", (*dir_ / "no-such.key").string()},
      {"client", "-keyfile", shortKey},
      {"server", "-keyfile", garbage},
      {"client", "-keyfile", good, "-paths", "127.0.0.1"},
      {"client", "-keyfile", good, "-paths", "127.0.0.1:9,[::1"},
      {"client", "-keyfile", good, "-local", "127.0.0.1:99999"},
      {"server", "-keyfile", good, "-backend", "127.0.0.1"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    auto win = windows(args);
    auto lin = linux(args);
    const int winStatus = win->wait(kWineLimit);
    EXPECT_EQ(winStatus, lin->wait());
    EXPECT_NE(winStatus, -1);
    EXPECT_EQ(win->err(), lin->err());
    if (!args.empty() && args[0] == "genkey") {
      EXPECT_TRUE(std::regex_match(win->out(), std::regex("[A-Za-z0-9+/]{43}=\n"))) << win->out();
    } else {
      EXPECT_EQ(win->out(), lin->out());
    }
  }
}

TEST_F(CrossSystem, ReadyLinesMatchAndCtrlCEndsWithStatusZero) {
  // The app's key files live in the user's temporary folder, whose path holds the user's name:
  // often not in the system's ANSI code page.
  std::filesystem::create_directories(*dir_ / "\u06a9\u0644\u06cc\u062f");
  const auto good = write("\u06a9\u0644\u06cc\u062f/ready.key", encodeBase64(testKey()) + "\n");
  const std::vector<std::vector<std::string>> cases = {
      {"client", "-keyfile", good, "-local", "127.0.0.1:0", "-paths", "127.0.0.1:9443, 127.0.0.2:9443,"},
      {"client", "-keyfile", good, "-local", "127.0.0.1:0", "-paths", "[::1]:7,[::ffff:127.0.0.3]:1"},
      {"server", "-keyfile", good, "-listen", ":0"},
      {"server", "-keyfile", good, "-listen", "127.0.0.1:0", "-backend", "127.0.0.1:9"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args.back());
    auto win = windows(args);
    auto lin = linux(args);
    const auto winLine = win->readLine(kWineLimit);
    const auto linLine = lin->readLine();
    ASSERT_TRUE(winLine) << win->err();
    ASSERT_TRUE(linLine) << lin->err();
    const auto winBound = readyAddress(*winLine);
    const auto linBound = readyAddress(*linLine);
    ASSERT_TRUE(winBound && linBound) << *winLine << *linLine;
    EXPECT_EQ(withoutPort(*winLine, *winBound), withoutPort(*linLine, *linBound));
    win->signal(SIGINT);  // Wine turns it into the console's Ctrl+C
    lin->signal(SIGINT);
    EXPECT_EQ(win->wait(kWineLimit), 0);
    EXPECT_EQ(lin->wait(), 0);
    EXPECT_EQ(win->out(), *winLine);
    if (args[0] == "server") {
      EXPECT_TRUE(onlyTheUnsteeredWarning(win->err())) << win->err();
    } else {
      EXPECT_EQ(win->err(), "");
    }
  }
}

Bytes numbered(std::uint32_t n) {
  Bytes b(48, 0xa5);
  std::memcpy(b.data(), &n, sizeof n);
  return b;
}

// Sends count numbered datagrams from app to the relay client at local and checks that each comes
// back from the echo exactly once.
void expectEachEchoedOnce(const Peer& app, const Endpoint& local, std::uint32_t count) {
  std::map<std::uint32_t, int> seen;
  auto take = [&](std::chrono::milliseconds limit) {
    auto got = app.receive(limit);
    if (!got) return false;
    std::uint32_t n = 0;
    std::memcpy(&n, got->data(), sizeof n);
    EXPECT_EQ(*got, numbered(n));
    ++seen[n];
    return true;
  };
  for (std::uint32_t n = 1; n <= count; ++n) {
    app.send(numbered(n), local);
    while (take(std::chrono::milliseconds(2))) {
    }
  }
  while (seen.size() < count && take(std::chrono::milliseconds(3000))) {
  }
  // Late duplicates, had any been let through, would come within the paths' delays.
  while (take(std::chrono::milliseconds(300))) {
  }
  EXPECT_EQ(seen.size(), count);
  for (auto& [n, times] : seen) EXPECT_EQ(times, 1) << "datagram " << n;
}

// A packet sealed here and sent twice to the server: the echo answers the first and hears nothing
// of the second.
void expectReplayGetsNothing(const Endpoint& server, const Bytes& key, const fixtures::UdpEcho& echo) {
  const Hmac hmac(key);
  const SessionID sid{9, 8, 7, 6, 5, 4, 3, 2};
  Bytes packet;
  seal(hmac, 1, numbered(7), sid, packet);
  Peer peer;
  const auto before = echo.received();
  peer.send(packet, server);
  const auto answer = peer.receive(std::chrono::milliseconds(5000));
  ASSERT_TRUE(answer);
  const auto opened = open(hmac, *answer);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Bytes(opened->payload.begin(), opened->payload.end()), numbered(7));
  peer.send(packet, server);
  EXPECT_FALSE(peer.receive(std::chrono::milliseconds(300)));
  EXPECT_EQ(echo.received(), before + 1);
}

TEST_F(CrossSystem, WindowsClientWithThreePathsThroughALinuxServer) {
  const auto keyFile = windowsKeyFile();
  ASSERT_FALSE(HasFailure());
  fixtures::UdpEcho echo;
  auto server = linux({"server", "-keyfile", keyFile, "-listen", "127.0.0.1:0", "-backend", echo.address().str()});
  const auto serverLine = server->readLine();
  ASSERT_TRUE(serverLine) << server->err();
  const auto serverAddr = readyAddress(*serverLine);
  ASSERT_TRUE(serverAddr);
  const auto target = toAddr(*serverAddr);
  fixtures::LossyForwarder lossy(target, 0.3, std::chrono::milliseconds(1));
  fixtures::LossyForwarder slow(target, 0.0, std::chrono::milliseconds(40));
  auto client = windows({"client", "-keyfile", keyFile, "-local", "127.0.0.1:0", "-paths",
                         lossy.address().str() + "," + slow.address().str() + "," + formatAddress(*serverAddr)});
  const auto clientLine = client->readLine(kWineLimit);
  ASSERT_TRUE(clientLine) << client->err();
  const auto local = readyAddress(*clientLine);
  ASSERT_TRUE(local);

  Peer app;
  constexpr std::uint32_t kCount = 200;
  expectEachEchoedOnce(app, *local, kCount);
  EXPECT_EQ(echo.received(), kCount);  // three copies up, one forwarded
  EXPECT_GT(slow.forwarded(), 0u);
  expectReplayGetsNothing(*serverAddr, key_, echo);

  client->signal(SIGINT);
  server->signal(SIGTERM);
  EXPECT_EQ(client->wait(kWineLimit), 0);
  EXPECT_EQ(server->wait(), 0);
}

TEST_F(CrossSystem, LinuxClientThroughAWindowsServer) {
  const auto keyFile = windowsKeyFile();
  ASSERT_FALSE(HasFailure());
  fixtures::UdpEcho echo;
  auto server = windows({"server", "-keyfile", keyFile, "-listen", ":0", "-backend", echo.address().str()});
  const auto serverLine = server->readLine(kWineLimit);
  ASSERT_TRUE(serverLine) << server->err();
  const auto bound = readyAddress(*serverLine);
  ASSERT_TRUE(bound);
  const Endpoint serverAddr = loopback(*bound);  // the dual-stack wildcard, reached over IPv4
  fixtures::LossyForwarder lossy(toAddr(serverAddr), 0.3, std::chrono::milliseconds(1));
  auto client = linux({"client", "-keyfile", keyFile, "-local", "127.0.0.1:0", "-paths",
                       formatAddress(serverAddr) + "," + lossy.address().str() + "," + formatAddress(serverAddr)});
  const auto clientLine = client->readLine();
  ASSERT_TRUE(clientLine) << client->err();
  const auto local = readyAddress(*clientLine);
  ASSERT_TRUE(local);

  Peer app;
  constexpr std::uint32_t kCount = 200;
  expectEachEchoedOnce(app, *local, kCount);
  EXPECT_EQ(echo.received(), kCount);
  expectReplayGetsNothing(serverAddr, key_, echo);

  client->signal(SIGTERM);
  server->signal(SIGINT);
  EXPECT_EQ(client->wait(), 0);
  EXPECT_EQ(server->wait(kWineLimit), 0);
  EXPECT_TRUE(onlyTheUnsteeredWarning(server->err())) << server->err();
}

}  // namespace
}  // namespace velmor::relay::testing

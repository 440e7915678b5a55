// velmor-mpath: client, server and genkey.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "relay/client.h"
#include "relay/crypto.h"
#include "relay/flags.h"
#include "relay/path_stats.h"
#include "relay/platform.h"
#include "relay/proto.h"
#include "relay/public_sockets.h"
#include "relay/server.h"

namespace {

using namespace velmor::relay;

// Beyond one per session: standard streams, the key file while it is read, and so on.
constexpr std::size_t kSpareDescriptors = 64;
// Per server thread: its public socket and its event loop's own (epoll, wake-up, timer).
constexpr std::size_t kDescriptorsPerThread = 4;
constexpr std::string_view kUsage = "usage: velmor-mpath server|client|genkey [flags]\n";

// A day: a client is rarely watched more seldom.
constexpr unsigned kMaxStatsSeconds = 86400;

// Seconds from 0 to kMaxStatsSeconds in decimal digits (no sign, no space), or nothing.
std::optional<unsigned> parseStatsSeconds(const std::string& text) {
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || text.front() == '-' || ec != std::errc() || end != text.data() + text.size() || n > kMaxStatsSeconds)
    return std::nullopt;
  return n;
}

[[noreturn]] void fatal(const std::string& text) {
  platform::writeStderr("error: " + text + "\n");
  std::exit(1);
}

// Parses the mode's options; usage problems and -h end the program here.
void parseOrExit(FlagSet& flags, const std::vector<std::string>& args) {
  std::string message;
  switch (flags.parse(args, message)) {
    case FlagSet::Result::ok:
      return;
    case FlagSet::Result::help:
      platform::writeStderr(message);
      std::exit(0);
    case FlagSet::Result::error:
      platform::writeStderr(message);
      std::exit(2);
  }
}

Bytes keyOrExit(const std::string& path) {
  auto r = readKey(path);
  if (!r.ok()) fatal(r.error);
  return std::move(r.key);
}

int runGenkey() {
  Bytes key(kGeneratedKeySize);
  if (!randomBytes(key)) fatal("random source failed");
  platform::writeStdout(formatKey(key));
  return 0;
}

int runClient(const std::vector<std::string>& args) {
  FlagSet flags("client");
  flags.add("local", "127.0.0.1:40000", "local UDP address for the tunnel");
  flags.add("paths", "", "comma-separated host:port list, at most " + std::to_string(Client::kMaxPaths));
  flags.add("keyfile", "mpath.key", "base64 key file");
  flags.add("stats", "0",
            "every SECONDS, print the paths' figures on standard output, one JSON object a line (0: never; at most " +
                std::to_string(kMaxStatsSeconds) + ")");
  parseOrExit(flags, args);
  const auto statsEvery = parseStatsSeconds(flags.get("stats"));
  if (!statsEvery) {
    platform::writeStderr("invalid value \"" + flags.get("stats") + "\" for flag -stats: want a whole number of seconds from 0 to " +
                          std::to_string(kMaxStatsSeconds) + "\n" + flags.usage());
    std::exit(2);
  }

  const std::string& list = flags.get("paths");
  if (static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) >= Client::kMaxPaths) {
    platform::writeStderr("invalid value for flag -paths: more than " + std::to_string(Client::kMaxPaths) +
                          " paths\n" + flags.usage());
    std::exit(2);
  }
  Client client;
  client.Key = keyOrExit(flags.get("keyfile"));
  std::size_t start = 0;
  for (;;) {
    const auto comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::string_view trimmed = trimSpace(item);
    if (trimmed.empty()) {
      client.Paths.emplace_back();  // no usable address: its copies go nowhere
    } else {
      std::string error;
      const auto addr = resolveUdp(trimmed, error);
      if (!addr) fatal(error);
      client.Paths.emplace_back(normalise(*addr));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }

  std::string error;
  // Until here a stop signal simply ends the program; from here it is waited for.
  platform::blockStopSignals();
  const auto bound = client.Start(flags.get("local"), error);
  if (!bound) fatal(error);

  std::vector<std::string> names;
  for (const auto& p : client.Paths) names.push_back(p ? formatAddress(*p) : std::string(":0"));
  std::string line = "velmor-mpath client on " + formatAddress(*bound) + " paths [";
  for (std::size_t i = 0; i < names.size(); ++i) line += (i ? " " : "") + names[i];
  line += "]\n";
  platform::writeStdout(line);

  // The figures are written from a thread of their own, so that a reader that falls behind holds
  // up only the figures, never the datagrams.
  std::mutex stopMu;
  std::condition_variable stopped;
  bool stop = false;
  std::thread printer;
  if (*statsEvery > 0) {
    printer = std::thread([&] {
      const auto began = Client::Clock::now();
      auto next = began;
      std::unique_lock lock(stopMu);
      for (;;) {
        next += std::chrono::seconds(*statsEvery);
        if (stopped.wait_until(lock, next, [&] { return stop; })) return;
        const auto uptime = std::chrono::duration_cast<std::chrono::milliseconds>(Client::Clock::now() - began);
        platform::writeStdout(formatStatsLine(client.stats(), names, uptime));
      }
    });
  }
  platform::waitStopSignal();
  if (printer.joinable()) {
    {
      std::lock_guard lock(stopMu);
      stop = true;
    }
    stopped.notify_all();
    printer.join();
  }
  client.Close();
  return 0;
}

// A whole number from 1 to kMaxThreads, or nothing.
constexpr unsigned kMaxThreads = 1024;
std::optional<unsigned> parseThreads(const std::string& text) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned n = static_cast<unsigned>(std::stoul(text));
  if (n < 1 || n > kMaxThreads) return std::nullopt;
  return n;
}

int runServer(const std::vector<std::string>& args) {
  FlagSet flags("server");
  flags.add("listen", ":9443", "public UDP address");
  flags.add("backend", "127.0.0.1:8443", "tunnel server UDP address");
  flags.add("keyfile", "/etc/velmor-gaming/mpath.key", "base64 key file");
  flags.add("threads", std::to_string(platform::usableCores()),
            "threads serving sessions, 1 to " + std::to_string(kMaxThreads) + " (default: one per core)");
  parseOrExit(flags, args);
  const auto threads = parseThreads(flags.get("threads"));
  if (!threads) {
    platform::writeStderr("invalid value \"" + flags.get("threads") + "\" for flag -threads: want a whole number from 1 to " +
                          std::to_string(kMaxThreads) + "\n" + flags.usage());
    std::exit(2);
  }

  // Before anything holds a descriptor: each thread's event loop takes a few as it is made.
  platform::raiseDescriptorLimit();
  Server server(*threads);
  server.Key = keyOrExit(flags.get("keyfile"));
  std::string error;
  const std::string& listenText = flags.get("listen");
  const auto listen = resolveUdp(listenText, error);
  if (!listen) fatal(error);
  const auto backend = resolveUdp(flags.get("backend"), error);
  if (!backend) fatal(error);
  server.Backend = *backend;

  std::vector<asio::ip::udp::socket> sockets;
  std::error_code unsteered;
  std::error_code ec = openPublicSockets(server, listenText, *listen, sockets, &unsteered);
  if (ec) fatal("listen udp " + listenText + ": " + ec.message());
  if (unsteered) platform::writeStderr(unsteeredWarning(unsteered));
  platform::reserveDescriptors(Server::kDefaultMaxSession + kSpareDescriptors + kDescriptorsPerThread * *threads);

  const auto bound = sockets.front().local_endpoint(ec);
  const std::string ready = "velmor-mpath server on " + formatAddress(bound) + " -> " + formatAddress(*backend) + "\n";
  // Until here a stop signal simply ends the program; from here it is waited for.
  platform::blockStopSignals();
  std::thread stopper([&server] {
    platform::waitStopSignal();
    server.Close();
  });
  // From here on an exception must not unwind past the stopper's thread: fatal ends the program
  // where it stands.
  try {
    ec = server.Serve(std::move(sockets), [&ready] { platform::writeStdout(ready); });
  } catch (const std::exception& e) {
    fatal(e.what());
  }
  if (ec) fatal(ec.message());
  // Serve ends without an error only once the stopper has called Close; the server must outlive
  // the rest of that call.
  stopper.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::arguments(argc, argv);
  if (args.empty()) {
    platform::writeStderr(kUsage);
    return 2;
  }
  const std::string mode = args.front();
  args.erase(args.begin());
  // A resource the system refuses while starting (descriptors, memory, threads) is a fatal error
  // like any other.
  try {
    if (mode == "genkey") return runGenkey();
    if (mode == "client") return runClient(args);
    if (mode == "server") return runServer(args);
  } catch (const std::exception& e) {
    fatal(e.what());
  }
  platform::writeStderr(kUsage);
  return 2;
}

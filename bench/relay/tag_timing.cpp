// Times the tag kernels (seal and open at 100 and 1200 bytes) with nothing but the relay and the
// standard clock, so that the Windows build, whose HMAC is CNG's, is timed exactly as the Linux
// build with OpenSSL is (Google Benchmark is not built for Windows here).
// Usage: velmor-tag-timing [seconds per kernel, default 1]. One line per kernel:
//   <kernel>/<bytes> <nanoseconds per tag> ns
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "relay/crypto.h"
#include "relay/proto.h"

namespace {

using namespace velmor::relay;
using Clock = std::chrono::steady_clock;

constexpr SessionID kSid{1, 2, 3, 4, 5, 6, 7, 8};

Bytes testKey() {
  Bytes k(kGeneratedKeySize);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return k;
}

Bytes payloadOf(std::size_t size) {
  Bytes p(size);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i);
  return p;
}

// Keeps the result alive without the cost of a store the compiler could not drop anyway.
volatile std::uint8_t sink;

// Runs body in rounds until the time is spent; the best round's time per call, in nanoseconds.
template <typename Body>
double bestNanos(double seconds, Body body) {
  constexpr int kRounds = 5;
  const auto budget = std::chrono::duration<double>(seconds / kRounds);
  double best = 1e300;
  std::uint64_t calls = 1000;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = Clock::now();
    std::uint64_t done = 0;
    while (Clock::now() - start < budget) {
      for (std::uint64_t i = 0; i < calls; ++i) body();
      done += calls;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(done);
    if (ns < best) best = ns;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: velmor-tag-timing [seconds per kernel]\n");
    return 2;
  }
  const Hmac key(testKey());
  for (const std::size_t size : {std::size_t{100}, std::size_t{1200}}) {
    const Bytes payload = payloadOf(size);
    Bytes out;
    out.reserve(kPacketBufferSize);
    std::uint32_t seq = 0;
    const double sealNs = bestNanos(seconds, [&] {
      out.clear();
      sink = seal(key, ++seq, payload, kSid, out).back();
    });
    Bytes packet;
    seal(key, 42, payload, kSid, packet);
    bool allOpened = true;
    const double openNs = bestNanos(seconds, [&] {
      const auto opened = open(key, packet);
      allOpened = allOpened && opened.has_value();
    });
    if (!allOpened) {
      std::fprintf(stderr, "a sealed packet did not open\n");
      return 1;
    }
    std::printf("seal/%zu %.1f ns\nopen/%zu %.1f ns\n", size, sealNs, size, openNs);
  }
  return 0;
}

// The per-packet kernels of the relay on one core: sealing and opening (one HMAC-SHA256 each, with
// the keyed states computed once per key), against a one-shot HMAC that keys itself every time,
// and the replay window, alone and as the client uses it with its path figures.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <vector>

#include "relay/path_stats.h"
#include "relay/proto.h"

namespace {

using namespace velmor::relay;

const Bytes& testKey() {
  static const Bytes key = [] {
    Bytes k(kGeneratedKeySize);
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return k;
  }();
  return key;
}

std::vector<std::uint8_t> payloadOf(std::int64_t size) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i);
  return p;
}

constexpr SessionID kSid{1, 2, 3, 4, 5, 6, 7, 8};

void perTag(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.counters["tags/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Seal(benchmark::State& state) {
  const Hmac key(testKey());
  const auto payload = payloadOf(state.range(0));
  Bytes out;
  out.reserve(kPacketBufferSize);
  std::uint32_t seq = 0;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(seal(key, ++seq, payload, kSid, out).data());
    benchmark::ClobberMemory();
  }
  perTag(state);
}

void BM_Open(benchmark::State& state) {
  const Hmac key(testKey());
  Bytes packet;
  packet.reserve(kPacketBufferSize);
  seal(key, 42, payloadOf(state.range(0)), kSid, packet);
  for (auto _ : state) {
    auto opened = open(key, packet);
    if (!opened) state.SkipWithError("sealed packet did not open");
    benchmark::DoNotOptimize(opened);
  }
  perTag(state);
}

// What a tag costs when the key is hashed into fresh inner and outer states for every packet.
void BM_OneShotHmac(benchmark::State& state) {
  const auto& key = testKey();
  Bytes packet;
  packet.reserve(kPacketBufferSize);
  {
    const Hmac k(key);
    seal(k, 42, payloadOf(state.range(0)), kSid, packet);
  }
  // The MAC input is the 12 header bytes followed by the payload; laid out contiguously here.
  std::vector<std::uint8_t> input(packet.begin(), packet.begin() + 12);
  input.insert(input.end(), packet.begin() + kHeaderSize, packet.end());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), input.data(),
                                  input.size(), md, &len));
    benchmark::ClobberMemory();
  }
  perTag(state);
}

void BM_HmacKeying(benchmark::State& state) {
  for (auto _ : state) {
    Hmac key(testKey());
    benchmark::DoNotOptimize(&key);
  }
}

// In-order numbers: the steady state of a flowing session.
void BM_WindowInOrder(benchmark::State& state) {
  Window w;
  std::uint32_t s = 0;
  for (auto _ : state) benchmark::DoNotOptimize(w.fresh(++s));
}

// Three copies of every number, as a three-path session delivers them.
void BM_WindowThreeCopies(benchmark::State& state) {
  Window w;
  std::uint32_t n = 0;
  for (auto _ : state) {
    const std::uint32_t s = n / 3 + 1;
    ++n;
    benchmark::DoNotOptimize(w.fresh(s));
  }
}

// The client's side of three copies a number: its server stream, and (argument 1) the path
// figures counted with it, at one copy a microsecond, so that the figures settle as they go.
void BM_ClientStreamThreeCopies(benchmark::State& state) {
  ServerStream stream;
  PathStats stats(3);
  const bool counted = state.range(0) != 0;
  std::uint32_t n = 0;
  for (auto _ : state) {
    const std::uint32_t s = n / 3 + 1;
    const auto path = n % 3;
    ++n;
    const auto v = stream.check(stream.sid, s, s);
    if (counted && (v == ServerStream::Verdict::deliver || v == ServerStream::Verdict::copy))
      stats.copy(path, s, v == ServerStream::Verdict::deliver, n);
    benchmark::DoNotOptimize(v);
  }
}

}  // namespace

BENCHMARK(BM_Seal)->Arg(100)->Arg(1200);
BENCHMARK(BM_Open)->Arg(100)->Arg(1200);
BENCHMARK(BM_OneShotHmac)->Arg(100)->Arg(1200);
BENCHMARK(BM_HmacKeying);
BENCHMARK(BM_WindowInOrder);
BENCHMARK(BM_WindowThreeCopies);
BENCHMARK(BM_ClientStreamThreeCopies)->Arg(0)->Arg(1);

BENCHMARK_MAIN();

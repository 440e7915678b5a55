// open on arbitrary datagrams, and on sealed packets with arbitrary damage.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "relay/proto.h"

using namespace velmor::relay;

namespace {
const Hmac& key() {
  static const Hmac k(Bytes(32, 0x11));
  return k;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  if (const auto o = open(key(), in)) {
    // Only a packet that seals back to itself may open.
    if (o->payload.size() != size - kHeaderSize || o->payload.data() != data + kHeaderSize) std::abort();
    Bytes again;
    seal(key(), o->seq, o->payload, o->sid, again);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
  }
  // First 8 bytes: session id; next 4: sequence; next 2: a bit to flip (or none); rest: payload.
  if (size < 14) return 0;
  SessionID sid;
  std::memcpy(sid.data(), data, 8);
  std::uint32_t seq;
  std::memcpy(&seq, data + 8, 4);
  const std::size_t flip = std::size_t{data[12]} << 8 | data[13];
  const auto payload = in.subspan(14, std::min<std::size_t>(size - 14, kMaxPayload));
  Bytes pkt;
  pkt.reserve(kPacketBufferSize);
  seal(key(), seq, payload, sid, pkt);
  const auto o = open(key(), pkt);
  if (!o || o->seq != seq || o->sid != sid || o->payload.size() != payload.size() ||
      !std::equal(payload.begin(), payload.end(), o->payload.begin()))
    std::abort();
  if (flip < pkt.size() * 8) {
    pkt[flip / 8] ^= static_cast<std::uint8_t>(1u << (flip % 8));
    if (open(key(), pkt)) std::abort();
  }
  return 0;
}

// The replay window against a plain model (the set of numbers accepted that still lie in the
// window), and the client's recovering window against the property it exists for: a datagram is
// delivered once; the window starts afresh only when the sender has really started a new
// numbering, never for replays, late copies or stray numbers of the one it has.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "relay/proto.h"

using namespace velmor::relay;
using V = Window::Verdict;

namespace {

struct Model {
  bool init = false;
  std::uint32_t top = 0;
  std::set<std::uint32_t> accepted;

  static std::int32_t age(std::uint32_t top, std::uint32_t s) { return static_cast<std::int32_t>(top - s); }

  V check(std::uint32_t s) {
    if (!init) {
      init = true;
      top = s;
      accepted = {s};
      return V::fresh;
    }
    const auto d = static_cast<std::int32_t>(s - top);
    if (d <= 0) {
      if (d == INT32_MIN) return V::seen;  // shares the bit of top, which is always set
      if (age(top, s) >= 2048) return V::tooOld;
      if (accepted.count(s)) return V::seen;
      accepted.insert(s);
      return V::fresh;
    }
    top = s;
    accepted.insert(s);
    for (auto it = accepted.begin(); it != accepted.end();) {
      const auto a = age(top, *it);
      it = (a < 0 || a >= 2048) ? accepted.erase(it) : std::next(it);
    }
    return V::fresh;
  }
};

// One sender, as the client sees it. Each of its numberings (the first, then one per restart)
// gives every number its own bytes, so (numbering, number) names one datagram and its tag.
struct Sender {
  std::uint32_t numbering = 0;
  std::uint32_t counter = 0;
  std::uint64_t tag(std::uint32_t s) const { return std::uint64_t{numbering} << 32 | s; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Window w;
  Model model;
  RecoveringWindow rw;
  Sender sender;
  std::set<std::pair<std::uint32_t, std::uint32_t>> delivered;  // since the window last started afresh
  std::uint32_t seenRestarts = 0;
  // Each step is 5 bytes: what to do, then 4 bytes. Most steps stay near the edges or follow the
  // sender's own numbering; some replay it, some restart the sender.
  for (std::size_t i = 0; i + 5 <= size; i += 5) {
    std::uint32_t raw;
    std::memcpy(&raw, data + i + 1, 4);
    const auto small = static_cast<std::int16_t>(raw & 0xffff);
    std::uint32_t s;
    switch (data[i] & 7) {
      case 0: s = raw; break;
      case 1: s = model.top + static_cast<std::uint32_t>(static_cast<std::int32_t>(small)); break;
      case 2: s = model.top - 2048u + static_cast<std::uint32_t>(static_cast<std::int32_t>(small % 8)); break;
      case 3: s = model.top + 0x80000000u + static_cast<std::uint32_t>(static_cast<std::int32_t>(small % 4)); break;
      case 4:
      case 5: s = ++sender.counter; break;
      case 6: s = sender.counter - raw % 3000; break;  // a late copy or a replay
      default:
        ++sender.numbering;
        sender.counter = 0;
        continue;
    }
    const V got = w.check(s);
    if (got != model.check(s)) std::abort();
    if (w.top != model.top || w.init != model.init) std::abort();

    const bool isFresh = rw.fresh(s, sender.tag(s));
    // Numbers are 32 bits and wrap: one that the window's top has left far behind, ahead or
    // behind, is new again, as the wire format has it.
    for (auto it = delivered.begin(); it != delivered.end();) {
      const auto away = static_cast<std::int32_t>(rw.win.top - it->second);
      it = (away >= (1 << 30) || away <= -(1 << 30)) ? delivered.erase(it) : std::next(it);
    }
    if (rw.restarts() != seenRestarts) {
      // Only a new numbering is evidence; the first numbering alone never restarts the window.
      seenRestarts = rw.restarts();
      if (seenRestarts > sender.numbering) std::abort();
      delivered.clear();
    }
    if (isFresh && !delivered.insert({sender.numbering, s}).second) std::abort();
  }
  return 0;
}

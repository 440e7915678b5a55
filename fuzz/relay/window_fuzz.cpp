// The replay window against a plain model (the set of numbers accepted that still lie in the
// window), and the client's server stream against the property it exists for, over its whole
// life: no datagram is delivered twice; a numbering the stream has left is never delivered and
// never moves the window, whatever of it is replayed and however late; the stream renews its
// session only when the server has really numbered it afresh.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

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

// The server as the client sees it, and everyone who replays it. Each numbering (the first, one
// per server restart, one per new session) gives every number its own bytes, so (numbering,
// number) names one datagram and its tag. A numbering belongs to the session id it was made for.
struct Sender {
  struct Numbering {
    std::uint32_t session;  // the client's renewals when it began: the id it numbers
    std::uint32_t counter = 0;
  };
  std::vector<Numbering> numberings{{0}};
  std::size_t current = 0;
  static std::uint64_t tag(std::size_t numbering, std::uint32_t s) { return std::uint64_t(numbering) << 32 | s; }
};

SessionID idOf(std::uint32_t session) {
  SessionID id{};
  std::memcpy(id.data(), &session, sizeof session);
  id[7] = 0x5a;
  return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Window w;
  Model model;
  ServerStream stream;
  stream.sid = idOf(0);
  Sender sender;
  // Over the stream's whole life: every datagram delivered, and the numberings it has left.
  std::set<std::pair<std::size_t, std::uint32_t>> delivered;
  std::size_t leftBelow = 0;  // numberings [0, leftBelow) have been left
  // Each step is 5 bytes: what to do, then 4 bytes. Most steps stay near the edges or follow the
  // sender's current numbering; some replay any numbering, some restart the server.
  for (std::size_t i = 0; i + 5 <= size; i += 5) {
    std::uint32_t raw;
    std::memcpy(&raw, data + i + 1, 4);
    const auto small = static_cast<std::int16_t>(raw & 0xffff);
    auto& cur = sender.numberings[sender.current];
    std::size_t numbering = sender.current;
    std::uint32_t s;
    switch (data[i] & 7) {
      case 0: s = cur.counter = raw; break;  // the server's numbers jump (every path was down)
      case 1: s = model.top + static_cast<std::uint32_t>(static_cast<std::int32_t>(small)); break;
      case 2: s = model.top - 2048u + static_cast<std::uint32_t>(static_cast<std::int32_t>(small % 8)); break;
      case 3: s = model.top + 0x80000000u + static_cast<std::uint32_t>(static_cast<std::int32_t>(small % 4)); break;
      case 4: s = ++cur.counter; break;
      case 5: {  // a late copy or a replay, of any numbering ever seen
        numbering = (raw >> 16) % sender.numberings.size();
        s = sender.numberings[numbering].counter - (raw & 0xffff) % 3000;
        break;
      }
      default:  // the server restarts, or forgets the session, and numbers it afresh
        sender.numberings.push_back({stream.renewals()});
        sender.current = sender.numberings.size() - 1;
        continue;
    }
    const V got = w.check(s);
    if (got != model.check(s)) std::abort();
    if (w.top != model.top || w.init != model.init) std::abort();

    const auto& n = sender.numberings[numbering];
    const ServerStream before = stream;
    const auto verdict = stream.check(idOf(n.session), s, Sender::tag(numbering, s));
    if (numbering < leftBelow) {
      // A numbering the stream has left is dropped before the window.
      if (verdict != ServerStream::Verdict::drop) std::abort();
      if (stream.win.top != before.win.top || stream.win.init != before.win.init || stream.win.bits != before.win.bits ||
          stream.evidence() != before.evidence())
        std::abort();
    }
    // Numbers are 32 bits and wrap: one that the window's top has left far behind, ahead or
    // behind, is new again, as the wire format has it.
    for (auto it = delivered.begin(); it != delivered.end();) {
      const auto away = static_cast<std::int32_t>(stream.win.top - it->second);
      it = (away >= (1 << 30) || away <= -(1 << 30)) ? delivered.erase(it) : std::next(it);
    }
    if (verdict == ServerStream::Verdict::deliver) {
      if (!delivered.insert({numbering, s}).second) std::abort();
    } else if (verdict == ServerStream::Verdict::renew) {
      // Only a second numbering of the stream's session is evidence.
      std::size_t ofSession = 0;
      for (const auto& m : sender.numberings) ofSession += m.session == stream.renewals();
      if (ofSession < 2) std::abort();
      stream.renew(idOf(stream.renewals() + 1));
      // The server numbers the new session from 1, in a numbering of its own.
      leftBelow = sender.numberings.size();
      sender.numberings.push_back({stream.renewals()});
      sender.current = sender.numberings.size() - 1;
    }
  }
  return 0;
}

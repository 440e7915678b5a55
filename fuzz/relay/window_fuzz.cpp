// The replay window against a plain model: the set of numbers accepted that still lie in the window.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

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

struct RecoveringModel {
  Model m;
  std::uint32_t run = 0;
  V check(std::uint32_t s) {
    if (run >= 64) {
      m = Model{};
      run = 0;
    }
    const bool farBehind = Model::age(m.top, s) < 0 || Model::age(m.top, s) >= 64;  // unsigned distance >= 64
    const V v = m.check(s);
    if (v == V::fresh) run = 0;
    if (v == V::tooOld || (v == V::seen && farBehind)) ++run;
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Window w;
  Model model;
  RecoveringWindow rw;
  RecoveringModel rmodel;
  // Each step is 5 bytes: how to read the number, then 4 bytes. Most steps stay near the edges.
  for (std::size_t i = 0; i + 5 <= size; i += 5) {
    std::uint32_t raw;
    std::memcpy(&raw, data + i + 1, 4);
    const auto small = static_cast<std::int16_t>(raw & 0xffff);
    std::uint32_t s;
    switch (data[i] & 3) {
      case 0: s = raw; break;
      case 1: s = model.top + static_cast<std::uint32_t>(static_cast<std::int32_t>(small)); break;
      case 2: s = model.top - 2048u + static_cast<std::uint32_t>(static_cast<std::int32_t>(small % 8)); break;
      default: s = model.top + 0x80000000u + static_cast<std::uint32_t>(static_cast<std::int32_t>(small % 4)); break;
    }
    const V got = w.check(s);
    if (got != model.check(s)) std::abort();
    if (w.top != model.top || w.init != model.init) std::abort();
    if (rw.check(s) != rmodel.check(s)) std::abort();
  }
  return 0;
}

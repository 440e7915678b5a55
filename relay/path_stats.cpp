/*
 * Counts per path the answers received, first and missed, with a histogram of how late copies
 * came, and formats the result as JSON. copy() opens a slot for a number's first copy and marks
 * later copies in it; once kSettle has passed, closing the slot charges a miss to the paths that
 * left no mark. Counts go both to a ring of seconds, which report() sums into the sliding window,
 * and to running totals. No lock is taken, so calls on one object must not overlap.
 */
#include "relay/path_stats.h"

#include <algorithm>
#include <bit>

namespace velmor::relay {

// The cap keeps each path's bit within the eight of Slot::carried. paths_ is declared before
// total_, so total_ is sized by the capped count.
PathStats::PathStats(std::size_t paths) : paths_(std::min(paths, kMaxPaths)), total_(paths_) {
  for (auto& sec : seconds_) sec.paths.resize(paths);
}

// Leads below 16 have a bucket each. For 100, bit_width is 7, so octave is 2, step is (100 >> 2) -
// 16 = 9 and the bucket is 16 * 3 + 9 = 57, which covers 100 to 103. Leads beyond the scale share
// the last bucket.
std::size_t PathStats::bucketOf(Micros lead) {
  if (lead < static_cast<Micros>(kSteps)) return lead < 0 ? 0 : static_cast<std::size_t>(lead);
  const auto v = static_cast<std::uint64_t>(lead);
  // The doubling it lies in, and its place among the 16 steps of that doubling.
  const auto octave = static_cast<std::size_t>(std::bit_width(v)) - 5;  // 0 for 16 to 31
  const auto step = static_cast<std::size_t>(v >> octave) - kSteps;
  const std::size_t b = kSteps * (octave + 1) + step;
  return b < kBuckets ? b : kBuckets - 1;
}

// Inverse of bucketOf(), to the middle of the range: bucket 57 gives octave 2, low 100 and the
// value 102.
std::uint32_t PathStats::valueOf(std::size_t bucket) {
  if (bucket < kSteps) return static_cast<std::uint32_t>(bucket);
  const std::size_t octave = bucket / kSteps - 1;
  const std::uint64_t low = (kSteps + bucket % kSteps) << octave;
  // The middle of the bucket's range.
  return static_cast<std::uint32_t>(low + ((std::uint64_t{1} << octave) >> 1));
}

PathStats::Second& PathStats::secondOf(Micros now) {
  const Micros index = now / 1'000'000;
  // A place is cleared only when a new second claims it. With 11 places, second 25 takes place 3
  // from second 14, which has just left the window.
  Second& sec = seconds_[static_cast<std::size_t>(index) % seconds_.size()];
  if (sec.index != index) {
    sec.index = index;
    for (auto& c : sec.paths) c = Counts{};
  }
  return sec;
}

void PathStats::close(Slot& slot, Micros now) {
  slot.pending = false;
  // Misses count in the second of closing, not in that of the first copy.
  Second& sec = secondOf(now);
  for (std::size_t p = 0; p < paths_; ++p) {
    if (slot.carried & (1u << p)) continue;
    ++counts(sec, p).missing;
    ++total_[p].missing;
  }
}

void PathStats::settle(Micros now) {
  while (count_ > 0) {
    const auto [at, number] = order_[head_];
    Slot& slot = slots_[at];
    // The slot may have been closed or given to a newer number since; such an entry is simply
    // dropped.
    if (slot.pending && slot.number == number) {
      // Entries stand in order of first copy, so the first one not yet due ends the walk.
      if (now - slot.firstAt < kSettle) return;
      close(slot, now);
    }
    head_ = (head_ + 1) % kSlots;
    --count_;
  }
}

void PathStats::settleAll(Micros now) {
  for (; count_ > 0; --count_, head_ = (head_ + 1) % kSlots) {
    const auto [at, number] = order_[head_];
    Slot& slot = slots_[at];
    if (slot.pending && slot.number == number) close(slot, now);
  }
}

void PathStats::copy(std::size_t path, std::uint32_t s, bool first, Micros now) {
  if (path >= paths_) return;
  // Must come before the slot is looked at: a copy that is kSettle or more behind then finds it
  // closed and is not counted as received.
  settle(now);
  const auto at = static_cast<std::uint16_t>(s % kSlots);
  Slot& slot = slots_[at];
  const auto bit = static_cast<std::uint8_t>(1u << path);
  Micros lead = 0;
  if (first) {
    // The window takes a number only once its slot's last number has left it, but that one may
    // still be counted: it is settled now.
    if (slot.pending) close(slot, now);
    // Entries of replaced numbers stay in the ring until they reach its head, so it can fill up
    // while fewer slots are pending. The oldest entry makes room.
    if (count_ == kSlots) {
      const auto [oldAt, oldNumber] = order_[head_];
      if (slots_[oldAt].pending && slots_[oldAt].number == oldNumber) close(slots_[oldAt], now);
      head_ = (head_ + 1) % kSlots;
      --count_;
    }
    slot = Slot{s, now, bit, true};
    order_[(head_ + count_) % kSlots] = {at, s};
    ++count_;
  } else {
    // A copy of a number already settled, or carried already over this path, is not counted.
    if (!slot.pending || slot.number != s || (slot.carried & bit)) return;
    slot.carried |= bit;
    lead = now - slot.firstAt;
  }
  Second& sec = secondOf(now);
  const std::size_t b = bucketOf(lead);
  // First copies enter with lead 0, so a path that was first for at least half of its answers
  // shows a median of 0.
  for (Counts* c : {&counts(sec, path), &total_[path]}) {
    ++c->received;
    if (first) ++c->first;
    ++c->leads[b];
  }
}

PathStats::Figures PathStats::figuresOf(const Counts& c) {
  Figures f{c.received, c.first, c.missing, std::nullopt};
  std::uint64_t all = 0;
  for (auto n : c.leads) all += n;
  if (all == 0) return f;
  // The lower median: the sample at place (all + 1) / 2 in order.
  const std::uint64_t want = (all + 1) / 2;
  std::uint64_t seen = 0;
  for (std::size_t b = 0; b < kBuckets; ++b) {
    seen += c.leads[b];
    if (seen >= want) {
      f.leadP50Us = valueOf(b);
      break;
    }
  }
  return f;
}

void PathStats::taken(std::uint64_t datagrams, Micros now) {
  if (datagrams == 0) return;
  const Micros index = now / 1'000'000;
  TakenSecond& sec = takenSeconds_[static_cast<std::size_t>(index) % takenSeconds_.size()];
  if (sec.index != index) sec = TakenSecond{index, 0};
  sec.taken += datagrams;
  takenTotal_ += datagrams;
}

PathStats::Report PathStats::report(Micros now) {
  settle(now);
  const Micros current = now / 1'000'000;
  const auto inWindow = [current](Micros index) {
    // Places never used still have index -1 and are left out.
    return index >= 0 && current - index <= static_cast<Micros>(kWindowSeconds);
  };
  Report r;
  r.sent.total = takenTotal_;
  for (const auto& sec : takenSeconds_)
    if (inWindow(sec.index)) r.sent.window += sec.taken;
  for (std::size_t p = 0; p < paths_; ++p) {
    Counts sum;
    for (const auto& sec : seconds_) {
      if (!inWindow(sec.index)) continue;
      const Counts& c = sec.paths[p];
      sum.received += c.received;
      sum.first += c.first;
      sum.missing += c.missing;
      // Buckets are added up before the median is taken, since medians of single seconds cannot be
      // combined into one.
      for (std::size_t b = 0; b < kBuckets; ++b) sum.leads[b] += c.leads[b];
    }
    r.window.push_back(figuresOf(sum));
    r.total.push_back(figuresOf(total_[p]));
  }
  return r;
}

namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string object(const PathStats::Figures& f) {
  return "{\"received\":" + std::to_string(f.received) + ",\"first\":" + std::to_string(f.first) +
         ",\"missing\":" + std::to_string(f.missing) +
         ",\"lead_p50_us\":" + (f.leadP50Us ? std::to_string(*f.leadP50Us) : std::string("null")) + "}";
}

}  // namespace

std::string formatStatsLine(const PathStats::Report& r, const std::vector<std::string>& addresses,
                            std::chrono::milliseconds uptime) {
  std::string line = "{\"velmor_mpath_stats\":1,\"uptime_ms\":" + std::to_string(uptime.count()) +
                     ",\"window_s\":" + std::to_string(PathStats::kWindowSeconds) + ",\"paths\":[";
  for (std::size_t p = 0; p < r.total.size(); ++p) {
    if (p) line += ',';
    // A path with no entry in addresses is still printed, under an empty name.
    line += "{\"path\":" + quoted(p < addresses.size() ? addresses[p] : std::string()) +
            ",\"window\":" + object(r.window[p]) + ",\"total\":" + object(r.total[p]) + "}";
  }
  return line + "],\"sent\":{\"window\":" + std::to_string(r.sent.window) +
         ",\"total\":" + std::to_string(r.sent.total) + "}}\n";
}

}  // namespace velmor::relay

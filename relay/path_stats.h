// What each of the client's paths does for the server's answers: how many it carried, how many it
// carried first, how many it missed that another path carried, and how far behind the first copy
// its own copies come. Fed by the client's window as it decides first copies; no clock of its own.
// Beside them, the datagrams the client took from the application, over the same window.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor::relay {

class PathStats {
 public:
  using Micros = std::int64_t;  // a monotonic time in microseconds

  static constexpr std::size_t kMaxPaths = 8;
  // A copy later than this after the first is no copy: the path missed that answer.
  static constexpr Micros kSettle = 1'000'000;
  // The sliding window: the current second and this many whole seconds before it.
  static constexpr std::size_t kWindowSeconds = 10;

  struct Figures {
    std::uint64_t received = 0;  // answers that came over the path (each number once)
    std::uint64_t first = 0;     // of them, the first copy of their number
    std::uint64_t missing = 0;   // answers another path carried and this one did not
    // How long after the first copy this path's copy came, median over its answers; empty
    // without any.
    std::optional<std::uint32_t> leadP50Us;
  };
  struct Sent {
    std::uint64_t window = 0;
    std::uint64_t total = 0;
  };
  struct Report {
    std::vector<Figures> window;  // the sliding window, one per path
    std::vector<Figures> total;   // since the client started
    Sent sent;                    // datagrams taken from the application
  };

  // Paths beyond kMaxPaths are not counted.
  explicit PathStats(std::size_t paths);

  // A copy of number s over path p at time now; first when the window took it as the number's
  // first copy, otherwise a copy of a number the window has seen.
  void copy(std::size_t path, std::uint32_t s, bool first, Micros now);
  // Counts the paths that missed the numbers whose first copy is older than kSettle.
  void settle(Micros now);
  // Settles every number at once: the numbers that follow belong to another numbering.
  void settleAll(Micros now);
  // The client took this many datagrams from the application since it last said; they count in
  // now's second.
  void taken(std::uint64_t datagrams, Micros now);
  // Settles what is due and reports.
  Report report(Micros now);
  std::size_t paths() const { return paths_; }

 private:
  // Leads to the microsecond on a scale of 16 steps per doubling (within 1/16 of the value).
  static constexpr std::size_t kSteps = 16;
  static constexpr std::size_t kBuckets = 18 * kSteps;  // up to 2^21 us, beyond kSettle
  static std::size_t bucketOf(Micros lead);
  static std::uint32_t valueOf(std::size_t bucket);

  struct Counts {
    std::uint64_t received = 0, first = 0, missing = 0;
    std::array<std::uint32_t, kBuckets> leads{};
  };
  struct Second {
    Micros index = -1;  // the second since the epoch that it counts
    std::vector<Counts> paths;
  };
  // A number whose copies are still counted.
  struct Slot {
    std::uint32_t number = 0;
    Micros firstAt = 0;
    std::uint8_t carried = 0;  // one bit per path
    bool pending = false;
  };
  static constexpr std::size_t kSlots = 2048;  // the replay window's span

  Counts& counts(Second& sec, std::size_t path) { return sec.paths[path]; }
  Second& secondOf(Micros now);
  void close(Slot& slot, Micros now);
  static Figures figuresOf(const Counts& c);

  std::size_t paths_;
  std::array<Slot, kSlots> slots_{};
  // The numbers whose copies are still counted, in order of their first copy: slot and number.
  std::array<std::pair<std::uint16_t, std::uint32_t>, kSlots> order_{};
  std::size_t head_ = 0, count_ = 0;
  std::array<Second, kWindowSeconds + 1> seconds_;
  std::vector<Counts> total_;
  // The datagrams taken, by second like seconds_ but apart from it, so that the answers' counting
  // reads and writes what it did before they were counted.
  struct TakenSecond {
    Micros index = -1;
    std::uint64_t taken = 0;
  };
  std::array<TakenSecond, kWindowSeconds + 1> takenSeconds_{};
  std::uint64_t takenTotal_ = 0;
};

// One stats line: a JSON object with a version, then a line feed. addresses names each path.
std::string formatStatsLine(const PathStats::Report& r, const std::vector<std::string>& addresses,
                            std::chrono::milliseconds uptime);

}  // namespace velmor::relay

#pragma once
// How many of the live session's latest probes are kept: the window the ping graph spans.

namespace velmor {

inline constexpr int liveSampleCapacity = 60;

}  // namespace velmor

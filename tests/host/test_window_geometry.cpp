/*
 * Checks that ScaleForDpi scales all four numbers of kMainWindow, origin included, by dpi / 96 and
 * drops the fraction.
 */
#include "window_geometry.h"

#include <gtest/gtest.h>

namespace velmor::host {
namespace {

TEST(WindowGeometry, ScaledForTheMonitorsDpi) {
  const struct {
    int dpi;
    // At 120 the origin's 10 * 120 / 96 is 12.5 and must come out as 12.
    WindowRect expected;
  } cases[] = {
      {96, {10, 10, 1280, 720}},
      {144, {15, 15, 1920, 1080}},
      {120, {12, 12, 1600, 900}},
      // Truncated, not rounded: 1280 * 106 / 96 is 1413.3, 720 * 106 / 96 is 795.
      {106, {11, 11, 1413, 795}},
  };
  for (const auto& c : cases) EXPECT_EQ(ScaleForDpi(kMainWindow, c.dpi), c.expected) << c.dpi;
}

}  // namespace
}  // namespace velmor::host

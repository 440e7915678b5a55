#pragma once
// The main window's place and size in physical pixels for a monitor's DPI. Free of Qt, like the
// platform seam.

namespace velmor::host {

struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

inline constexpr WindowRect kMainWindow{10, 10, 1280, 720};  // logical pixels
inline constexpr int kBaseDpi = 96;

// Each of origin and size multiplied by dpi / 96 and truncated to whole pixels.
WindowRect ScaleForDpi(WindowRect logical, int dpi);

}  // namespace velmor::host

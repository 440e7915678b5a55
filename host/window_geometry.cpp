#include "window_geometry.h"

namespace velmor::host {

WindowRect ScaleForDpi(WindowRect logical, int dpi) {
  const double scale = double(dpi) / kBaseDpi;
  auto scaled = [scale](int v) { return int(v * scale); };
  return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

}  // namespace velmor::host

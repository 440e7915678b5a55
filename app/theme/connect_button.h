#pragma once
// The connect button's geometry, layers and motion.
#include <QRgb>

#include <chrono>

namespace velmor::theme {

using namespace std::chrono_literals;

namespace connectButton {
inline constexpr qreal box = 240;
inline constexpr qreal halo = 210;
inline constexpr qreal ring = 226;
inline constexpr qreal inner = 216;
inline constexpr qreal core = 176;
inline constexpr qreal symbol = 70;
// The box of the focus ring, round the ring and inside the square.
inline constexpr qreal focusRing = 238;
inline constexpr auto haloAnimation = 400ms;
inline constexpr auto ringAnimation = 300ms;
inline constexpr auto coreAnimation = 380ms;
inline constexpr auto pressAnimation = 120ms;
// The slow connected turn moves about a degree and a half per frame at 60 frames a second; at
// 20 it looks the same (the sweep changes colour slowly along the rim) and costs a third.
inline constexpr auto connectedFrame = 50ms;
// The height of the bands a frame is painted in (device pixels; see ConnectButton::paintEvent).
inline constexpr int paintBand = 40;
inline constexpr qreal pressedScale = 0.95;
inline constexpr auto busySpin = 1100ms;
inline constexpr auto connectedSpin = 4000ms;
inline constexpr qreal haloConnectedOpacity = 0.45;
inline constexpr qreal haloBusyOpacity = 0.25;
inline constexpr qreal haloBlur = 70;
inline constexpr qreal haloSpread = 6;
inline constexpr qreal haloCyanOpacity = 0.18;
inline constexpr qreal haloCyanBlur = 110;
inline constexpr qreal haloCyanSpread = 4;
inline constexpr qreal ringOnOpacity = 1.0;
inline constexpr qreal ringErrorOpacity = 0.9;
inline constexpr qreal ringIdleOpacity = 0.35;
// Under the pointer the faint ring lifts to this (a ring already brighter stays as it is).
inline constexpr qreal ringHoverOpacity = 0.65;
inline constexpr QRgb coreTop = 0xFF1C2030;
inline constexpr qreal coreShadowOpacity = 0.35;
inline constexpr qreal coreShadowBlur = 30;
inline constexpr qreal coreShadowSpread = -18;
inline constexpr qreal coreShadowOffset = -8;  // upwards
inline constexpr qreal highlight = 50;
inline constexpr qreal highlightBoxWidth = 70;
inline constexpr qreal highlightBoxHeight = 50;
inline constexpr qreal highlightTop = 18;
inline constexpr qreal highlightRight = 30;
inline constexpr qreal highlightOnOpacity = 0.35;
inline constexpr qreal highlightOffOpacity = 0.08;
}  // namespace connectButton

}  // namespace velmor::theme

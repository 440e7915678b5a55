#pragma once
// The palette, the brand gradient and the ping bands the whole application draws with.
#include <QColor>
#include <QLinearGradient>
#include <QRectF>

#include <optional>

namespace velmor::theme {

// ---- palette (ARGB)
inline constexpr QRgb background = 0xFF05060A;
inline constexpr QRgb backgroundTop = 0xFF0B0D16;
inline constexpr QRgb surface = 0xFF10121C;
inline constexpr QRgb raised = 0xFF181B29;
inline constexpr QRgb text = 0xFFF4F6FF;
inline constexpr QRgb muted = 0xFF8D93AD;
inline constexpr QRgb dim = 0xFF5D6280;
inline constexpr QRgb fill = 0x0FFFFFFF;
inline constexpr QRgb hairline = 0x1AFFFFFF;
inline constexpr QRgb violet = 0xFFB388FF;
inline constexpr QRgb cyan = 0xFF7CF7FF;
inline constexpr QRgb pink = 0xFFFF7AD9;
inline constexpr QRgb good = 0xFF5CFFB0;
inline constexpr QRgb warn = 0xFFFFD27A;
inline constexpr QRgb bad = 0xFFFF6B8B;
inline constexpr QRgb navBar = 0xE6111320;
inline constexpr QRgb black = 0xFF000000;
inline constexpr QRgb white = 0xFFFFFFFF;

QColor color(QRgb argb);
// The colour with its alpha replaced by `opacity` (0 to 1).
QColor withOpacity(QRgb argb, qreal opacity);

// cyan, violet, pink at equal spacing, from the top-right corner of `bounds` to its bottom-left.
QLinearGradient brandGradient(const QRectF& bounds);

// ---- ping bands
// good (up to 70 ms), warn (71 to 120 ms), bad (above), missing (no value).
enum class PingBand { low, middling, high, missing };
inline constexpr int goodPingMax = 70;
inline constexpr int warnPingMax = 120;
PingBand pingBand(std::optional<int> ms);
// The band's colour; a missing value takes `missing` (the showing screen names it).
QColor pingColor(std::optional<int> ms, QRgb missing);

}  // namespace velmor::theme

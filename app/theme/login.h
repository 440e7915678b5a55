#pragma once
// Sizes of the login screen.
#include <QMargins>

#include <chrono>

namespace velmor::theme {

using namespace std::chrono_literals;

namespace login {
inline constexpr qreal logo = 88;
inline constexpr qreal wordmark = 26;
inline constexpr qreal taglineSize = 18;
inline constexpr qreal pasteIcon = 22;
inline constexpr int pasteWidth = 48;
inline constexpr qreal errorSize = 16;
inline constexpr qreal errorIcon = 18;
inline constexpr auto errorAnimation = 180ms;
inline constexpr int width = 420;
// The logo's glow reaches about three deviations of its blur beyond the square.
inline constexpr int shadowRoom = 110;
inline constexpr int logoGap = 20;
inline constexpr int wordmarkGap = 12;
inline constexpr int taglineGap = 36;
inline constexpr int errorGap = 18;
inline constexpr int buttonGap = 22;
inline constexpr QMargins errorMargins{4, 10, 4, 0};
inline constexpr int errorIconGap = 8;
// The width an error line measures its height at before it has one of its own.
inline constexpr int errorMeasureWidth = 200;
inline constexpr int botGap = 14;
inline constexpr int botLineGap = 2;
inline constexpr qreal botTitleSize = 18;
inline constexpr qreal botLineSize = 15;
inline constexpr qreal botChevron = 24;
}  // namespace login

}  // namespace velmor::theme

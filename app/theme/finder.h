#pragma once
// Sizes and style records of the route finder.
#include "theme/controls.h"

#include <chrono>

namespace velmor::theme {

using namespace std::chrono_literals;

namespace finder {
inline constexpr qreal introSize = 16.5;
inline constexpr qreal cardTitle = 18;
inline constexpr qreal footnote = 14;
inline constexpr qreal choiceFillOpacity = 0.12;
inline constexpr auto choiceAnimation = 180ms;
inline constexpr int chipGap = 8;
inline constexpr qreal progressText = 16;
inline constexpr qreal warningSize = 16;
inline constexpr qreal heading = 22;
inline constexpr qreal rankSize = 22;
inline constexpr qreal nameSize = 17;
inline constexpr qreal detailSize = 14.5;
inline constexpr qreal badgeSize = 16;
inline constexpr qreal badgeFillOpacity = 0.12;
inline constexpr qreal badgeRadius = 12;
inline constexpr qreal backIcon = 26;
inline constexpr qreal titleSize = 28;
// Below the last element: room for the start button's glow when it is last.
inline constexpr int bottomRoom = 64;
}  // namespace finder

// The route finder's choices: cyan, a little larger, animated.
inline const ChipStyle choiceChipStyle{cyan, finder::choiceFillOpacity, 1.0, chip::textSize + 1, finder::choiceAnimation};
inline const TextButtonStyle finderButtonStyle{.disabledOpacity = 0.4};
inline const TextButtonStyle stopButtonStyle{.color = bad, .disabledOpacity = 0.4};

}  // namespace velmor::theme

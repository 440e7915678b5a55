#pragma once
// Sizes and style records of the route finder.
#include "theme/controls.h"

#include <QMargins>

#include <chrono>

namespace velmor::theme {

using namespace std::chrono_literals;

namespace finder {
inline constexpr qreal introSize = 16.5;
inline constexpr qreal introHeight = 1.5;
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
inline constexpr int headerGap = 6;    // between the back button and the title, and under them
inline constexpr int introGap = 16;    // under the intro line
inline constexpr int partGap = 12;     // between the cards, the progress, the button and the results
inline constexpr int cardGap = 10;     // between a card's title, content and footnote
inline constexpr int progressTop = 6;
inline constexpr int progressGap = 8;  // between the bar and its text
inline constexpr int resultsTop = 8;
// A result row: its padding, the gaps of its parts, the rank's and the badge's least widths.
inline constexpr QMargins rowPadding{14, 12, 14, 12};
inline constexpr int rowGap = 14;
inline constexpr int rowLineGap = 2;
inline constexpr int inUseGap = 4;
inline constexpr qreal inUseIcon = 16;
inline constexpr int rankWidth = 22;
inline constexpr int badgeWidth = 56;
// Below the last element: room for the start button's glow when it is last.
inline constexpr int bottomRoom = 64;
}  // namespace finder

// The route finder's choices: cyan, a little larger, animated.
inline const ChipStyle choiceChipStyle{cyan, finder::choiceFillOpacity, 1.0, chip::textSize + 1, finder::choiceAnimation};
inline const TextButtonStyle finderButtonStyle{.disabledOpacity = 0.4};
inline const TextButtonStyle stopButtonStyle{.color = bad, .disabledOpacity = 0.4};

}  // namespace velmor::theme

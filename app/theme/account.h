#pragma once
// Sizes and style records of the account screen: the plan card and the account items.
#include "theme/controls.h"

namespace velmor::theme {

namespace plan {
inline constexpr qreal radius = 26;
inline constexpr int pad = 20;
inline constexpr qreal nameSize = 17;
inline constexpr qreal daysSize = 56;
inline constexpr qreal daysLabelSize = 17;
inline constexpr qreal gbSize = 22;
inline constexpr qreal barHeight = 8;
inline constexpr qreal trackOpacity = 0.10;
inline constexpr qreal lowRatio = 0.2;
inline constexpr qreal badgeSize = 14;
inline constexpr qreal badgeOpacity = 0.14;
inline constexpr qreal warningSize = 15;
inline constexpr int gap = 12;      // between the card's lines
inline constexpr int daysGap = 8;   // between the days, their label and the volume
// The card's wash, from its top right to its bottom left, and its outline.
inline constexpr qreal washVioletOpacity = 0.20;
inline constexpr qreal washCyanOpacity = 0.08;
inline constexpr qreal border = 1;
}  // namespace plan

namespace account {
inline constexpr qreal itemTitleSize = 18;
inline constexpr qreal itemSubtitleSize = 14.5;
inline constexpr qreal chevron = 22;
inline constexpr qreal footerSize = 14;
inline constexpr int itemGap = 10;
inline constexpr qreal spinner = 22;
inline constexpr qreal spinnerStroke = 2.5;
inline constexpr int itemIconGap = 14;  // between an item's badge and its lines
inline constexpr int sectionGap = 18;   // under the title and under the plan card
inline constexpr int footerGap = 14;
}  // namespace account

inline const ProgressBarStyle planBarStyle{plan::barHeight, white, plan::trackOpacity, std::nullopt};
inline const ProgressBarStyle planBarLowStyle{plan::barHeight, white, plan::trackOpacity, warn};

}  // namespace velmor::theme

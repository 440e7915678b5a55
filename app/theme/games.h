/*
 * Two sets of compile-time constants kept in separate namespaces, because names such as nameSize
 * and pingSize occur in both with different values: nameSize is 19 in games and 16 in card.
 */
#pragma once
// Sizes of the games screen and its game cards.
#include <QtGlobal>

namespace velmor::theme {

namespace games {
inline constexpr qreal nameSize = 19;
inline constexpr qreal lineSize = 15;
inline constexpr qreal pingSize = 16;
// On the 0 to 1 scale: 0.12 is an alpha of about 31 out of 255.
inline constexpr qreal pingFillOpacity = 0.12;
inline constexpr qreal pingRadius = 12;
inline constexpr qreal emptyIcon = 56;
inline constexpr qreal searchIcon = 22;
}  // namespace games

namespace card {
inline constexpr int width = 124;
inline constexpr int height = 156;
inline constexpr qreal radius = 22;
inline constexpr qreal glowDiameter = 120;
inline constexpr qreal glowOpacity = 0.85;
inline constexpr qreal shadeFrom = 0.35;
inline constexpr qreal shadeOpacity = 0.85;
inline constexpr qreal chipOpacity = 0.5;
inline constexpr qreal pingSize = 13;
inline constexpr qreal nameSize = 16;
inline constexpr int pad = 12;
}  // namespace card

}  // namespace velmor::theme

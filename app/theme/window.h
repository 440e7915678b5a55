#pragma once
// Sizes and durations of the window's frame: input fields, the faces' fade, the splash, the nav
// bar, the snack bar, the dialog and the tab pages (logical pixels).
#include <QtGlobal>

#include <chrono>

namespace velmor::theme {

using namespace std::chrono_literals;

// ---- sizes (logical pixels) and durations, by the element that uses them
namespace input {
inline constexpr qreal radius = 18;
inline constexpr int padH = 18;
inline constexpr int padV = 16;
inline constexpr qreal border = 1.0;
inline constexpr qreal focusBorder = 1.4;
inline constexpr qreal textSize = 18;
inline constexpr qreal selectionOpacity = 0.45;  // of violet, behind selected text
inline constexpr qreal cursorWidth = 1.5;
// Half a blink of the cursor when the desktop gives no flash time.
inline constexpr auto cursorBlink = 500ms;
}  // namespace input

namespace faces {
inline constexpr auto fade = 300ms;
}

namespace splash {
inline constexpr qreal logo = 84;
inline constexpr int gap = 22;
inline constexpr qreal wordmark = 22;
}  // namespace splash

namespace navbar {
inline constexpr int height = 68;
inline constexpr qreal radius = 26;
inline constexpr int side = 16;
inline constexpr int bottom = 14;
inline constexpr qreal icon = 25;
inline constexpr qreal label = 15;
inline constexpr int gap = 1;
inline constexpr qreal shadowOpacity = 0.45;
inline constexpr qreal shadowBlur = 30;
inline constexpr qreal shadowOffset = 12;
}  // namespace navbar

namespace snack {
inline constexpr auto shown = 4000ms;
inline constexpr auto appear = 200ms;
inline constexpr int side = 16;
inline constexpr int bottom = 96;
// From the page's edge, where a full page has no navigation bar to clear.
inline constexpr int edge = 16;
inline constexpr qreal radius = 16;
inline constexpr qreal textSize = 16;
inline constexpr int padH = 16;
inline constexpr int padV = 14;
// A long message shows this many lines, the last ending in an ellipsis.
inline constexpr int maxLines = 3;
}  // namespace snack

namespace dialog {
inline constexpr qreal radius = 26;
inline constexpr qreal titleSize = 22;
inline constexpr qreal contentSize = 16;
inline constexpr qreal contentHeight = 1.6;
inline constexpr int width = 400;
inline constexpr int pad = 24;
inline constexpr qreal scrimOpacity = 0.55;
inline constexpr qreal actionSize = 17;
inline constexpr int gap = 12;        // between title, text and actions
inline constexpr int actionGap = 4;
}  // namespace dialog

namespace mainWindow {
// The smallest window in which every screen is whole at the largest text scale (1.2): the home
// page, the widest at its narrowest, needs 395; the height shows the header, the connect button
// and the status line above the floating bar before anything scrolls.
inline constexpr int minWidth = 420;
inline constexpr int minHeight = 560;
}  // namespace mainWindow

namespace page {
// Room below a tab's content, so the floating bar covers none of it.
inline constexpr int bottomRoom = navbar::height + navbar::bottom + 24;
inline constexpr int side = 20;
inline constexpr int top = 24;
// One column width for every tab, so nothing jumps when the tab changes.
inline constexpr int maxWidth = 640;
inline constexpr int rowGap = 10;
// A panel's lone sentence while there is nothing else to show.
inline constexpr qreal noticeSize = 17;
// Between a column and its scroll bar, inside the side margin.
inline constexpr int scrollBarGap = 6;
}  // namespace page

}  // namespace velmor::theme

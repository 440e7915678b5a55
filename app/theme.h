#pragma once
// The look of the whole application as data: palette, brand gradient, ping bands, text styles,
// sizes and durations. Widgets take every colour and size from here.

#include "core/live_samples.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QMargins>
#include <QMarginsF>
#include <QPalette>
#include <QRectF>
#include <QString>

#include <chrono>
#include <optional>

namespace velmor::theme {

using namespace std::chrono_literals;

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

// ---- text
inline constexpr const char* textFamily = "Markazi";
inline constexpr const char* brandFamily = "Readex";

struct TextStyle {
  QString family = QString::fromLatin1(textFamily);
  qreal size = 16;  // logical pixels, before the text scale
  QRgb color = text;
  int weight = 400;
  std::optional<qreal> height;  // line height as a factor of the size
  qreal letterSpacing = 0;      // logical pixels

  // The font at the current text scale.
  QFont font() const;
  // Line height in logical pixels at the current text scale (the font's own when none is set).
  qreal lineHeight() const;
};

// Titles and large numbers: "Markazi", bold unless told otherwise.
TextStyle display(qreal size, QRgb color = text, std::optional<qreal> height = std::nullopt, int weight = 700);
// Running text in "Markazi".
TextStyle body(qreal size, QRgb color = text, int weight = 400);

// The user's text-size setting may change text by at most 10 % down and 20 % up.
inline constexpr qreal minTextScale = 0.9;
inline constexpr qreal maxTextScale = 1.2;
qreal clampTextScale(qreal desktopScale);
// The desktop's text scale: the application font's size against the platform's default size.
qreal desktopTextScale(const QFont& applicationFont);
// The scale every TextStyle is drawn at; the root sets it, clamped, before any page is built.
void setTextScale(qreal scale);
qreal textScale();

// ---- the application theme
struct Theme {
  QFont font;          // "Markazi", the application's default
  QPalette palette;    // dark, from the palette above
  QString styleSheet;  // input fields, scroll areas, tool tips
};
Theme buildTheme();

// ---- sizes (logical pixels) and durations, by the element that uses them
namespace input {
inline constexpr qreal radius = 18;
inline constexpr int padH = 18;
inline constexpr int padV = 16;
inline constexpr qreal border = 1.0;
inline constexpr qreal focusBorder = 1.4;
inline constexpr qreal textSize = 18;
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
}  // namespace dialog

namespace page {
// Room below a tab's content, so the floating bar covers none of it.
inline constexpr int bottomRoom = navbar::height + navbar::bottom + 24;
inline constexpr int side = 20;
inline constexpr int top = 24;
inline constexpr int maxWidth = 560;
inline constexpr int rowGap = 10;
}  // namespace page

namespace panel {
inline constexpr qreal radius = 22;
inline constexpr qreal highlightOpacity = 0.6;
inline constexpr int pad = 16;
inline constexpr qreal pressOpacity = 0.06;
}  // namespace panel

namespace button {
inline constexpr int height = 58;
inline constexpr qreal radius = 18;
inline constexpr qreal disabledOpacity = 0.5;
inline constexpr auto opacityAnimation = 150ms;
inline constexpr qreal shadowOpacity = 0.4;
inline constexpr qreal shadowBlur = 28;
inline constexpr qreal shadowOffset = 10;
inline constexpr qreal spinner = 22;
inline constexpr qreal spinnerStroke = 2.5;
inline constexpr qreal labelSize = 22;
}  // namespace button

namespace badge {
inline constexpr qreal size = 44;
inline constexpr qreal radius = 14;
inline constexpr qreal fillOpacity = 0.13;
inline constexpr qreal borderOpacity = 0.18;
inline constexpr qreal icon = 22;
}  // namespace badge

namespace section {
inline constexpr qreal titleSize = 34;
inline constexpr qreal titleHeight = 1.2;
inline constexpr int gap = 2;
inline constexpr qreal subtitleSize = 16.5;
inline constexpr qreal subtitleHeight = 1.5;
}  // namespace section

namespace switcher {
inline constexpr qreal width = 52;
inline constexpr qreal height = 30;
inline constexpr qreal knobInset = 4;
}  // namespace switcher

namespace chip {
inline constexpr qreal height = 34;
inline constexpr qreal radius = 17;
inline constexpr int padH = 14;
inline constexpr qreal textSize = 15;
}  // namespace chip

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

namespace games {
inline constexpr qreal nameSize = 19;
inline constexpr qreal lineSize = 15;
inline constexpr qreal pingSize = 16;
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
}  // namespace plan

namespace account {
inline constexpr qreal itemTitleSize = 18;
inline constexpr qreal itemSubtitleSize = 14.5;
inline constexpr qreal chevron = 22;
inline constexpr qreal footerSize = 14;
inline constexpr int itemGap = 10;
inline constexpr qreal spinner = 22;
inline constexpr qreal spinnerStroke = 2.5;
}  // namespace account

namespace connectButton {
inline constexpr qreal box = 240;
inline constexpr qreal halo = 210;
inline constexpr qreal ring = 226;
inline constexpr qreal inner = 216;
inline constexpr qreal core = 176;
inline constexpr qreal symbol = 70;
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

namespace status {
inline constexpr qreal headlineSize = 38;
inline constexpr qreal headlineHeight = 1.25;
inline constexpr auto headlineFade = 220ms;
inline constexpr qreal sublineSize = 17;
inline constexpr auto clockTick = 1000ms;
}  // namespace status

namespace live {
inline constexpr int graphHeight = 64;
inline constexpr int capacity = liveSampleCapacity;
inline constexpr qreal topFactor = 1.25;
inline constexpr qreal minTop = 60;
inline constexpr qreal maxTop = 600;
inline constexpr qreal emptyTop = 100;
inline constexpr qreal dotRadius = 2.5;
inline constexpr qreal dotLift = 3;
inline constexpr qreal lineWidth = 2.4;
inline constexpr qreal titleSize = 17;
inline constexpr qreal exitSize = 14.5;
inline constexpr qreal figureSize = 26;
inline constexpr qreal msSize = 13;
inline constexpr qreal chipLabelSize = 14.5;
inline constexpr qreal chipValueSize = 15.5;
inline constexpr int chipGap = 14;
inline constexpr int chipLineGap = 6;
inline constexpr int gap = 10;
inline constexpr qreal closeIcon = 20;
}  // namespace live

namespace home {
inline constexpr int side = 20;
inline constexpr int top = 12;
inline constexpr int bottom = 110;
inline constexpr int maxWidth = 640;
inline constexpr qreal wordmark = 15;
inline constexpr qreal logo = 38;
inline constexpr int logoGap = 10;
inline constexpr int buttonGap = 18;
inline constexpr int statusGap = 10;
inline constexpr int cardsGap = 20;
inline constexpr int cardGap = 10;
inline constexpr int sectionGap = 14;
inline constexpr int rowGap = 10;
inline constexpr int gamesGap = 22;
inline constexpr int stripGap = 12;
inline constexpr qreal pillRadius = 30;
inline constexpr int pillPadH = 12;
inline constexpr int pillPadV = 5;
inline constexpr qreal pillDot = 7;
inline constexpr int pillDotGap = 7;
inline constexpr qreal pillLabel = 15;
inline constexpr qreal pillGlowBlur = 8;
inline constexpr auto pillAnimation = 250ms;
inline constexpr qreal cardTitle = 15;
inline constexpr int cardLine = 38;
inline constexpr qreal pingValue = 30;
inline constexpr qreal infoValue = 28;
inline constexpr qreal cardCaption = 14;
inline constexpr qreal measureWord = 18;
inline constexpr qreal measureSpinner = 18;
inline constexpr qreal measureStroke = 2;
inline constexpr qreal pickerRadius = 20;
inline constexpr qreal segmentRadius = 15;
inline constexpr int pickerPad = 5;
inline constexpr int segmentPadV = 8;
inline constexpr qreal segmentLabel = 18;
inline constexpr auto segmentAnimation = 200ms;
inline constexpr qreal lockedOpacity = 0.55;
inline constexpr auto lockAnimation = 200ms;
inline constexpr qreal rowIcon = 26;
inline constexpr int rowIconGap = 12;
inline constexpr qreal rowTitle = 18;
inline constexpr qreal rowSubtitle = 14.5;
inline constexpr qreal chevron = 22;
inline constexpr qreal gamesTitle = 22;
inline constexpr qreal gamesLink = 16;
inline constexpr int pullDistance = 80;
// A wheel pull: upward notches at the top add up; past this much (in eighths of a degree, two
// notches) one refresh starts, and the wheel must rest this long before the next pull counts.
inline constexpr int wheelPull = 240;
inline constexpr qreal segmentTextPad = 6;
inline constexpr auto wheelRest = 400ms;
inline constexpr qreal refreshDisc = 40;
inline constexpr qreal refreshSpinner = 22;
inline constexpr qreal refreshStroke = 2.5;
}  // namespace home

// ---- home: style records
// A card of the home screen's row of three: its padding, a title, the value's line and a caption.
struct CardStyle {
  QMargins padding;
  TextStyle title;
  int line = 0;  // the value line's height
  TextStyle value;
  TextStyle caption;
};
// The ping card: a card whose value is a ping, a word that asks to measure, or a spinner.
struct PingCardStyle {
  CardStyle card;
  TextStyle measure;
  qreal spinner = 0;
  qreal spinnerStroke = 0;
};
// A row: a gradient icon, a title over a subtitle, and something at the end side.
struct RowStyle {
  QMargins padding;
  qreal icon = 0;
  int iconGap = 0;
  TextStyle title;
  TextStyle subtitle;
};
namespace home {
inline const CardStyle infoCard{QMargins(14, 10, 14, 12), body(cardTitle, muted), cardLine,
                                display(infoValue, text, 1.1), body(cardCaption, dim)};
inline const PingCardStyle pingCard{{infoCard.padding, infoCard.title, cardLine, display(pingValue, text, 1.1), infoCard.caption},
                                    body(measureWord, text, 700), measureSpinner, measureStroke};
// The rows with a switch at the end, and the taller best-route row with its chevron.
inline const RowStyle row{QMargins(14, 10, 14, 10), rowIcon, rowIconGap, body(rowTitle, text, 600), body(rowSubtitle, muted)};
inline const RowStyle linkRow{QMargins(14, 12, 14, 12), row.icon, row.iconGap, row.title, row.subtitle};
}  // namespace home
namespace live {
inline constexpr QMargins cardPadding{16, 12, 16, 14};
// The session card's close button stands nearer its end edge.
inline constexpr QMargins sessionPadding{16, 12, 8, 14};
inline constexpr int headerGap = 8;
}  // namespace live
namespace pill {
inline constexpr QMargins padding{10, 3, 10, 3};
}  // namespace pill

namespace finder {
inline constexpr qreal introSize = 16.5;
inline constexpr qreal cardTitle = 18;
inline constexpr qreal footnote = 14;
inline constexpr qreal choiceFillOpacity = 0.12;
inline constexpr auto choiceAnimation = 180ms;
inline constexpr int chipGap = 8;
inline constexpr qreal barHeight = 8;
inline constexpr QRgb barTrack = 0xFF181B29;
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
inline constexpr qreal textButton = 17;
}  // namespace finder

// ---- style records of the shared controls: chip, text button, progress bar
namespace chip {
inline constexpr qreal disabledOpacity = 0.5;
}  // namespace chip

// A selectable chip: its accent when selected, at these opacities; `change` animates between the two
// looks (none when zero).
struct ChipStyle {
  QRgb accent = violet;
  qreal fillOpacity = 0.16;
  qreal borderOpacity = panel::highlightOpacity;
  qreal textSize = chip::textSize;
  std::chrono::milliseconds change = 0ms;
};
inline const ChipStyle chipStyle{};
// The route finder's choices: cyan, a little larger, animated.
inline const ChipStyle choiceChipStyle{cyan, finder::choiceFillOpacity, 1.0, chip::textSize + 1, finder::choiceAnimation};

// A flat button of coloured text; a tint of its colour behind it on hover (and focus, pressed when
// given), its colour faded when disabled (when given).
struct TextButtonStyle {
  QRgb color = cyan;
  qreal textSize = finder::textButton;
  int weight = 600;
  int padV = 8;
  int padH = 16;
  qreal radius = 12;
  qreal hoverOpacity = 0.08;
  bool focusAsHover = false;
  qreal pressedOpacity = 0;   // none when zero
  qreal disabledOpacity = 0;  // none when zero
  bool weightInSheet = false;
};
inline const TextButtonStyle linkButtonStyle{};
inline const TextButtonStyle finderButtonStyle{.disabledOpacity = 0.4};
inline const TextButtonStyle stopButtonStyle{.color = bad, .disabledOpacity = 0.4};
// A dialog's action in its colour and weight.
TextButtonStyle dialogActionStyle(QRgb color, int weight);

// A bar filled from the start side over a rounded track; no fill colour means the brand gradient.
struct ProgressBarStyle {
  qreal height = finder::barHeight;
  QRgb track = finder::barTrack;
  qreal trackOpacity = 1;
  std::optional<QRgb> fill = cyan;
};
inline const ProgressBarStyle progressBarStyle{};
inline const ProgressBarStyle planBarStyle{plan::barHeight, white, plan::trackOpacity, std::nullopt};
inline const ProgressBarStyle planBarLowStyle{plan::barHeight, white, plan::trackOpacity, warn};

}  // namespace velmor::theme

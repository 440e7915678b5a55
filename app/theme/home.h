#pragma once
// Sizes and style records of the home screen: status line, cards, picker, rows, live and session
// cards, the pill.
#include "core/live_samples.h"
#include "theme/controls.h"
#include "theme/text.h"

#include <QMargins>

#include <chrono>

namespace velmor::theme {

using namespace std::chrono_literals;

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
// "All games" beside the games strip's title: quiet text with the rows' chevron after it.
inline const TextButtonStyle allGamesLink{muted, gamesLink, 400, 4, 6, 12, 0.08};
inline constexpr qreal allGamesChevron = 18;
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

// The live card's anti-lag block under its chips: the saved answers, then a row per path with a
// dot for its condition, what it did in words, and its address at the end side.
struct PathRowsStyle {
  int top = 0;     // above the block
  int rowGap = 0;  // between its lines
  qreal dot = 0;
  int dotGap = 0;
  TextStyle row;
  TextStyle address;
};
namespace live {
inline const PathRowsStyle pathRows{8, 4, 7, 8, body(13.5, muted), body(12.5, dim)};
}  // namespace live

}  // namespace velmor::theme

/*
 * Turns one measured route into a ranked row of texts and a badge. A pure function first works out
 * the wording and colours, and the row then builds its labels from them once, in its constructor.
 * Nothing updates a row afterwards, so a new result, rank or pin needs a new row.
 */
#include "screens/route_finder/result_row.h"

#include "controls/fa.h"
#include "controls/text_field.h"
#include "core/games.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace velmor {

using routeFinder::detail::ResultRow;

namespace {

const QString kPercent = QStringLiteral(" درصد");
const QString kJitter = QStringLiteral("نوسان ");
const QString kLoss = QStringLiteral(" · افت بسته ");
const QString kPingTo = QStringLiteral("پینگ این مسیر تا ");
const QString kUnknown = QStringLiteral(" معلوم نیست");
const QString kUnreachable = QStringLiteral("در دسترس نیست");
const QString kInUse = QStringLiteral("همین مسیر استفاده می‌شه");
const QString kNone = QStringLiteral("—");
const QString kDot = QStringLiteral(" · ");

QString number(qint64 v) { return faDigits(QString::number(v)); }

}  // namespace

// The detail has three cases: jitter and loss when the game was measured, a note naming the
// location when only the exit answered, and a plain "unreachable" otherwise.
ResultRowTexts resultRowTexts(int rank, const RouteResult& result) {
  ResultRowTexts t;
  t.rank = number(rank);
  // The first rank is lit only when it has a total, so a list without measured totals has no
  // highlighted winner.
  t.rankColor = rank == 1 && result.total() ? theme::cyan : theme::dim;
  t.name = result.server().name + kDot + regionName(result.server().region);
  if (result.reachable() && result.toGame()) {
    // Loss is a fraction: 0.034 becomes 3.4 and is shown as 3.
    t.detail = kJitter + number(result.jitter()) + kLoss + number(std::lround(result.loss() * 100)) + kPercent;
  } else if (result.reachable()) {
    t.detail = kPingTo + locationName(result.location().value_or(QString())) + kUnknown;
  } else {
    t.detail = kUnreachable;
  }
  const std::optional<int> total = result.total();
  // Tests whether a total is present, not its value, so a total of 0 is still shown as a number.
  t.badge = total ? number(*total) : kNone;
  t.badgeColor = theme::pingColor(total, theme::muted).rgba();
  return t;
}

// texts_ is built from result_, not from the parameter, which has been moved from by then. This
// relies on result_ being declared before texts_ in the class.
ResultRow::ResultRow(int rank, RouteResult result, bool pinned, std::function<void()> onTap, QWidget* parent)
    : Panel(parent, theme::finder::rowPadding), result_(std::move(result)), pinned_(pinned),
      texts_(resultRowTexts(rank, result_)) {
  // Named by server id, so the name stays the same when the ranking changes.
  setObjectName(QStringLiteral("routeResult-") + result_.server().id);
  setSpokenName(texts_.name);
  setHighlighted(pinned);
  // The handler may be empty; the route finder screen passes none for a result that cannot be
  // pinned.
  setOnTap(std::move(onTap));
  auto* row = new QHBoxLayout;
  row->setSpacing(theme::finder::rowGap);
  auto* rankLabel = new TextLabel(texts_.rank, theme::display(theme::finder::rankSize, texts_.rankColor));
  // A common minimum width keeps the names aligned between ranks such as 9 and 10.
  rankLabel->setMinimumWidth(theme::finder::rankWidth);
  rankLabel->setAlignment(Qt::AlignCenter);
  row->addWidget(rankLabel);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(theme::finder::rowLineGap);
  lines->addWidget(new TextLabel(texts_.name, theme::body(theme::finder::nameSize, theme::text, 600)));
  lines->addWidget(new TextLabel(texts_.detail, theme::body(theme::finder::detailSize, theme::muted)));
  if (pinned) {
    auto* inUse = new QHBoxLayout;
    inUse->setSpacing(theme::finder::inUseGap);
    inUse->addWidget(new IconView(Icon::check, theme::good, theme::finder::inUseIcon));
    inUse->addWidget(new TextLabel(kInUse, theme::body(theme::finder::detailSize, theme::good, 600)));
    inUse->addStretch(1);
    lines->addLayout(inUse);
  }
  row->addLayout(lines, 1);
  auto* badge = new Pill(texts_.badge, theme::body(theme::finder::badgeSize, texts_.badgeColor, 700));
  // The fill is the badge's own text colour, thinned, so the two change together with the ping.
  badge->setFill(theme::withOpacity(texts_.badgeColor, theme::finder::badgeFillOpacity));
  badge->setMinimumWidth(theme::finder::badgeWidth);
  badge_ = badge;
  row->addWidget(badge_, 0, Qt::AlignVCenter);
  content()->addLayout(row);
}

}  // namespace velmor

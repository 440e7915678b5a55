/*
 * Formats a finished session as label and value pairs and shows them as chips under a header with
 * a close button. All the chips are created once, and a later summary only changes their values
 * and visibility. This works by position, so the constructor and sessionChips() must keep the same
 * order.
 */
#include "screens/home/session_card.h"

#include "controls/fa.h"
#include "controls/text_field.h"
#include "controls/text_label.h"
#include "theme.h"

#include <QBoxLayout>
#include <QHBoxLayout>

#include <chrono>

namespace velmor {

namespace {

const QString kNone = QStringLiteral("—");
const QString kJitter = QStringLiteral("نوسان");
const QString kLoss = QStringLiteral("افت");
const QString kPercent = QStringLiteral(" درصد");
const QString kLastSession = QStringLiteral("خلاصه‌ی بازی قبلی");
const QString kClose = QStringLiteral("بستن");
const QString kDuration = QStringLiteral("مدت");
const QString kAveragePing = QStringLiteral("میانگین پینگ");
const QString kMinutes = QStringLiteral(" دقیقه");
const QString kUnderAMinute = QStringLiteral("کمتر از یک دقیقه");
const QString kSaved = QStringLiteral("بسته\u200Cهای نجات\u200Cیافته");
const QString kFirstElsewhere = QStringLiteral("زودتر از مسیرهای دیگر");
const QString kPercentSign = QStringLiteral("٪");
// Duration, average, jitter and loss come first; the anti-lag chips follow them.
constexpr int kPlainChips = 4;

QList<ChipText> antiLagChips(const std::optional<AntiLagTotals>& antiLag) {
  // Without totals the labels still come back, with empty values, so that the constructor can
  // create chips for a later session to fill.
  if (!antiLag) return {{kSaved, QString()}, {kFirstElsewhere, QString()}};
  const auto share = antiLag->firstElsewherePercent();
  // The share may be missing even when there are totals; a dash then stands in for it.
  return {{kSaved, faNumber(qint64(antiLag->saved))}, {kFirstElsewhere, share ? faNumber(*share) + kPercentSign : kNone}};
}

}  // namespace

QList<ChipText> sessionChips(const SessionSummary& summary) {
  // The cast drops the rest: 119 seconds give 1 minute, and 59 seconds give 0, which is shown as
  // under a minute.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(summary.duration).count();
  QList<ChipText> chips{{kDuration, minutes >= 1 ? faNumber(int(minutes)) + kMinutes : kUnderAMinute},
                        {kAveragePing, summary.avgPing ? faNumber(*summary.avgPing) : kNone},
                        {kJitter, faNumber(summary.jitter)},
                        {kLoss, faNumber(summary.lossPercent) + kPercent}};
  // The list has four entries without anti-lag and six with it; setSummary() hides chips by this
  // length.
  if (summary.antiLag) chips += antiLagChips(summary.antiLag);
  return chips;
}

SessionCard::SessionCard(SessionSummary summary, std::function<void()> onDismiss, QWidget* parent)
    : Panel(parent, theme::live::sessionPadding), onDismiss_(std::move(onDismiss)) {
  setObjectName(QStringLiteral("sessionCard"));
  setSpokenName(kLastSession);
  auto* header = new QHBoxLayout;
  header->addWidget(new TextLabel(kLastSession, theme::body(theme::live::titleSize, theme::text, 600)));
  header->addStretch(1);
  close_ = new IconButton(Icon::close, theme::dim, theme::live::closeIcon, kClose);
  close_->setObjectName(QStringLiteral("sessionCardClose"));
  close_->setOnTap([this] {
    // Copied first, so the callable outlives the card if dismissing destroys it.
    if (auto action = onDismiss_) action();
  });
  header->addWidget(close_);
  content()->addLayout(header);
  // The anti-lag chips are there always and shown only for a session with anti-lag.
  chips_ = addChips(content(), sessionChips(summary).mid(0, kPlainChips) + antiLagChips(summary.antiLag));
  // Hides the last two chips when this first session had no anti-lag.
  setSummary(summary);
}

void SessionCard::setSummary(const SessionSummary& summary) {
  const QList<ChipText> texts = sessionChips(summary);
  for (int i = 0; i < chips_.size(); ++i) {
    chips_[i]->setVisible(i < texts.size());
    // Only the value is replaced; a chip keeps the label it was created with.
    if (i < texts.size()) chips_[i]->setValue(texts[i].value);
  }
}

}  // namespace velmor

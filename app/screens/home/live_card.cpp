/*
 * Shows the newest ping of a connection, a graph, three summary figures and the rows for its
 * exit's paths. Two free functions turn the sample list into texts, and sync pushes those and the
 * rest of the state into the child widgets. It runs once when the card is built and again on each
 * liveChanged or connectionChanged signal, reading everything from the app state, so the card
 * keeps no samples of its own. In the list, an empty optional is a ping without an answer, which
 * is not the same as an empty list.
 */
#include "screens/home/live_card.h"

#include "controls/accessible.h"
#include "controls/fa.h"
#include "core/app_state.h"
#include "core/session_summary.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace velmor {

namespace {

const QString kLive = QStringLiteral("پینگ زنده");
const QString kTo = QStringLiteral("تا ");
const QString kNoSamples = QStringLiteral("…");
const QString kNoAnswer = QStringLiteral("بدون جواب");
// The leading space belongs to the text: it parts the unit from the figure both on screen and in
// the spoken form.
const QString kMs = QStringLiteral(" ms");
const QString kNone = QStringLiteral("—");
const QString kAverage = QStringLiteral("میانگین");
const QString kJitter = QStringLiteral("نوسان");
const QString kLoss = QStringLiteral("افت");
const QString kPercent = QStringLiteral(" درصد");

// One line, cut with an ellipsis when the room is too small.
class ElidingLabel : public TextLabel {
 public:
  using TextLabel::TextLabel;
  // With no minimum width the header can narrow this label, and the text is cut instead of the row
  // pushing the card wider.
  QSize minimumSizeHint() const override { return QSize(0, TextLabel::minimumSizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    // The cut is made at paint time from the full text, so a wider card shows more of it again
    // without a new setPlainText.
    const QString shown = QFontMetrics(font()).elidedText(plainText(), Qt::ElideRight, contentsRect().width());
    p.drawText(contentsRect(), int(Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine), shown);
  }
};

}  // namespace

// The last sample alone decides: 40 followed by a missing answer shows the no-answer text, not the
// older 40. The flag is true just for a real number, so no unit follows the two placeholder texts.
LiveFigure liveFigure(const QList<std::optional<int>>& liveSamples) {
  if (liveSamples.isEmpty()) return {kNoSamples, theme::dim, false};
  const std::optional<int>& last = liveSamples.last();
  if (!last) return {kNoAnswer, theme::dim, false};
  return {faNumber(*last), theme::pingColor(last, theme::dim).rgba(), true};
}

// The order of the entries is a contract with sync, which matches them to the chips by index.
QList<ChipText> liveChips(const QList<std::optional<int>>& liveSamples) {
  const SessionSummary s = SessionSummary::from(liveSamples, std::chrono::milliseconds(0));
  // Jitter needs two answers to compare. Samples of 40, none, 46 count two and show it; 40, none
  // counts one and shows the dash.
  const auto answered = std::count_if(liveSamples.begin(), liveSamples.end(), [](const auto& v) { return v.has_value(); });
  return {{kAverage, s.avgPing ? faNumber(*s.avgPing) : kNone},
          {kJitter, answered >= 2 ? faNumber(s.jitter) : kNone},
          {kLoss, faNumber(s.lossPercent) + kPercent}};
}

LiveCard::LiveCard(AppState& state, QWidget* parent) : Panel(parent, theme::live::cardPadding), state_(state) {
  setObjectName(QStringLiteral("liveCard"));
  setSpokenName(kLive);
  auto* header = new QHBoxLayout;
  header->setSpacing(0);
  header->addWidget(new TextLabel(kLive, theme::body(theme::live::titleSize, theme::text, 600)));
  header->addSpacing(theme::live::headerGap);
  exit_ = new ElidingLabel(QString(), theme::body(theme::live::exitSize, theme::muted));
  // Hidden without a current exit, it still holds the row's stretch, so the figure keeps its place.
  QSizePolicy keepRoom = exit_->sizePolicy();
  keepRoom.setRetainSizeWhenHidden(true);
  exit_->setSizePolicy(keepRoom);
  header->addWidget(exit_, 1);
  header->addSpacing(theme::live::headerGap);
  figure_ = new TextLabel(QString(), theme::display(theme::live::figureSize, theme::dim, 1.0));
  unit_ = new TextLabel(kMs, theme::body(theme::live::msSize, theme::muted));
  hideFromAssistiveTools(unit_);
  header->addWidget(figure_, 0, Qt::AlignVCenter);
  header->addWidget(unit_, 0, Qt::AlignVCenter);
  content()->addLayout(header);
  content()->addSpacing(theme::live::gap);
  graph_ = new PingGraph({}, theme::live::capacity);
  content()->addWidget(graph_);
  content()->addSpacing(theme::live::gap);
  // The empty list supplies the labels and the number of chips; from here on sync replaces just
  // their values.
  chips_ = addChips(content(), liveChips({}));
  paths_ = new PathRows;
  paths_->setVisible(false);
  content()->addWidget(paths_);
  connect(&state_, &AppState::liveChanged, this, &LiveCard::sync);
  // The exit's name.
  connect(&state_, &AppState::connectionChanged, this, &LiveCard::sync);
  // This has to come last, since sync touches every widget created above.
  sync();
}

void LiveCard::sync() {
  const auto& samples = state_.liveSamples();
  const std::optional<ServerNode>& server = state_.currentServer();
  exit_->setPlainText(server ? kTo + server->name : QString());
  exit_->setVisible(server.has_value());
  const LiveFigure f = liveFigure(samples);
  figure_->setPlainText(f.text);
  theme::TextStyle style = figure_->style();
  // The style is applied again only when the colour differs, so successive pings of one colour
  // leave it alone.
  if (style.color != f.color) {
    style.color = f.color;
    figure_->setStyle(style);
  }
  unit_->setVisible(f.ms);
  // One text for assistive tools, "۴۵ ms", rather than the figure and its unit apart.
  figure_->setSpokenText(f.ms ? f.text + kMs : QString());
  graph_->setSamples(samples);
  const QList<ChipText> texts = liveChips(samples);
  for (int i = 0; i < chips_.size(); ++i) chips_[i]->setValue(texts[i].value);
  // The exit the card is about; the other regions' exits carry only their own games.
  const std::optional<ExitPaths> exit = server ? exitNamed(state_.exitPaths(), exitTag(server->region)) : std::nullopt;
  // No current exit, or none under its tag in the path list, hides the rows. They keep their old
  // contents while hidden, and setExit rewrites them in the same pass that shows them.
  paths_->setVisible(exit.has_value());
  if (exit) paths_->setExit(*exit);
}

}  // namespace velmor

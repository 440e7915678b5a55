#include "screens/home/live_card.h"

#include "controls/fa.h"
#include "controls/flow_layout.h"
#include "controls/text_field.h"
#include "core/app_state.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmor {

namespace {

const QString kLive = QStringLiteral("پینگ زنده");
const QString kTo = QStringLiteral("تا ");
const QString kNoSamples = QStringLiteral("…");
const QString kNoAnswer = QStringLiteral("بدون جواب");
const QString kMs = QStringLiteral(" ms");
const QString kNone = QStringLiteral("—");
const QString kAverage = QStringLiteral("میانگین");
const QString kJitter = QStringLiteral("نوسان");
const QString kLoss = QStringLiteral("افت");
const QString kPercent = QStringLiteral(" درصد");
const QString kLastSession = QStringLiteral("خلاصهی بازی قبلی");
const QString kClose = QStringLiteral("بستن");
const QString kDuration = QStringLiteral("مدت");
const QString kAveragePing = QStringLiteral("میانگین پینگ");
const QString kMinutes = QStringLiteral(" دقیقه");
const QString kUnderAMinute = QStringLiteral("کمتر از یک دقیقه");

// One line, cut with an ellipsis when the room is too small.
class ElidingLabel : public TextLabel {
 public:
  using TextLabel::TextLabel;
  QSize minimumSizeHint() const override { return QSize(0, TextLabel::minimumSizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QString shown = QFontMetrics(font()).elidedText(plainText(), Qt::ElideRight, contentsRect().width());
    p.drawText(contentsRect(), int(Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine), shown);
  }
};

QList<StatChip*> addChips(QBoxLayout* into, const QList<ChipText>& texts) {
  auto* holder = new QWidget;
  auto* flow = new FlowLayout(theme::live::chipGap, theme::live::chipLineGap, holder);
  QList<StatChip*> chips;
  for (const ChipText& t : texts) {
    auto* chip = new StatChip(t.label, t.value);
    flow->addWidget(chip);
    chips.append(chip);
  }
  into->addWidget(holder);
  return chips;
}

}  // namespace

// ---- PingGraph

PingGraphGeometry pingGraphGeometry(const QList<std::optional<int>>& liveSamples, int capacity, QSizeF size) {
  using namespace theme::live;
  const qreal w = size.width(), h = size.height();
  PingGraphGeometry g;
  g.gridY = {h / 3, 2 * h / 3};
  if (liveSamples.isEmpty()) return g;

  std::optional<int> largest;
  for (const auto& s : liveSamples) {
    if (s && (!largest || *s > *largest)) largest = s;
  }
  const qreal top = largest ? std::clamp(topFactor * *largest, minTop, maxTop) : emptyTop;
  g.top = top;

  const qsizetype n = liveSamples.size();
  const qreal step = capacity > 1 ? w / (capacity - 1) : 0;
  QPolygonF piece;
  auto endPiece = [&] {
    if (piece.size() >= 2) g.lines.append(piece);
    piece.clear();
  };
  for (qsizetype i = 0; i < n; ++i) {
    const qreal x = w - step * qreal(n - 1 - i);
    g.x.append(x);
    const std::optional<int>& s = liveSamples[i];
    if (!s) {
      g.dots.append(QPointF(x, h - dotLift));
      endPiece();
      continue;
    }
    piece.append(QPointF(x, h - *s / top * h));
  }
  endPiece();
  return g;
}

PingGraph::PingGraph(QList<std::optional<int>> liveSamples, int capacity, QWidget* parent)
    : QWidget(parent), samples_(std::move(liveSamples)), capacity_(capacity) {
  setFixedHeight(theme::live::graphHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PingGraph::setSamples(QList<std::optional<int>> liveSamples) {
  samples_ = std::move(liveSamples);
  // Repainted on every rebuild.
  update();
}

void PingGraph::paintEvent(QPaintEvent*) {
  const PingGraphGeometry g = geometryNow();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(theme::color(theme::hairline), 1));
  for (qreal y : g.gridY) p.drawLine(QPointF(0, y), QPointF(width(), y));
  p.setPen(Qt::NoPen);
  p.setBrush(theme::color(theme::bad));
  for (const QPointF& d : g.dots) p.drawEllipse(d, theme::live::dotRadius, theme::live::dotRadius);
  if (g.lines.isEmpty()) return;
  QPainterPath path;
  for (const QPolygonF& piece : g.lines) path.addPolygon(piece);
  QPen pen(QBrush(theme::brandGradient(QRectF(rect()))), theme::live::lineWidth);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// ---- StatChip

StatChip::StatChip(QString label, QString value, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), value_(std::move(value)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label_ + QStringLiteral(": ") + value_);
}

void StatChip::setValue(const QString& value) {
  if (value_ == value) return;
  value_ = value;
  setAccessibleName(label_ + QStringLiteral(": ") + value_);
  updateGeometry();
  update();
}

QSize StatChip::sizeHint() const {
  const QFontMetricsF l(theme::body(theme::live::chipLabelSize, theme::muted).font());
  const QFontMetricsF v(theme::body(theme::live::chipValueSize, theme::text, 600).font());
  const qreal w = l.horizontalAdvance(label_ + QStringLiteral(": ")) + v.horizontalAdvance(value_);
  return QSize(int(std::ceil(w)) + 2, int(std::ceil(std::max(l.height(), v.height()))));
}

void StatChip::paintEvent(QPaintEvent*) {
  const QFont labelFont = theme::body(theme::live::chipLabelSize, theme::muted).font();
  const QFont valueFont = theme::body(theme::live::chipValueSize, theme::text, 600).font();
  const QString labelText = label_ + QStringLiteral(": ");
  const qreal lw = QFontMetricsF(labelFont).horizontalAdvance(labelText);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setLayoutDirection(layoutDirection());
  // The label comes first, on the start side; both share one baseline.
  const qreal ascent = std::max(QFontMetricsF(labelFont).ascent(), QFontMetricsF(valueFont).ascent());
  const qreal baseline = (height() - std::max(QFontMetricsF(labelFont).height(), QFontMetricsF(valueFont).height())) / 2 + ascent;
  const QRectF labelBox = rtl ? QRectF(width() - lw, 0, lw, height()) : QRectF(0, 0, lw, height());
  const QRectF valueBox = rtl ? QRectF(0, 0, width() - lw, height()) : QRectF(lw, 0, width() - lw, height());
  auto draw = [&](const QFont& f, QRgb color, const QRectF& box, const QString& text) {
    p.setFont(f);
    p.setPen(theme::color(color));
    const qreal textTop = baseline - QFontMetricsF(f).ascent();
    p.drawText(QRectF(box.left(), textTop, box.width(), QFontMetricsF(f).height()),
               int(Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine), text);
  };
  draw(labelFont, theme::muted, labelBox, labelText);
  draw(valueFont, theme::text, valueBox, value_);
}

// ---- texts

LiveFigure liveFigure(const QList<std::optional<int>>& liveSamples) {
  if (liveSamples.isEmpty()) return {kNoSamples, theme::dim, false};
  const std::optional<int>& last = liveSamples.last();
  if (!last) return {kNoAnswer, theme::dim, false};
  return {faNumber(*last), theme::pingColor(last, theme::dim).rgba(), true};
}

QList<ChipText> liveChips(const QList<std::optional<int>>& liveSamples) {
  const SessionSummary s = SessionSummary::from(liveSamples, std::chrono::milliseconds(0));
  const auto answered = std::count_if(liveSamples.begin(), liveSamples.end(), [](const auto& v) { return v.has_value(); });
  return {{kAverage, s.avgPing ? faNumber(*s.avgPing) : kNone},
          {kJitter, answered >= 2 ? faNumber(s.jitter) : kNone},
          {kLoss, faNumber(s.lossPercent) + kPercent}};
}

QList<ChipText> sessionChips(const SessionSummary& summary) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(summary.duration).count();
  return {{kDuration, minutes >= 1 ? faNumber(int(minutes)) + kMinutes : kUnderAMinute},
          {kAveragePing, summary.avgPing ? faNumber(*summary.avgPing) : kNone},
          {kJitter, faNumber(summary.jitter)},
          {kLoss, faNumber(summary.lossPercent) + kPercent}};
}

// ---- LiveCard

LiveCard::LiveCard(AppState& state, QWidget* parent) : Panel(parent, QMargins(16, 12, 16, 14)), state_(state) {
  setObjectName(QStringLiteral("liveCard"));
  setSpokenName(kLive);
  auto* header = new QHBoxLayout;
  header->setSpacing(0);
  header->addWidget(new TextLabel(kLive, theme::body(theme::live::titleSize, theme::text, 600)));
  header->addSpacing(8);
  exit_ = new ElidingLabel(QString(), theme::body(theme::live::exitSize, theme::muted));
  header->addWidget(exit_, 1);
  header->addSpacing(8);
  figure_ = new TextLabel(QString(), theme::display(theme::live::figureSize, theme::dim, 1.0));
  unit_ = new TextLabel(kMs, theme::body(theme::live::msSize, theme::muted));
  header->addWidget(figure_, 0, Qt::AlignVCenter);
  header->addWidget(unit_, 0, Qt::AlignVCenter);
  content()->addLayout(header);
  content()->addSpacing(theme::live::gap);
  graph_ = new PingGraph({}, theme::live::capacity);
  content()->addWidget(graph_);
  content()->addSpacing(theme::live::gap);
  chips_ = addChips(content(), liveChips({}));
  connect(&state_, &AppState::liveChanged, this, &LiveCard::sync);
  // The exit's name.
  connect(&state_, &AppState::connectionChanged, this, &LiveCard::sync);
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
  if (style.color != f.color) {
    style.color = f.color;
    figure_->setStyle(style);
  }
  unit_->setVisible(f.ms);
  graph_->setSamples(samples);
  const QList<ChipText> texts = liveChips(samples);
  for (int i = 0; i < chips_.size(); ++i) chips_[i]->setValue(texts[i].value);
}

// ---- SessionCard

SessionCard::SessionCard(SessionSummary summary, std::function<void()> onDismiss, QWidget* parent)
    : Panel(parent, QMargins(16, 12, 8, 14)), onDismiss_(std::move(onDismiss)) {
  setObjectName(QStringLiteral("sessionCard"));
  setSpokenName(kLastSession);
  auto* header = new QHBoxLayout;
  header->addWidget(new TextLabel(kLastSession, theme::body(theme::live::titleSize, theme::text, 600)));
  header->addStretch(1);
  close_ = new IconButton(Icon::close, theme::dim, theme::live::closeIcon, kClose);
  close_->setObjectName(QStringLiteral("sessionCardClose"));
  close_->setOnTap([this] {
    if (auto action = onDismiss_) action();
  });
  header->addWidget(close_);
  content()->addLayout(header);
  chips_ = addChips(content(), sessionChips(summary));
}

void SessionCard::setSummary(const SessionSummary& summary) {
  const QList<ChipText> texts = sessionChips(summary);
  for (int i = 0; i < chips_.size(); ++i) chips_[i]->setValue(texts[i].value);
}

}  // namespace velmor

/*
 * Lists the paths of one exit, a row each with a coloured dot, a line of text and an address,
 * under a chip with a count. Each setExit first matches the number of rows to the paths and then
 * rewrites them in place, so widgets are reused from one update to the next. The parts of a row
 * sit in four parallel lists where one index must mean the same row, so resize grows and shrinks
 * them together.
 */
#include "screens/home/path_rows.h"

#include "controls/fa.h"
#include "controls/text_label.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmor {

namespace {

// Persian joins these words' parts with a zero-width non-joiner.
const QString kSaved = QStringLiteral("بسته\u200Cهای نجات\u200Cیافته");
const QString kPath = QStringLiteral("مسیر ");
// The marks keep the separator between two numbers from joining them into one run of digits.
const QString kSep = QStringLiteral("\u200F · \u200F");
const QString kPercent = QStringLiteral("٪");
const QString kCameFirst = QStringLiteral(" زودتر رسید");
const QString kMissed = QStringLiteral(" گم شد");
const QString kDead = QStringLiteral("قطع");
const QString kStalled = QStringLiteral("متوقف");
const QString kWaiting = QStringLiteral("…");

// Dead and stalled paths share a colour; the row's text is what tells them apart.
QRgb colorOf(PathCondition c) { return c == PathCondition::carrying ? theme::good : theme::bad; }

}  // namespace

// `path` is the zero-based index into the exit, `number` the one shown to the reader. Dead and
// stalled paths return before their shares are looked at. For a carrying path, number 2 with
// shares of 70 and 3 reads: path 2, 70% came first, 3% lost.
QString pathRowText(const ExitPaths& exit, qsizetype path, int number) {
  const QString head = kPath + faNumber(number) + kSep;
  switch (exit.condition(path)) {
    case PathCondition::dead:
      return head + kDead;
    case PathCondition::stalled:
      return head + kStalled;
    case PathCondition::carrying:
      break;
  }
  const auto first = exit.firstShare(path);
  const auto missing = exit.missingShare(path);
  // Both shares must be known; with just one, the row still waits rather than showing half a line.
  if (!first || !missing) return head + kWaiting;
  return head + faNumber(*first) + kPercent + kCameFirst + kSep + faNumber(*missing) + kPercent + kMissed;
}

ChipText savedChip(const ExitPaths& exit) { return {kSaved, faNumber(qint64(exit.saved()))}; }

class PathRows::Dot : public QWidget {
 public:
  Dot() {
    const int d = int(theme::live::pathRows.dot);
    setFixedSize(d, d);
  }
  void setColor(QRgb color) {
    if (color == color_) return;
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::color(color_));
    p.drawEllipse(rect());
  }

 private:
  QRgb color_ = theme::dim;
};

PathRows::PathRows(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pathRows"));
  const auto& s = theme::live::pathRows;
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, s.top, 0, 0);
  layout_->setSpacing(s.rowGap);
  // An empty exit supplies the chip's label and starting value; setExit later changes the value
  // alone.
  const ChipText heading = savedChip(ExitPaths{});
  saved_ = new StatChip(heading.label, heading.value);
  saved_->setObjectName(QStringLiteral("savedAnswers"));
  // The chip enters the layout first and rows are appended after it, so it stays on top.
  layout_->addWidget(saved_, 0, Qt::AlignLeading);
}

void PathRows::resize(qsizetype count) {
  const auto& s = theme::live::pathRows;
  while (rows_.size() < count) {
    auto* line = new QWidget;
    // Object names count from one: the first row is pathRow-1.
    line->setObjectName(QStringLiteral("pathRow-%1").arg(rows_.size() + 1));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(s.dotGap);
    auto* dot = new Dot;
    auto* text = new TextLabel(QString(), s.row);
    auto* address = new TextLabel(QString(), s.address);
    // An address reads left to right, whatever the page's direction.
    address->setLayoutDirection(Qt::LeftToRight);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    row->addWidget(text);
    row->addStretch(1);
    row->addWidget(address);
    layout_->addWidget(line);
    lines_.append(line);
    dots_.append(dot);
    rows_.append(text);
    addresses_.append(address);
  }
  while (rows_.size() > count) {
    // Deleting the line also deletes the dot and labels parented to it, so the other lists just
    // drop their pointers; deleting those too would free them twice. Taking from the end keeps the
    // indices of the remaining rows.
    delete lines_.takeLast();
    dots_.removeLast();
    rows_.removeLast();
    addresses_.removeLast();
  }
}

void PathRows::setExit(const ExitPaths& exit) {
  // The rows must match the paths before the loop, which indexes all the lists by path. An exit
  // without paths leaves the chip alone.
  resize(exit.paths.size());
  saved_->setValue(savedChip(exit).value);
  for (qsizetype p = 0; p < exit.paths.size(); ++p) {
    rows_[p]->setPlainText(pathRowText(exit, p, int(p + 1)));
    addresses_[p]->setPlainText(exit.paths[p].path);
    dots_[p]->setColor(colorOf(exit.condition(p)));
  }
}

}  // namespace velmor

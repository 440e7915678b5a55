/*
 * Asks a question over a window: `open` takes a picture of the window, builds the dialog as its
 * child, hides the widgets beneath and moves the focus in, and the painting then shows the picture
 * under a scrim where those widgets stood. A button click, a press outside the card and Escape all
 * end in `finish`, which brings the widgets back, schedules the deletion and hands over the answer
 * once. A filter on the window runs `place` again on a resize, so the dialog keeps covering it.
 */
#include "controls/modal_dialog.h"

#include "controls/accessible.h"
#include "controls/text_button.h"
#include "controls/text_label.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmor {

namespace {

class Card : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::color(theme::raised));
    p.drawRoundedRect(rect(), theme::dialog::radius, theme::dialog::radius);
  }
};

}  // namespace

ModalDialog* ModalDialog::open(QWidget* window, const QString& title, const QString& text, QList<Action> actions,
                               Done done) {
  QWidget* top = window->window();
  // Taken before the dialog exists and before anything is hidden; otherwise the picture would show
  // the dialog itself or an emptied window.
  const QPixmap picture = top->grab();
  auto* d = new ModalDialog(top, title, text, std::move(actions), std::move(done));
  d->covered_ = picture;
  QList<QWidget*> under;
  for (QObject* o : top->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    // The dialog is a child of the window too and must not hide itself; children that are windows
    // of their own are left alone.
    if (w && w != d && !w->isWindow()) under.append(w);
  }
  d->hidden_.cover(under);
  d->show();
  d->raise();
  d->setFocus();
  QAccessibleEvent event(d->card_, QAccessible::DialogStart);
  QAccessible::updateAccessibility(&event);
  return d;
}

ModalDialog::ModalDialog(QWidget* window, const QString& title, const QString& text, QList<Action> actions, Done done)
    : QWidget(window), done_(std::move(done)) {
  setFocusPolicy(Qt::StrongFocus);
  card_ = new Card(this);
  card_->setAccessibleName(title);
  card_->setAccessibleDescription(text);
  speakAs(card_, QAccessible::Dialog);
  auto* layout = new QVBoxLayout(card_);
  layout->setContentsMargins(theme::dialog::pad, theme::dialog::pad, theme::dialog::pad, theme::dialog::pad / 2);
  layout->setSpacing(theme::dialog::gap);
  title_ = new TextLabel(title, theme::display(theme::dialog::titleSize), card_, true);
  theme::TextStyle content = theme::body(theme::dialog::contentSize, theme::muted);
  content.height = theme::dialog::contentHeight;
  text_ = new TextLabel(text, content, card_, true);
  layout->addWidget(title_);
  layout->addWidget(text_);
  auto* row = new QHBoxLayout;
  row->setSpacing(theme::dialog::actionGap);
  row->addStretch(1);
  for (int i = 0; i < actions.size(); ++i) {
    auto* b = new TextButton(actions[i].label, theme::dialogActionStyle(actions[i].color, actions[i].weight), card_);
    connect(b, &QPushButton::clicked, this, [this, i] { finish(i); });
    row->addWidget(b);
    buttons_.append(b);
  }
  layout->addLayout(row);
  window->installEventFilter(this);
  place();
}

// Gone without an answer, the dialog goes with the screen that opened it, as the face it covers
// does: showing again what is being destroyed (the window closing under an open dialog) would crash.
ModalDialog::~ModalDialog() = default;

void ModalDialog::finish(std::optional<int> answer) {
  // `deleteLater` leaves the object alive until control returns to the event loop, so another
  // click or key can still arrive; the flag keeps it to one answer.
  if (finished_) return;
  finished_ = true;
  hidden_.uncover();
  hide();
  QAccessibleEvent event(card_, QAccessible::DialogEnd);
  QAccessible::updateAccessibility(&event);
  deleteLater();
  // The callback moves into a local and runs last: it may destroy this dialog, and no member is
  // touched afterwards.
  if (auto done = std::move(done_)) done(answer);
}

void ModalDialog::place() {
  setGeometry(parentWidget()->rect());
  // With a `dialog::width` of 320 and a `page::side` of 20, a window 300 wide gives a card of 260,
  // and one 800 wide a card of 320 at x = 240.
  const int width = std::min(theme::dialog::width, std::max(0, this->width() - 2 * theme::page::side));
  const int height = card_->layout()->totalHeightForWidth(width);
  card_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

bool ModalDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void ModalDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // After a resize the picture is stretched until the dialog closes.
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!covered_.isNull()) p.drawPixmap(rect(), covered_);
  p.fillRect(rect(), theme::withOpacity(theme::black, theme::dialog::scrimOpacity));
}

void ModalDialog::mousePressEvent(QMouseEvent* e) {
  if (!card_->geometry().contains(e->position().toPoint())) finish(std::nullopt);
  e->accept();
}

bool ModalDialog::focusNextPrevChild(bool next) {
  if (buttons_.isEmpty()) return true;
  const qsizetype n = buttons_.size();
  const qsizetype at = buttons_.indexOf(qobject_cast<QPushButton*>(focusWidget()));
  // With three buttons, going back from the first gives (0 + 2) % 3 = 2, the last; adding n - 1
  // avoids a negative remainder. When no button has the focus, Tab starts at the first and
  // Shift+Tab at the last.
  const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  buttons_[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void ModalDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    finish(std::nullopt);
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace velmor

#include "screens/shell.h"

#include "controls/backdrop.h"
#include "controls/reading_order.h"
#include "controls/snack_bar.h"
#include "controls/text_label.h"
#include "core/app_state.h"
#include "screens/account/account_screen.h"
#include "screens/games/games_screen.h"
#include "screens/home/home_screen.h"
#include "theme.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace velmor {

Shell::Shell(AppState& state, LinkOpener& links, QWidget* parent) : QWidget(parent), state_(state) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  backdrop_ = new Backdrop(this);
  layout->addWidget(backdrop_);
  stack_ = new QStackedWidget;
  stack_->addWidget(new HomeScreen(
      state, [this] { select(1); }, [this](QWidget* page) { openPage(page); }, stack_));
  stack_->addWidget(new GamesScreen(state, links, stack_));
  stack_->addWidget(new AccountScreen(state, links, stack_));
  backdrop_->setChild(stack_);

  navBar_ = new NavBar(0, [this](int i) { select(i); }, this);
  snackBar_ = new SnackBar(this);
  // Above a full page the bar hides none of its warnings and errors.
  snackBar_->setKeepClear([this] {
    QList<QRect> messages;
    if (!page_) return messages;
    for (TextLabel* label : page_->findChildren<TextLabel*>()) {
      const QRgb c = label->style().color;
      if (label->isVisible() && (c == theme::warn || c == theme::bad))
        messages.append(QRect(label->mapTo(this, QPoint(0, 0)), label->size()));
    }
    return messages;
  });
  connect(&state_, &AppState::messageRaised, this, &Shell::showMessage);
  addTabKeys();
}

void Shell::addTabKeys() {
  auto add = [this](const QKeySequence& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this, action] {
      // Not under a page, and not while the focus is elsewhere in the window (a dialog).
      QWidget* focus = QApplication::focusWidget();
      if (page_ || (focus && focus != this && !isAncestorOf(focus))) return;
      action();
    });
  };
  add(QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] { stepTab(1); });
  // Shift with Tab arrives as Backtab.
  add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [this] { stepTab(-1); });
  for (int i = 0; i < stack_->count(); ++i) {
    add(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i)), [this, i] { select(i); });
  }
}

void Shell::stepTab(int by) {
  const int n = stack_->count();
  select(((index_ + by) % n + n) % n);
}

QList<QWidget*> Shell::focusRegions() const {
  if (page_) return {page_.data()};
  return {stack_->currentWidget(), navBar_};
}

bool Shell::focusNextPrevChild(bool next) { return focusInReadingOrder(focusRegions(), next); }

Shell::~Shell() {
  // A page still open goes with the shell's children, after the shell's own members.
  if (page_) disconnect(page_, nullptr, this, nullptr);
}

QWidget* Shell::tab(int index) const { return stack_->widget(index); }

void Shell::select(int index) {
  if (index == index_ || index < 0 || index >= stack_->count()) return;
  index_ = index;
  stack_->setCurrentIndex(index);
  navBar_->setIndex(index);
}

void Shell::openPage(QWidget* page) {
  // One page at a time: a second open replaces the first.
  if (page_) page_->deleteLater();
  page_ = page;
  // What the page covers takes no focus or press and does not show to assistive tools.
  covered_.cover({stack_, navBar_});
  // Uncovered when the last page goes, not when a replaced one does.
  connect(page, &QObject::destroyed, this, [this, page] {
    if (!page_ || page_.data() == page) covered_.uncover();
  });
  page->setParent(this);
  page->setGeometry(rect());
  page->show();
  page->raise();
  snackBar_->raise();
  page->setFocus();
}

void Shell::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (page_) page_->setGeometry(rect());
  // A desktop window has no system insets.
  navBar_->setGeometry(navBarGeometry(size(), 0));
  navBar_->raise();
  if (page_) page_->raise();
  snackBar_->raise();
}

void Shell::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!pendingMessage_) return;
  // After the first frame, so that the bar shows over the drawn tabs.
  QTimer::singleShot(0, this, [this] {
    if (std::optional<QString> sentence = std::exchange(pendingMessage_, std::nullopt)) showMessage(*sentence);
  });
}

void Shell::showMessage(const QString& sentence) {
  if (!isVisible()) {
    pendingMessage_ = sentence;
    return;
  }
  snackBar_->dismiss();
  snackBar_->showMessage(sentence, theme::snack::shown);
  ++shownCount_;
}

}  // namespace velmor

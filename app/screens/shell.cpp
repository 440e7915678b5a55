#include "screens/shell.h"

#include "controls/backdrop.h"
#include "controls/gradient.h"
#include "controls/shadow_effect.h"
#include "controls/snack_bar.h"
#include "core/app_state.h"
#include "screens/account_screen.h"
#include "screens/games_screen.h"
#include "screens/home/home_screen.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>

namespace velmor {

const QList<NavTab>& navTabs() {
  static const QList<NavTab> tabs{
      {QStringLiteral("اتصال"), Icon::power, Icon::power},
      {QStringLiteral("بازیها"), Icon::controllerOutlined, Icon::controllerFilled},
      {QStringLiteral("حساب من"), Icon::personOutlined, Icon::personFilled},
  };
  return tabs;
}

NavCellLook navCellLook(int tab, bool visible, QSizeF cell) {
  const qreal icon = theme::navbar::icon, gap = theme::navbar::gap;
  const NavTab& t = navTabs().at(tab);
  NavCellLook l;
  l.gradientIcon = visible;
  l.glyph = visible ? t.active : t.inactive;
  l.iconColor = theme::color(visible ? theme::text : theme::dim);
  l.text = t.label;
  l.labelColor = theme::color(visible ? theme::text : theme::dim);
  l.labelWeight = visible ? 700 : 500;
  const qreal labelHeight = theme::body(theme::navbar::label, theme::text, l.labelWeight).lineHeight();
  const qreal top = (cell.height() - icon - gap - labelHeight) / 2;
  l.icon = QRectF((cell.width() - icon) / 2, top, icon, icon);
  l.label = QRectF(0, top + icon + gap, cell.width(), labelHeight);
  return l;
}

QRect navBarGeometry(QSize window, int bottomInset) {
  using namespace theme::navbar;
  return QRect(side, window.height() - bottomInset - bottom - height, std::max(0, window.width() - 2 * side), height);
}

// ---- NavCell

NavCell::NavCell(int tab, QWidget* parent) : Pressable(parent), tab_(tab) {
  setSpokenName(navTabs().at(tab).label);
}

void NavCell::paintEvent(QPaintEvent*) {
  const NavCellLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withOpacity(theme::white, theme::panel::pressOpacity));
    p.drawRoundedRect(rect(), theme::navbar::radius, theme::navbar::radius);
  }
  if (l.gradientIcon) {
    drawGradientIcon(p, l.glyph, l.icon);
  } else {
    drawIcon(p, l.glyph, l.icon, l.iconColor);
  }
  p.setFont(theme::body(theme::navbar::label, theme::text, l.labelWeight).font());
  p.setPen(l.labelColor);
  p.drawText(l.label, Qt::AlignCenter, l.text);
}

// ---- NavBar

NavBar::NavBar(int index, std::function<void(int)> onSelect, QWidget* parent) : QWidget(parent), index_(index) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (int i = 0; i < navTabs().size(); ++i) {
    auto* cell = new NavCell(i, this);
    cell->setOnTap([onSelect, i] { onSelect(i); });
    row->addWidget(cell, 1);
    cells_.append(cell);
  }
  setGraphicsEffect(new ShadowEffect({theme::navbar::radius, theme::withOpacity(theme::black, theme::navbar::shadowOpacity),
                                      theme::navbar::shadowBlur, theme::navbar::shadowOffset},
                                     this));
  setIndex(index);
}

void NavBar::setIndex(int index) {
  index_ = index;
  for (int i = 0; i < cells_.size(); ++i) cells_[i]->setSelected(i == index);
}

void NavBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(theme::color(theme::hairline), 1));
  p.setBrush(theme::color(theme::navBar));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::navbar::radius, theme::navbar::radius);
}

// ---- Shell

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
  connect(&state_, &AppState::messageRaised, this, &Shell::showMessage);
}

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
  if (firstFrameSeen_) return;
  firstFrameSeen_ = true;
  // Once after the first frame: a message raised before the shell appeared still shows.
  QTimer::singleShot(0, this, [this] {
    if (const std::optional<QString>& message = state_.message()) showMessage(*message);
  });
}

void Shell::showMessage(const QString& sentence) {
  if (!isVisible()) return;
  // The same sentence raised again before the clearing shows once.
  if (awaitingClear_ && *awaitingClear_ == sentence) return;
  snackBar_->dismiss();
  snackBar_->showMessage(sentence, theme::snack::shown);
  ++shownCount_;
  awaitingClear_ = sentence;
  // The login screen still reads the state's message, so a shown one is cleared for it; after the
  // next frame, never inside the notification.
  QTimer::singleShot(0, this, [this] {
    awaitingClear_.reset();
    state_.clearMessage();
  });
}

}  // namespace velmor

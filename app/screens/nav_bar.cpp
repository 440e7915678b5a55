/*
 * Lays out the navigation bar as equally wide cells and paints the bar and each cell by hand. A
 * cell's icon, colours and positions come from a pure function of its tab, its selection and its
 * size, evaluated anew at each paint. A tap only reports the tab's index through the callback; the
 * lit cell moves when the bar's index is set.
 */
#include "screens/nav_bar.h"

#include "controls/gradient.h"
#include "controls/shadow_effect.h"
#include "theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>

namespace velmor {

// A tab's position in this list is its number throughout: in the cells, in the callback and in the
// bar's index. Reordering the list changes what those numbers mean.
const QList<NavTab>& navTabs() {
  static const QList<NavTab> tabs{
      {QStringLiteral("اتصال"), Icon::power, Icon::power},
      {QStringLiteral("بازی‌ها"), Icon::controllerOutlined, Icon::controllerFilled},
      {QStringLiteral("حساب من"), Icon::personOutlined, Icon::personFilled},
  };
  return tabs;
}

// `tab` must be a valid position in navTabs(). Icon and label are centred as one block: in a cell
// 64 high with an icon of 24, a gap of 4 and a label of 16, the icon starts at 10 and the label at
// 38.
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

// The bar is measured up from the bottom inset. With a window height of 800, an inset of 20, a
// bottom gap of 12 and a bar height of 64, its top is at 704. The width stops at 0 in a window
// narrower than both side gaps.
QRect navBarGeometry(QSize window, int bottomInset) {
  using namespace theme::navbar;
  return QRect(side, window.height() - bottomInset - bottom - height, std::max(0, window.width() - 2 * side), height);
}

// ---- NavCell

NavCell::NavCell(int tab, QWidget* parent) : Pressable(parent), tab_(tab) {
  setSpokenName(navTabs().at(tab).label);
  // A page tab, so that assistive tools tell the first tab from the connect button of the same name.
  setSpokenRole(QAccessible::PageTab);
}

void NavCell::paintEvent(QPaintEvent*) {
  const NavCellLook l = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The press tint is painted first, so that the icon and label stay on top of it.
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
  paintHoverAndFocus(p, QRectF(rect()), theme::navbar::radius);
}

// ---- NavBar

NavBar::NavBar(int index, std::function<void(int)> onSelect, QWidget* parent) : QWidget(parent), index_(index) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (int i = 0; i < navTabs().size(); ++i) {
    auto* cell = new NavCell(i, this);
    // Each cell keeps its own copy of the callback. It must not be empty, because calling an empty
    // std::function throws.
    cell->setOnTap([onSelect, i] { onSelect(i); });
    row->addWidget(cell, 1);
    cells_.append(cell);
  }
  setGraphicsEffect(new ShadowEffect({theme::navbar::radius, theme::withOpacity(theme::black, theme::navbar::shadowOpacity),
                                      theme::navbar::shadowBlur, theme::navbar::shadowOffset},
                                     this));
  // Runs after the loop, since it can light only cells already in cells_.
  setIndex(index);
}

// Sets every cell, so the previous one goes dark in the same pass. An index outside the list
// lights none.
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

}  // namespace velmor

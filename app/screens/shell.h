#pragma once
// The signed-in face: the three tabs (home, games, account) kept alive in one stack under the
// floating navigation bar, and the one place where the state's messages show, as snack bars.

#include "controls/covered.h"
#include "screens/nav_bar.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace velmor {

class AppState;
class Backdrop;
class LinkOpener;
class SnackBar;

class Shell : public QWidget {
  Q_OBJECT
 public:
  Shell(AppState& state, LinkOpener& links, QWidget* parent = nullptr);
  ~Shell() override;

  int index() const { return index_; }
  void select(int index);
  QWidget* tab(int index) const;
  NavBar* navBar() const { return navBar_; }
  SnackBar* snackBar() const { return snackBar_; }
  // Shows `page` as a full page over the tabs and the bar, until it is deleted; the shell owns it.
  void openPage(QWidget* page);
  QWidget* page() const { return page_; }
  // How many messages this shell has shown.
  int shownCount() const { return shownCount_; }
  // Where Tab moves the focus, in this order: the page when one is open, else the visible tab and
  // then the bar.
  QList<QWidget*> focusRegions() const;

 protected:
  bool focusNextPrevChild(bool next) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  // Shows a sentence the state raised, once; one raised while the shell is hidden waits for it to
  // appear.
  void showMessage(const QString& sentence);
  // Ctrl+Tab and Ctrl+Shift+Tab step through the tabs, Alt+1 to Alt+3 pick one.
  void addTabKeys();
  void stepTab(int by);

  AppState& state_;
  int index_ = 0;
  Backdrop* backdrop_;
  QStackedWidget* stack_;
  NavBar* navBar_;
  SnackBar* snackBar_;
  QPointer<QWidget> page_;
  // The tabs and the bar, while a page covers them.
  Covered covered_;
  std::optional<QString> pendingMessage_;
  int shownCount_ = 0;
};

}  // namespace velmor

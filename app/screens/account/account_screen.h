#pragma once
// The account tab: the plan (name, days and data left, a bar of the remaining time, a badge), the
// links to the subscription bot and support, and signing out after a confirmation.

#include "controls/icons.h"
#include "controls/ui.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmor {

class AppState;
class LinkOpener;
class ModalDialog;
class ProgressBar;
class Spinner;
struct Profile;

struct PlanCardInputs {
  QString planName;
  int daysLeft = 0;  // never negative
  std::optional<double> gbLeft;
  double ratio = 0;
  bool expired = false;
};
PlanCardInputs planCardInputs(const Profile& profile);

struct PlanCardLook {
  QString planName;
  QString badgeText;
  QColor badgeColor;
  QColor badgeFill;
  QString daysText;
  std::optional<QString> gbText;  // only when gbLeft is known
  qreal fill = 0;                 // fraction of the bar, 0 to 1
  bool gradientFill = true;       // otherwise solid `warn`
  std::optional<QString> warning;
};
PlanCardLook planCardLook(const PlanCardInputs& in);

namespace accountTab::detail {
class PlanCard : public QWidget {
  Q_OBJECT
 public:
  explicit PlanCard(PlanCardInputs inputs, QWidget* parent = nullptr);
  void setInputs(PlanCardInputs inputs);
  const PlanCardLook& look() const { return look_; }
  TextLabel* days() const { return days_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void sync();
  PlanCardLook look_;
  TextLabel* name_;
  Pill* badge_;
  TextLabel* days_;
  TextLabel* daysLabel_;
  TextLabel* gb_;
  ProgressBar* bar_;
  TextLabel* warning_;
};
}  // namespace accountTab::detail

namespace accountTab::detail {
class Item : public Panel {
  Q_OBJECT
 public:
  Item(Icon icon, const QString& title, const std::optional<QString>& subtitle, std::function<void()> onTap,
        bool danger, QWidget* parent = nullptr);
  bool danger() const { return danger_; }
  TextLabel* titleLabel() const { return title_; }
  IconBadge* badge() const { return badge_; }
  bool hasChevron() const { return chevron_ != nullptr; }
  // While `working` is set, the row reads it beside a spinner and takes no taps.
  void setWorking(const std::optional<QString>& working);
  bool working() const { return working_.has_value(); }
  Spinner* spinner() const { return spinner_; }

 private:
  bool danger_;
  QString titleText_;
  std::function<void()> onTap_;
  std::optional<QString> working_;
  TextLabel* title_;
  IconBadge* badge_;
  QWidget* chevron_ = nullptr;
  Spinner* spinner_;
};
}  // namespace accountTab::detail

class AccountScreen : public QWidget {
  Q_OBJECT
 public:
  AccountScreen(AppState& state, LinkOpener& links, QWidget* parent = nullptr);
  // An open confirmation goes with the screen, unanswered.
  ~AccountScreen() override;

  // The plan card, when there is a profile.
  accountTab::detail::PlanCard* planCard() const { return planCard_; }
  QWidget* noProfilePanel() const { return noProfile_; }
  QList<accountTab::detail::Item*> items() const { return items_; }
  TextLabel* footer() const { return footer_; }
  // The logout confirmation while it is open.
  ModalDialog* dialog() const { return dialog_; }

 private:
  void sync();
  void open(const QUrl& link);
  void confirmLogout();

  AppState& state_;
  LinkOpener& links_;
  accountTab::detail::PlanCard* planCard_;
  QWidget* noProfile_;
  QList<accountTab::detail::Item*> items_;
  TextLabel* footer_;
  ModalDialog* dialog_ = nullptr;
};

}  // namespace velmor

#pragma once
// A row of the route finder's ranking: rank, exit, what was measured and the total as a badge; the
// pinned exit is highlighted and says so.

#include "controls/ui.h"
#include "core/route_test.h"

#include <QString>

#include <functional>

namespace velmor {

struct ResultRowTexts {
  QString rank;
  QRgb rankColor = theme::dim;
  QString name;    // server · region
  QString detail;
  QString badge;
  QRgb badgeColor = theme::muted;
};
ResultRowTexts resultRowTexts(int rank, const RouteResult& result);

namespace routeFinder::detail {
class ResultRow : public Panel {
  Q_OBJECT
 public:
  ResultRow(int rank, RouteResult result, bool pinned, std::function<void()> onTap, QWidget* parent = nullptr);
  const RouteResult& result() const { return result_; }
  bool pinned() const { return pinned_; }
  const ResultRowTexts& texts() const { return texts_; }

 private:
  RouteResult result_;
  bool pinned_;
  ResultRowTexts texts_;
  QWidget* badge_;
};
}  // namespace routeFinder::detail

}  // namespace velmor

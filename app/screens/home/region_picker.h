#pragma once
// The region picker: "auto" and the profile's regions as segments, locked while connected.

#include "controls/pressable.h"

#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

namespace velmor {

class AppState;

// The options: "auto" and the profile's regions; the selected one is the choice when it is among
// them, else "auto".
QStringList regionOptions(const AppState& state);
QString selectedRegionOption(const AppState& state);

class RegionPicker : public QWidget {
  Q_OBJECT
 public:
  explicit RegionPicker(AppState& state, QWidget* parent = nullptr);
  void sync();
  const QStringList& options() const { return options_; }
  QString selected() const;
  bool locked() const;
  // The drawn opacity (0.55 locked), and its 200 ms change.
  qreal opacity() const { return opacity_; }
  QVariantAnimation& lockAnimation() { return lock_; }
  QVariantAnimation& slideAnimation() { return slide_; }
  // One tap target per option, named "region-<key>".
  QList<Pressable*> segments() const { return segments_; }
  QRectF segmentRect(int index) const;
  // The name drawn in a segment: the whole name, or as much as fits and an ellipsis.
  QString segmentText(int index) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();
  AppState& state_;
  QStringList options_;
  int selected_ = 0;
  qreal slideFrom_ = 0;
  QList<Pressable*> segments_;
  qreal opacity_ = 1.0;
  QVariantAnimation lock_;
  QVariantAnimation slide_;
};

}  // namespace velmor

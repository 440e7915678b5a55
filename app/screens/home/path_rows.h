#pragma once
// The live card's anti-lag block: the answers another path saved, and a row per path with what it
// did in the last seconds (its share of first arrivals and of missed answers) or that it is dead or
// stalled. Shown only while the relay clients report.

#include "core/exit_paths.h"
#include "screens/home/stat_chip.h"

#include <QList>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace velmor {

class TextLabel;

// "مسیر ۲ · ۶۱٪ زودتر رسید · ۳٪ گم شد", or the path's dead or stalled state; `number` counts from 1.
QString pathRowText(const ExitPaths& exit, qsizetype path, int number);
// The exit's saved answers, as the block's heading chip.
ChipText savedChip(const ExitPaths& exit);

class PathRows : public QWidget {
  Q_OBJECT
 public:
  explicit PathRows(QWidget* parent = nullptr);
  void setExit(const ExitPaths& exit);
  StatChip* saved() const { return saved_; }
  // One per path, in order: what it did, and its address.
  const QList<TextLabel*>& rows() const { return rows_; }
  const QList<TextLabel*>& addresses() const { return addresses_; }

 private:
  class Dot;
  void resize(qsizetype count);

  QVBoxLayout* layout_;
  StatChip* saved_;
  QList<QWidget*> lines_;
  QList<Dot*> dots_;
  QList<TextLabel*> rows_;
  QList<TextLabel*> addresses_;
};

}  // namespace velmor

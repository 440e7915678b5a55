#pragma once
// A "label: value" chip of the live and session cards, and the row of them.

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

class QBoxLayout;

namespace velmor {

class StatChip : public QWidget {
  Q_OBJECT
 public:
  StatChip(QString label, QString value, QWidget* parent = nullptr);
  void setValue(const QString& value);
  const QString& label() const { return label_; }
  const QString& value() const { return value_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  QString value_;
};

struct ChipText {
  QString label;
  QString value;
  friend bool operator==(const ChipText&, const ChipText&) = default;
};

// Adds a wrapping row of chips, one per text, to `into`.
QList<StatChip*> addChips(QBoxLayout* into, const QList<ChipText>& texts);

}  // namespace velmor

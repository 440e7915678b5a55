#pragma once
// What the kit's own widgets are to assistive tools: the role a painted widget plays (a text, a
// chart, a dialog), the value it speaks, and the decoration that has nothing to say and stays out of
// the tree. Read through Qt's accessibility interface, so it holds with or without a bus.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

class QWidget;

namespace velmor {

// A painted widget announced as `role` (StaticText for a painted text, Chart for the graph).
void speakAs(QWidget* w, QAccessible::Role role);
// The value it announces besides its name (what the graph shows, in words).
void setSpokenValue(QWidget* w, const QString& value);
// Left out of the tree: an icon or a badge beside a text that already says it all.
void hideFromAssistiveTools(QWidget* w);
bool hiddenFromAssistiveTools(const QWidget* w);

// The interface of the kit's widgets: the role and value above, and the children without the
// hidden ones.
class KitAccessible : public QAccessibleWidget {
 public:
  explicit KitAccessible(QWidget* w, QAccessible::Role role = QAccessible::Client);
  QAccessible::Role role() const override;
  // A hidden widget inside a widget of Qt's own (the icon inside a text field) is still listed by
  // it: there it says it is invisible.
  QAccessible::State state() const override;
  QString text(QAccessible::Text t) const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;

 private:
  QList<QWidget*> shownChildren() const;
};

// The factory for plain widgets of the kit (those Qt knows only as "QWidget").
QAccessibleInterface* kitAccessibleFactory(const QString& className, QObject* object);

}  // namespace velmor

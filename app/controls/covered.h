#pragma once
// What a dialog or a full page covers: hidden and disabled while covered, so that it is neither
// focusable nor pressable (also through assistive tools) nor "showing" to them; back as it was
// once uncovered.

#include <QList>
#include <QPointer>
#include <QWidget>

namespace velmor {

class Covered {
 public:
  Covered() = default;
  Covered(const Covered&) = delete;
  Covered& operator=(const Covered&) = delete;
  ~Covered() = default;

  // Covers those of `widgets` that show now.
  void cover(const QList<QWidget*>& widgets);
  void uncover();
  bool covering() const { return !widgets_.isEmpty(); }

 private:
  struct Entry {
    QPointer<QWidget> widget;
    bool wasEnabled;
  };
  QList<Entry> widgets_;
};

}  // namespace velmor

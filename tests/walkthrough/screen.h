#pragma once
// The walkthrough's eyes and hands on the shown window: widgets found by object name, what they
// say to assistive technology, mouse and key input through QTest, and pictures of the window.

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

namespace velmor::walkthrough {

class Screen {
 public:
  explicit Screen(QWidget& window) : window_(window) {}

  QWidget& window() const { return window_; }
  // The visible widget with this object name, searched in every visible top-level window.
  QWidget* find(const QString& objectName) const;
  // Every visible widget whose object name starts with `prefix`, top to bottom.
  QList<QWidget*> findAll(const QString& prefix) const;
  // The visible widget of this class (by its meta-object name), or none.
  QWidget* findClass(const char* className) const;
  // The visible widget under `parent` whose accessible name is `name`, or none.
  QWidget* findByName(QWidget* parent, const QString& name) const;

  // What a screen reader hears for `w` and what it holds: the accessible name, description and
  // value of it and of its visible children, in order. Empty for no widget.
  static QString said(const QWidget* w);
  // Its accessible name alone.
  static QString name(const QWidget* w);
  static bool checked(const QWidget* w);
  static bool enabled(const QWidget* w);

  // Scrolls `w` into view, its bottom clear of the floating navigation bar.
  void reveal(QWidget* w) const;
  // Scrolls `w` into view, then clicks its centre.
  void click(QWidget* w) const;
  void type(QWidget* w, const QString& text) const;
  void press(QWidget* w, Qt::Key key) const;

  // Runs the event loop until `ready` holds or `limit` passes; says whether it held.
  static bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit);

  // Lets the window's transitions finish (the longest, the connect button's core, takes 400 ms),
  // so a picture shows the settled screen rather than a cross-fade.
  static void settle();
  bool save(const QString& path) const;

 private:
  QWidget& window_;
};

}  // namespace velmor::walkthrough

#pragma once
// A modal dialog in the theme's look, over a dimmed page: a title, a text and text buttons.
// Tapping outside the dialog or pressing Escape closes it without an answer.

#include "controls/covered.h"
#include "theme.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace velmor {

class TextLabel;

class ModalDialog : public QWidget {
  Q_OBJECT
 public:
  struct Action {
    QString label;
    QRgb color = theme::text;
    int weight = 500;
  };
  // The answer is the index of the chosen action; none when closed without one.
  using Done = std::function<void(std::optional<int>)>;

  // Covers the whole of `window` (a top-level widget) and takes the keyboard focus.
  static ModalDialog* open(QWidget* window, const QString& title, const QString& text, QList<Action> actions,
                           Done done);

  QWidget* card() const { return card_; }
  QList<QPushButton*> buttons() const { return buttons_; }
  TextLabel* titleLabel() const { return title_; }
  TextLabel* textLabel() const { return text_; }
  // Closes with `answer` (none: without an answer) and deletes itself later.
  void finish(std::optional<int> answer);
  ~ModalDialog() override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The keyboard stays on the dialog's buttons while it is open.
  bool focusNextPrevChild(bool next) override;

 private:
  ModalDialog(QWidget* window, const QString& title, const QString& text, QList<Action> actions, Done done);
  void place();

  QWidget* card_;
  TextLabel* title_;
  TextLabel* text_;
  QList<QPushButton*> buttons_;
  Done done_;
  bool finished_ = false;
  // What the dialog covers is hidden (see Covered); its picture stays under the scrim.
  QPixmap covered_;
  Covered hidden_;
};

}  // namespace velmor

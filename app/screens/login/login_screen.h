#pragma once
// The face shown while nobody is signed in: the subscription code, its local checks, the sign-in
// button and the way to the subscription bot.

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace velmor {

class AppState;
class GradientButton;
class IconButton;
class LinkOpener;
class Panel;
class TextField;
class TextLabel;

// The error line: a circled exclamation mark and the text, in `bad`; it takes no room without an
// error and grows and shrinks with a short animation.
class ErrorLine : public QWidget {
  Q_OBJECT
 public:
  explicit ErrorLine(QWidget* parent = nullptr);
  void setError(const std::optional<QString>& text);
  // The text shown, or none.
  std::optional<QString> error() const { return error_; }
  QVariantAnimation& animation() { return animation_; }

 private:
  TextLabel* label_;
  std::optional<QString> error_;
  QVariantAnimation animation_;
};

class LoginScreen : public QWidget {
  Q_OBJECT
 public:
  LoginScreen(AppState& state, LinkOpener& links, QWidget* parent = nullptr);

  TextField* codeField() const { return codeField_; }
  IconButton* pasteButton() const { return pasteButton_; }
  ErrorLine* errorLine() const { return errorLine_; }
  GradientButton* submitButton() const { return submitButton_; }
  Panel* botPanel() const { return botPanel_; }

 private:
  void addCodeField();
  void addBotPanel();
  void sync();
  void submit();
  void paste();
  void clearErrors();

  AppState& state_;
  LinkOpener& links_;
  std::optional<QString> localError_;
  std::optional<QString> stateError_;
  TextField* codeField_;
  IconButton* pasteButton_;
  ErrorLine* errorLine_;
  GradientButton* submitButton_;
  Panel* botPanel_;
};

}  // namespace velmor

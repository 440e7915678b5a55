#pragma once
// The server and subscription cards: a title, a value that shrinks to fit, a caption.

#include "controls/panel.h"
#include "controls/text_label.h"
#include "theme.h"

#include <QSize>
#include <QString>
#include <QWidget>

namespace velmor {

// A single line drawn at its style's size, or smaller (never larger) so that it fits the width.
class FitText : public QWidget {
  Q_OBJECT
 public:
  FitText(QString text, theme::TextStyle style, int height, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  // The scale the text is drawn at, for the current width.
  qreal fitScale() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  theme::TextStyle style_;
};

class InfoCard : public Panel {
  Q_OBJECT
 public:
  InfoCard(const QString& title, const QString& value, const QString& caption,
           const theme::CardStyle& style = theme::home::infoCard, QWidget* parent = nullptr);
  void setTexts(const QString& value, const QString& caption);
  FitText* value() const { return value_; }
  TextLabel* caption() const { return caption_; }

 private:
  FitText* value_;
  TextLabel* caption_;
};

}  // namespace velmor

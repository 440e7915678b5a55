/*
 * Stacks a title label and, when one is given, a subtitle label in a column without margins.
 */
#include "controls/section_title.h"

#include "controls/text_label.h"
#include "theme.h"

#include <QVBoxLayout>

namespace velmor {

SectionTitle::SectionTitle(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(theme::section::gap);
  title_ = new TextLabel(title, theme::display(theme::section::titleSize, theme::text, theme::section::titleHeight), this);
  layout->addWidget(title_);
  // Without a subtitle `subtitle()` stays null, so callers check it; an empty string still makes a
  // label.
  if (subtitle) {
    theme::TextStyle s = theme::body(theme::section::subtitleSize, theme::muted);
    s.height = theme::section::subtitleHeight;
    subtitle_ = new TextLabel(*subtitle, s, this, true);
    layout->addWidget(subtitle_);
  }
}

}  // namespace velmor

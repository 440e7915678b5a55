#pragma once
// A section's title, with an optional subtitle under it.

#include <QString>
#include <QWidget>

#include <optional>

namespace velmor {

class TextLabel;

class SectionTitle : public QWidget {
  Q_OBJECT
 public:
  SectionTitle(const QString& title, const std::optional<QString>& subtitle = std::nullopt, QWidget* parent = nullptr);
  TextLabel* title() const { return title_; }
  TextLabel* subtitle() const { return subtitle_; }

 private:
  TextLabel* title_;
  TextLabel* subtitle_ = nullptr;
};

}  // namespace velmor

#pragma once
// The root of the user interface: the theme, the Persian locale and right-to-left layout, the
// text-scale limits, and one of three faces by the state's AuthStatus: the splash, the login
// screen or the shell, cross-fading when the status changes.

#include "core/app_state.h"

#include <QPixmap>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace velmor {

class LinkOpener;

// The face of a status: "splash", "login" or "shell".
QString faceFor(AuthStatus status);

// The splash: the backdrop with the logo and the wordmark in the middle.
class Splash : public QWidget {
  Q_OBJECT
 public:
  explicit Splash(QWidget* parent = nullptr);
};

class VelmorApp : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* title = "VELMOR Gaming";

  // `desktopTextScale`: the user's text-size setting; none reads it from the desktop.
  VelmorApp(AppState& state, LinkOpener& links, QWidget* parent = nullptr,
            std::optional<qreal> desktopTextScale = std::nullopt);

  // Theme, locale, direction and the clamped text scale, for the whole application.
  static void applyLook(qreal desktopTextScale);

  QString faceName() const { return faceName_; }
  QWidget* face() const { return face_; }
  // The cross-fade of the last change of face (300 ms, linear).
  QVariantAnimation& fade() { return fade_; }

 signals:
  // Once, when the first frame has been drawn.
  void firstFrameReady();

 protected:
  void resizeEvent(QResizeEvent*) override;
  // Tab follows the reading order of the face (the shell's own regions when signed in).
  bool focusNextPrevChild(bool next) override;

 private:
  void sync();

  AppState& state_;
  LinkOpener& links_;
  QString faceName_;
  QWidget* face_ = nullptr;
  QWidget* fadeOverlay_ = nullptr;
  QPixmap fadeFrom_;
  QVariantAnimation fade_;
};

}  // namespace velmor

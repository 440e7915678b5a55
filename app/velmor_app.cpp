/*
 * Shows one face at a time, splash, login or shell, chosen from the account's status. The
 * constructor applies the look first, then builds the first face through sync, which runs again on
 * each accountChanged. When the wanted face differs, sync replaces the old one and, if the window
 * is visible, lays a picture of it over the new face. A single animation drives that picture's
 * opacity and removes it at the end.
 */
#include "velmor_app.h"

#include "controls/accessible.h"
#include "controls/backdrop.h"
#include "controls/logo.h"
#include "controls/pressable.h"
#include "controls/reading_order.h"
#include "screens/login/login_screen.h"
#include "screens/shell.h"
#include "theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace velmor {

namespace {

// The old face, fading out above the new one.
class FadeOverlay : public QWidget {
 public:
  // Keeps a reference to the animation, so the animation has to outlive the overlay; the picture
  // is held by value and survives the old face.
  FadeOverlay(QWidget* parent, const QPixmap& from, const QVariantAnimation& fade)
      : QWidget(parent), from_(from), fade_(fade) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hideFromAssistiveTools(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(fade_.currentValue().toReal());
    p.drawPixmap(0, 0, from_);
  }

 private:
  QPixmap from_;
  const QVariantAnimation& fade_;
};

}  // namespace

QString faceFor(AuthStatus status) {
  switch (status) {
    case AuthStatus::loading: return QStringLiteral("splash");
    case AuthStatus::signedOut: return QStringLiteral("login");
    case AuthStatus::signedIn: return QStringLiteral("shell");
  }
  // Reached only by a value outside the enumerators; the splash stands in.
  return QStringLiteral("splash");
}

Splash::Splash(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* backdrop = new Backdrop(this);
  outer->addWidget(backdrop);
  auto* centre = new QWidget;
  auto* column = new QVBoxLayout(centre);
  column->addStretch(1);
  column->addWidget(new Logo(theme::splash::logo, true), 0, Qt::AlignHCenter);
  column->addSpacing(theme::splash::gap);
  column->addWidget(new Wordmark(theme::splash::wordmark, true), 0, Qt::AlignHCenter);
  column->addStretch(1);
  backdrop->setChild(centre);
}

void VelmorApp::applyLook(qreal desktopTextScale) {
  QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  // The scale has to be set before the theme and the pages are built, since a TextStyle reads it
  // at the moment its font is made.
  theme::setTextScale(desktopTextScale);
  installAccessibleControls();
  const theme::Theme t = theme::buildTheme();
  QApplication::setPalette(t.palette);
  QApplication::setFont(t.font);
  qApp->setStyleSheet(t.styleSheet);
}

VelmorApp::VelmorApp(AppState& state, LinkOpener& links, QWidget* parent, std::optional<qreal> desktopTextScale)
    : QWidget(parent), state_(state), links_(links) {
  // The desktop's setting, read from the system font (the application font is the theme's).
  applyLook(desktopTextScale.value_or(theme::desktopTextScale(QFontDatabase::systemFont(QFontDatabase::GeneralFont))));
  setLayoutDirection(Qt::RightToLeft);
  setLocale(QLocale(QLocale::Persian, QLocale::Iran));
  setAccessibleName(QString::fromLatin1(title));
  // Through the host window's layout this is the window's own minimum.
  setMinimumSize(theme::mainWindow::minWidth, theme::mainWindow::minHeight);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  fade_.setDuration(int(theme::faces::fade.count()));
  fade_.setStartValue(1.0);
  fade_.setEndValue(0.0);
  fade_.setEasingCurve(QEasingCurve::Linear);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this] {
    if (fadeOverlay_) fadeOverlay_->update();
  });
  connect(&fade_, &QVariantAnimation::finished, this, [this] {
    delete fadeOverlay_;
    fadeOverlay_ = nullptr;
  });

  // The face follows the account alone.
  connect(&state_, &AppState::accountChanged, this, &VelmorApp::sync);
  // No face exists yet, so this first call shows one without a fade.
  sync();

  // Runs once the event loop turns, after the constructor has returned, so the creator has time to
  // connect to firstFrameReady.
  QTimer::singleShot(0, this, [this] {
    // The first frame, drawn before the window shows.
    if (QLayout* l = window()->layout()) l->activate();
    // At least 1 by 1, since an image with no area is null and cannot be painted on.
    QImage frame(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    render(&frame);
    emit firstFrameReady();
  });
}

void VelmorApp::sync() {
  const QString wanted = faceFor(state_.authStatus());
  // A repeated announcement of the same status leaves the current page and its state untouched.
  if (wanted == faceName_) return;
  const bool animate = face_ && isVisible();
  if (animate) {
    delete fadeOverlay_;
    fadeOverlay_ = nullptr;
    // Taken while the old face is still shown and laid out, before it is hidden below.
    fadeFrom_ = face_->grab();
  }
  // Later: the old face's own code may be what announced the change.
  if (face_) {
    face_->hide();
    face_->deleteLater();
  }
  faceName_ = wanted;
  if (wanted == QLatin1String("splash")) {
    face_ = new Splash(this);
  } else if (wanted == QLatin1String("login")) {
    face_ = new LoginScreen(state_, links_, this);
  } else {
    face_ = new Shell(state_, links_, this);
  }
  face_->setObjectName(wanted);
  layout()->addWidget(face_);
  face_->show();
  if (animate) {
    fadeOverlay_ = new FadeOverlay(this, fadeFrom_, fade_);
    // The overlay is not in the layout, so its geometry is set by hand here and in resizeEvent.
    fadeOverlay_->setGeometry(rect());
    fadeOverlay_->show();
    fadeOverlay_->raise();
    // start() does nothing on a running animation; stopping first lets a second change within the
    // 300 ms begin again at full opacity.
    fade_.stop();
    fade_.start();
  }
}

bool VelmorApp::focusNextPrevChild(bool next) {
  // The shell supplies its own list of regions; the other faces count as one region each.
  if (auto* shell = qobject_cast<Shell*>(face_)) return focusInReadingOrder(shell->focusRegions(), next);
  return focusInReadingOrder({face_}, next);
}

void VelmorApp::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (fadeOverlay_) fadeOverlay_->setGeometry(rect());
}

}  // namespace velmor

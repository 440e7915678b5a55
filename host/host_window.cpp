#include "host_window.h"

#include "platform.h"
#include "window_geometry.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmor::host {

HostWindow::HostWindow() {
  setWindowTitle(QStringLiteral("velmor_gaming"));
  // The monitor nearest to the window's origin, or the primary one when the point is on none.
  const QPoint origin(kMainWindow.x, kMainWindow.y);
  QScreen* screen = QGuiApplication::screenAt(origin);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
  const int dpi = screen ? int(std::lround(screen->logicalDotsPerInch() * ratio)) : kBaseDpi;
  const WindowRect physical = ScaleForDpi(kMainWindow, dpi);
  // Qt places widgets in device-independent pixels and multiplies by the screen's ratio itself.
  move(int(physical.x / ratio), int(physical.y / ratio));
  resize(int(physical.width / ratio), int(physical.height / ratio));
  QCoreApplication::instance()->installNativeEventFilter(this);
}

HostWindow::~HostWindow() { QCoreApplication::instance()->removeNativeEventFilter(this); }

void HostWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  ApplyTheme(reinterpret_cast<void*>(winId()));
}

bool HostWindow::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef _WIN32
  if (eventType != "windows_generic_MSG") return false;
  const MSG* msg = static_cast<const MSG*>(message);
  // internalWinId: winId would create the native window, also from inside its own creation
  // messages, which then fails.
  if (msg->hwnd != reinterpret_cast<HWND>(internalWinId())) return false;
  switch (ClassifyMessage(msg->message)) {
    case WindowMessage::colorizationChanged: ApplyTheme(msg->hwnd); break;
    // Qt re-reads the installed fonts on this message itself.
    case WindowMessage::fontsChanged:
    case WindowMessage::other: break;
  }
#else
  (void)eventType;
  (void)message;
#endif
  return false;
}

}  // namespace velmor::host

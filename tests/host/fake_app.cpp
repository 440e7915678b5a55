// A stand-in app library for the host's tests. Its entry writes the arguments it was given, one a
// line, to the file named by VELMOR_FAKE_APP_ARGS; with VELMOR_FAKE_APP_MODE=fail it refuses to
// start; with VELMOR_FAKE_APP_MODE=stay it minimises the window once it shows and, when the window
// is brought back to the front, closes it; it writes "minimised", then "front", to the file named by
// VELMOR_FAKE_APP_FRONT; otherwise it reports its first frame and closes the window once the window shows.
#include "platform/services.h"

#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

namespace {

class CloseWhenShown : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) QTimer::singleShot(0, static_cast<QWidget*>(watched), &QWidget::close);
    return false;
  }
};

// Minimised once shown; back at the front, says so and closes.
class StayUntilFront : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && !minimised_) {
      minimised_ = true;
      QTimer::singleShot(0, window, [window] {
        window->showMinimized();
        QFile state(qEnvironmentVariable("VELMOR_FAKE_APP_FRONT"));
        if (state.open(QIODevice::WriteOnly)) state.write("minimised\n");
      });
    } else if (event->type() == QEvent::WindowStateChange && minimised_ && !window->isMinimized()) {
      QFile front(qEnvironmentVariable("VELMOR_FAKE_APP_FRONT"));
      if (front.open(QIODevice::Append)) front.write("front\n");
      QTimer::singleShot(0, window, &QWidget::close);
    }
    return false;
  }

 private:
  bool minimised_ = false;
};

}  // namespace

extern "C" VELMOR_APP_EXPORT int velmor_app_entry(velmor::HostContext& context, QString& error) {
  QFile out(qEnvironmentVariable("VELMOR_FAKE_APP_ARGS"));
  if (out.open(QIODevice::WriteOnly)) {
    for (const QString& a : context.arguments) out.write(a.toUtf8() + '\n');
  }
  if (qEnvironmentVariable("VELMOR_FAKE_APP_MODE") == QLatin1String("fail")) {
    error = QStringLiteral("told to fail");
    return 1;
  }
  if (!context.services.store || !context.services.links) {
    error = QStringLiteral("no services");
    return 1;
  }
  if (qEnvironmentVariable("VELMOR_FAKE_APP_MODE") == QLatin1String("stay")) {
    context.window->installEventFilter(new StayUntilFront(context.window));
  } else {
    context.window->installEventFilter(new CloseWhenShown(context.window));
  }
  QTimer::singleShot(0, context.window, context.firstFrameReady);
  return 0;
}

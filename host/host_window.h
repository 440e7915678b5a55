#pragma once
// The main window: titled "velmor_gaming", placed at (10, 10) with 1280 x 720 logical pixels for
// the monitor's DPI, hidden until the app's first frame is ready.

#include <QAbstractNativeEventFilter>
#include <QWidget>

namespace velmor::host {

class HostWindow : public QWidget, public QAbstractNativeEventFilter {
 public:
  HostWindow();
  ~HostWindow() override;

  // Windows: the colorization and font-change messages of this window.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 protected:
  void showEvent(QShowEvent*) override;
};

}  // namespace velmor::host

// gtest main for the widget tests under Wine: a QApplication with the bundled fonts, offscreen. (The
// Linux main also waits for Qt's network threads through /proc, which Windows has not.)
#include "toolkit.h"

#include <QApplication>

#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt logs to the debugger on Windows otherwise.
  qputenv("QT_FORCE_STDERR_LOGGING", "1");
  QApplication app(argc, argv);
  const QString error = velmor::prepareToolkit(QString::fromUtf8(VELMOR_DATA_DIR));
  if (!error.isEmpty()) {
    std::fprintf(stderr, "ui tests: %s\n", qPrintable(error));
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// gtest main for the widget tests: a QApplication with the bundled fonts, offscreen.
#include "network_threads.h"
#include "toolkit.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Offscreen unless the caller chose a platform (a developer may want to watch).
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  int status = 0;
  {
    QApplication app(argc, argv);
    const QString error = velmor::prepareToolkit(QString::fromUtf8(VELMOR_DATA_DIR));
    if (!error.isEmpty()) {
      std::fprintf(stderr, "ui tests: %s\n", qPrintable(error));
      return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  velmor::test::awaitNetworkThreads();
  return status;
}

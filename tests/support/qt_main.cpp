// gtest main for tests that need a Qt event loop: QCoro tasks, sockets, processes, signals.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "network_threads.h"

int main(int argc, char** argv) {
  int status = 0;
  {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  velmor::test::awaitNetworkThreads();
  return status;
}

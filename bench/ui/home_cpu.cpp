// bench_home_cpu: the process's CPU, as a share of one core, while the connected home tab shows
// (the ring turning, the halo and the live card), offscreen, with the stand-in tunnel controller
// and state the widget tests use. For comparison it also measures the games tab and the
// disconnected home tab.
//
// usage: bench_home_cpu [SECONDS]   (10 by default)

#include "support/connect_harness.h"
#include "toolkit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <ctime>
#include <cstdio>
#include <cstdlib>

using namespace velmor;
using namespace velmor::test;

namespace {

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU over wall time while the event loop runs for `seconds`, in percent of one core.
double measure(int seconds) {
  QTest::qWait(1000);  // changes of state settle first
  QElapsedTimer wall;
  const double cpu0 = processSeconds();
  wall.start();
  QTest::qWait(seconds * 1000);
  return 100.0 * (processSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: bench_home_cpu [SECONDS]\n");
    return 2;
  }
  const QString error = prepareToolkit(QString::fromUtf8(VELMOR_DATA_DIR));
  if (!error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  UiApp app;
  if (!signIn(app, profileWithRelay())) {
    std::fprintf(stderr, "the shell did not appear\n");
    return 1;
  }
  const double idle = measure(seconds);
  if (!reach(app, VpnState::connected)) {
    std::fprintf(stderr, "the tunnel did not connect\n");
    return 1;
  }
  shellOf(app)->select(1);
  const double games = measure(seconds);
  shellOf(app)->select(0);
  const double home = measure(seconds);
  std::printf("home tab, disconnected: %5.1f %% of a core\n", idle);
  std::printf("games tab, connected:   %5.1f %% of a core\n", games);
  std::printf("home tab, connected:    %5.1f %% of a core  (over %d s)\n", home, seconds);
  return 0;
}

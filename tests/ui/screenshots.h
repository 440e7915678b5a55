#pragma once
// The screenshot tool's shared pieces: where pictures go, how a state is saved and checked.

#include "support/ui_harness.h"

#include <QImage>
#include <QString>

namespace velmor::test {

extern QString outDir;
extern int failures;

// Lets animations reach their ends.
void settle();
void saveImage(const QImage& image, const QString& name);
// The whole window, once settled.
void save(UiApp& app, const QString& name);
// Counts a state that was not reached as a failure.
bool check(bool ok, const char* what);

// The home screen, the connect button, the live cards and the route finder.
void connectScreenshots();
// The hover and focus looks of each kind of control.
void inputScreenshots();

}  // namespace velmor::test

#pragma once
// Making the UI toolkit ready before the first widget exists: the bundled fonts, the Persian
// translations of the toolkit's own texts, the widget style.

#include <QString>

namespace velmor {

// Registers the fonts in `dataDir`/fonts under the families the screens use ("Markazi", "Readex",
// the three icon families) and loads the toolkit's Persian translations. A font that is missing or
// unreadable leaves the system's fonts in its place, with one line on standard error; the text
// given back is empty (no step here fails). Needs a QApplication.
QString prepareToolkit(const QString& dataDir);

}  // namespace velmor

#pragma once
// Making the UI toolkit ready before the first widget exists: the bundled fonts, the Persian
// translations of the toolkit's own texts, the widget style.

#include <QString>

namespace velmor {

// Registers the fonts in `dataDir`/fonts under the families the screens use ("Markazi", "Readex",
// the three icon families) and loads the toolkit's Persian translations. Gives an error text when
// a font is missing or unreadable, empty on success. Needs a QApplication.
QString prepareToolkit(const QString& dataDir);

}  // namespace velmor

#include "toolkit.h"

#include "controls/pressable.h"
#include "theme.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <QStyleFactory>
#include <QTranslator>

#include <algorithm>
#include <cstdio>

namespace velmor {

namespace {

// The font files in data/fonts and the family each must register.
struct BundledFont {
  const char* file;
  const char* family;
};
constexpr BundledFont kFonts[] = {
    {"MarkaziText-Regular.ttf", "Markazi Text"},  {"MarkaziText-Medium.ttf", "Markazi Text"},
    {"MarkaziText-SemiBold.ttf", "Markazi Text"}, {"MarkaziText-Bold.ttf", "Markazi Text"},
    {"ReadexPro-Regular.ttf", "Readex Pro"},      {"ReadexPro-Bold.ttf", "Readex Pro"},
    {"MaterialIcons.ttf", "Material Icons"},      {"MaterialIconsOutlined.ttf", "Material Icons Outlined"},
    {"MaterialIconsRound.ttf", "Material Icons Round"},
};

}  // namespace

QString prepareToolkit(const QString& dataDir) {
  const QDir fonts(QDir(dataDir).filePath(QStringLiteral("fonts")));
  // A font file that is missing or not what it should be is no reason not to start: the system's
  // fonts stand in for it, and one line says so.
  QStringList missing;
  QSet<QString> families;
  for (const BundledFont& f : kFonts) {
    const QString path = fonts.filePath(QString::fromLatin1(f.file));
    const int id = QFontDatabase::addApplicationFont(path);
    // Windows answers with the file's legacy family, which names the weight ("Markazi Text
    // Medium"); its font database still lists the font under the typographic family.
    const QString family = QString::fromLatin1(f.family);
    const QStringList loaded = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (std::none_of(loaded.begin(), loaded.end(), [&family](const QString& name) {
          return name == family || name.startsWith(family + QLatin1Char(' '));
        })) {
      missing.append(QString::fromLatin1(f.file));
    } else {
      families.insert(family);
    }
  }
  if (!missing.isEmpty()) {
    std::fprintf(stderr, "velmor: fonts missing or unreadable in %s (%s); the system's fonts stand in\n",
                 qPrintable(QDir::toNativeSeparators(fonts.path())), qPrintable(missing.join(QStringLiteral(", "))));
  }
  // The screens are written with the two short names.
  if (families.contains(QStringLiteral("Markazi Text")))
    QFont::insertSubstitution(QString::fromLatin1(theme::textFamily), QStringLiteral("Markazi Text"));
  if (families.contains(QStringLiteral("Readex Pro")))
    QFont::insertSubstitution(QString::fromLatin1(theme::brandFamily), QStringLiteral("Readex Pro"));

  // The toolkit's own texts (context menus of text fields, for example) in Persian, where the
  // system has the translations.
  auto* translator = new QTranslator(qApp);
  if (translator->load(QLocale(QLocale::Persian, QLocale::Iran), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
  installAccessibleControls();
  // One style on every platform, so the kit's own painting is all that differs from the toolkit.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  return {};
}

}  // namespace velmor

#include "toolkit.h"

#include "controls/pressable.h"
#include "theme.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include <algorithm>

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
  for (const BundledFont& f : kFonts) {
    const QString path = fonts.filePath(QString::fromLatin1(f.file));
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) return QStringLiteral("cannot load the font %1").arg(path);
    // Windows answers with the file's legacy family, which names the weight ("Markazi Text
    // Medium"); its font database still lists the font under the typographic family.
    const QString family = QString::fromLatin1(f.family);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (std::none_of(families.begin(), families.end(), [&family](const QString& name) {
          return name == family || name.startsWith(family + QLatin1Char(' '));
        }))
      return QStringLiteral("%1 is not the family %2").arg(path, family);
  }
  // The screens are written with the two short names.
  QFont::insertSubstitution(QString::fromLatin1(theme::textFamily), QStringLiteral("Markazi Text"));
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

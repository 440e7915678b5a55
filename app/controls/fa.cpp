#include "controls/fa.h"

namespace velmor {

QString faDigits(const QString& text) {
  QString out;
  out.reserve(text.size());
  // UTF-16 units: a digit is never half of a surrogate pair, and the pairs and lone surrogates
  // are copied unit by unit, so every code point stays what it was.
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
      out += QChar(char16_t(0x06F0 + (u - u'0')));
    } else {
      out += c;
    }
  }
  return out;
}

QString faNumber(qint64 value) { return faDigits(QString::number(value)); }

QString faDecimal1(double value) {
  QString plain = QString::number(value, 'f', 1);
  plain.replace(QLatin1Char('.'), QChar(0x066B));
  return faDigits(plain);
}

}  // namespace velmor

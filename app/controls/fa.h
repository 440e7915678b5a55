#pragma once
// Persian digits for every number the screens show.

#include <QString>

#include <optional>

namespace velmor {

// Each ASCII digit becomes the Extended Arabic-Indic digit of the same value; every other code
// point (other digits, other scripts, unpaired surrogates) is kept as it is.
QString faDigits(const QString& text);

// A whole number in Persian digits.
QString faNumber(qint64 value);

// A real number with exactly one decimal, in Persian digits with the Arabic decimal separator:
// 12.34 gives "۱۲٫۳".
QString faDecimal1(double value);

}  // namespace velmor

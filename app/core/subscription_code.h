#pragma once
// What a subscription code may look like before it is sent: the login screen checks it, the field
// limits it.

#include <QString>

namespace velmor::subscriptionCode {

// Shorter codes are never issued; longer ones are cut off by the field.
inline constexpr int minLength = 6;
inline constexpr int maxLength = 128;

enum class Check { ok, empty, tooShort };

// Of the code as typed, without the blanks around it.
inline Check check(const QString& code) {
  const QString trimmed = code.trimmed();
  if (trimmed.isEmpty()) return Check::empty;
  if (trimmed.size() < minLength) return Check::tooShort;
  return Check::ok;
}

}  // namespace velmor::subscriptionCode

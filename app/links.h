#pragma once
// The service's links on the messaging service, in one place.

#include <QUrl>

namespace velmor::links {

// Where a user gets or renews a subscription code, and invites friends.
inline QUrl subscriptionBot() { return QUrl(QStringLiteral("https://t.me/velmor_gaming_bot")); }
// The support account.
inline QUrl supportChat() { return QUrl(QStringLiteral("https://t.me/velmor_support")); }

}  // namespace velmor::links

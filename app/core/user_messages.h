#pragma once
// The user sentences that more than one part of the core shows, each under one name.

#include <QString>

namespace velmor::messages {

// A tunnel that could not be brought up, whether the engine said why or not.
inline const QString connectFailed = QStringLiteral("اتصال برقرار نشد. دوباره امتحان کن.");
// A tunnel that was up and ended without being asked to.
inline const QString connectionDropped = QStringLiteral("اتصال قطع شد. دوباره وصل شو.");
// A sign-in that did not go through, whether the backend's answer or the state's own steps failed.
inline const QString loginFailed = QStringLiteral("ورود انجام نشد. دوباره امتحان کن.");

}  // namespace velmor::messages

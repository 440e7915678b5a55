#include "core/vpn.h"

#include <QMetaObject>

namespace velmor {

QString toString(VpnState s) {
  switch (s) {
    case VpnState::disconnected: return QStringLiteral("VpnState.disconnected");
    case VpnState::connecting: return QStringLiteral("VpnState.connecting");
    case VpnState::connected: return QStringLiteral("VpnState.connected");
    case VpnState::disconnecting: return QStringLiteral("VpnState.disconnecting");
    case VpnState::error: return QStringLiteral("VpnState.error");
  }
  return {};
}

void VpnBridge::publish(VpnEvent event) {
  if (event.state != VpnState::error) event.message.reset();
  QMetaObject::invokeMethod(
      this, [this, event = std::move(event)] { emit stateChanged(event); }, Qt::QueuedConnection);
}

}  // namespace velmor

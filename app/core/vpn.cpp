/*
 * Delivers tunnel events through the event loop and keeps late subscribers from seeing older ones.
 * publish counts an event when it is queued and again when it is delivered; subscribe takes the
 * difference as the number to skip. With 5 published and 3 delivered, a new listener ignores the
 * next 2.
 */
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
  ++published_;
  QMetaObject::invokeMethod(
      this,
      [this, event = std::move(event)] {
        // Counted before the emit, so a listener subscribing from within a handler does not take
        // the current event for a pending one and skip one too many.
        ++delivered_;
        emit stateChanged(event);
      },
      Qt::QueuedConnection);
}

QMetaObject::Connection VpnBridge::subscribe(const QObject* context, std::function<void(const VpnEvent&)> listener) {
  // Deliveries come in publication order, so the ones still on their way are the next ones.
  auto earlier = std::make_shared<quint64>(published_ - delivered_);
  return connect(this, &VpnBridge::stateChanged, context, [earlier, listener = std::move(listener)](const VpnEvent& e) {
    if (*earlier > 0) {
      --*earlier;
      return;
    }
    listener(e);
  });
}

}  // namespace velmor

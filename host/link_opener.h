#pragma once
// The link opener the host hands to the app: the desktop's default application for a link.

#include "platform/services.h"

namespace velmor::host {

class DesktopLinkOpener final : public LinkOpener {
 public:
  bool open(const QUrl& link) override;
};

}  // namespace velmor::host

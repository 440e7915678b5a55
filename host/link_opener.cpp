#include "link_opener.h"

#include <QDesktopServices>

namespace velmor::host {

bool DesktopLinkOpener::open(const QUrl& link) { return QDesktopServices::openUrl(link); }

}  // namespace velmor::host

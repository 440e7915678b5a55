#include "controls/animation.h"

#include <QVariantAnimation>

namespace velmor {

void restart(QVariantAnimation& animation) {
  animation.stop();
  animation.setCurrentTime(0);
  animation.start();
}

}  // namespace velmor

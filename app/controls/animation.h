#pragma once
// Small helpers the animated controls share.

class QVariantAnimation;

namespace velmor {

// Runs `animation` again from its start, whether it was running, finished or never started.
void restart(QVariantAnimation& animation);

}  // namespace velmor

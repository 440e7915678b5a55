#pragma once
// The kit's building blocks in one include, for the screens that use most of them: text labels,
// the panel, the gradient button, the icon badge, the section title, the switch and the chip.

#include "controls/chip.h"
#include "controls/gradient_button.h"
#include "controls/icon_badge.h"
#include "controls/panel.h"
#include "controls/section_title.h"
#include "controls/switch.h"
#include "controls/text_label.h"

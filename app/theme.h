#pragma once
// The look of the whole application as data, in app/theme/: the palette and ping bands, text
// styles, the application theme, and the sizes, durations and style records of each element.
// Widgets take every colour and size from there; this header gathers them all.

#include "theme/account.h"
#include "theme/application.h"
#include "theme/connect_button.h"
#include "theme/controls.h"
#include "theme/finder.h"
#include "theme/games.h"
#include "theme/home.h"
#include "theme/interaction.h"
#include "theme/login.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme/window.h"

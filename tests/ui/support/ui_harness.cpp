#include "support/ui_harness.h"

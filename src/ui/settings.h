// The settings screen: the menu frame with the "Settings" tab current and
// the settings registry's entries, edited in settings_tmp and applied and
// saved on request.
//
// Main thread only, no locks.
#pragma once

#include "ui/hud.h"

extern Hud hud_settings;

// The settings screen: the menu frame with the "Settings" tab current and
// the settings registry's entries, edited in settings_tmp and applied and
// saved on request.
//
// Main thread only, no locks.
#pragma once

#include "ui/screen.h"

extern Screen screen_settings;

// "Apply changes": settings_tmp becomes the settings, the window takes their
// size, swap interval and full-screen state, the sound its volume, and
// config.ini is written.
void settings_apply();

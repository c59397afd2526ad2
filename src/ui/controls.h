// The controls screen: the menu frame with the "Controls" tab current and
// the key bindings by category, rebound by the next key press and saved at
// once.
//
// Main thread only, no locks.
#pragma once

#include "ui/hud.h"

struct KeyBinding;

extern Hud hud_controls;

// The binding that waits for its new key, or null.
extern KeyBinding* binding_waiting;

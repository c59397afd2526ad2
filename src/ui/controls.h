// The controls screen: the menu frame with the "Controls" tab current and
// the key bindings by category, rebound by the next key press and saved at
// once.
//
// Main thread only, no locks.
#pragma once

#include <cstddef>

#include "ui/screen.h"

struct KeyBinding;

extern Screen screen_controls;

// The binding that waits for its new key, or null.
extern KeyBinding* binding_waiting;

// The name of a GLFW key as the keyboard layout gives it (a readable label of
// our own for keys it names not, or without a window), at most 31 characters.
void key_name(int key, char* out, size_t size);

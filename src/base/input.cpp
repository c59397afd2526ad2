/*
 * Holds the shared input arrays, all zero until something writes them.
 */
#include "base/input.h"

int action_pressed[ACTION_PRESSED_SIZE];
int mouse_button_down[3];

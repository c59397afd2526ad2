// Drawing of the short-lived things of the world pass: particles (debris
// cubes, shell casings), tracers, grenades and the falling pieces of the map.
// Debris is batched into one tesselator; casings, tracers and grenades are
// drawn with their KV6 models.
//
// Main thread only (GL). Each call takes the lock of the list it draws, one
// list at a time, and restores the GL state it changes.
#pragma once

// Creates the shared particle tesselator. Start-up, after the particle list.
void effects_draw_init();

// Particles, casings, tracers and grenades, with the world pass's matrices.
void effects_draw(float now);

// The falling pieces: each piece's mesh is uploaded on first sight, then
// drawn depth-only and once more in colour, blended.
void falling_pieces_draw();

// Camera: where the world is seen from. Five modes: an overview while no
// player exists, the local player's eyes, a free-flying spectator with box
// collision, a camera that follows a player from behind (probing for walls),
// and a short ballistic flight after the local player is killed. Also the
// mouse look, the view direction convention and the zoom field of view.
//
// Main thread only: the frame loop calls camera_update once per variable step,
// the in-game screen forwards cursor motion to camera_mouse_move, the packet
// handlers change modes. Collision tests read the map through box_collides,
// which takes map_lock shared one cell at a time.
#pragma once

#include "audio/sound.h"
#include "game/player.h"

enum CameraMode {
    CAMERA_OVERVIEW = 0,
    CAMERA_FIRST_PERSON = 1,
    CAMERA_SPECTATOR = 2,
    CAMERA_FOLLOW = 3,
    CAMERA_DEATH = 4,
};

constexpr float CAMERA_PITCH_MIN = 0.005f;
constexpr float CAMERA_PITCH_MAX = 3.14f;
constexpr float CAMERA_YAW_WRAP = 6.283f;
constexpr float CAMERA_PITCH_LEVEL = 1.57075f;
constexpr float CAMERA_YAW_PLUS_X = 1.57075f;     // looking along +x (team 0 spawn)
constexpr float CAMERA_YAW_MINUS_X = 4.7122498f;  // looking along -x (team 1 spawn)
// Vertical field of view while the viewed player aims down the sights.
constexpr float CAMERA_ZOOM_FOV = 0.8228485f;

struct Camera {
    int mode;
    Vec3f pos;            // eye position, internal coordinates
    float pitch;          // polar angle from straight up, [0.005, 3.14]
    float yaw;            // heading, [0, 6.283)
    int follow_player;    // player followed in modes 2 and 3
    float follow_distance;  // behind the target (negative: in front)
    int follow_locked;    // modes 2 and 3 look through the target's eyes
    Vec3f free_velocity;  // spectator flight, blocks per frame
    Vec3f listener_velocity;
    Vec3f death_velocity;  // blocks per second
    float eye_height;      // lagging eye height for the first-person item
};

extern Camera camera;

// Set by the in-game screen while it shows the cursor (menus, exit question):
// cursor motion is then only remembered, not turned into view changes.
extern bool camera_cursor_released;

// View direction of the camera angles:
// (sin yaw sin pitch, cos pitch, cos yaw sin pitch).
Vec3f camera_direction();

// One variable step of length t (seconds) at time now (window_time).
void camera_update(float t, float now);

// Cursor position callback of the in-game screen (window pixels). The first
// position after start-up or after camera_mouse_forget only becomes the
// reference, so capturing the cursor never turns the view by the jump.
void camera_mouse_move(double x, double y);
void camera_mouse_forget();

// The player whose view is shown: the local player in mode 1, follow_player in
// modes 2 and 3 while follow_locked is set; null otherwise.
Player* camera_viewed_player();

// Vertical field of view in radians: camera_fov degrees, or the zoom angle
// while the viewed player aims.
float camera_fov_radians();

// The follow target: keeps follow_player when it still qualifies (connected
// and, for a spectating local player, not a spectator; else in the local
// player's team), else moves it to the next qualifying id. Returns the id.
int camera_follow_target();

// The free-flying spectator mode from where the camera is. Started from the
// local player's eyes (the map viewer's F3), it first moves out of the body:
// up to 3 blocks back and up, or ahead when a wall stands close behind.
void camera_start_spectator();

// Starts the death flight away from the killer (null when the local player
// killed itself: thrown away from the origin).
void camera_death_start(const Vec3f* killer_pos);

// Camera of a local spawn: a level spectator at the spawn point for team
// -1 (255), first person otherwise, facing +x for team 0 and -x for others.
void camera_local_spawn(int team, Vec3f spawn_pos);

// Back to the start-up state (mode 2 at (256, 60, 256)).
void camera_reset();

// Where sound is heard from: the camera's position, velocity and view angles.
SoundListener camera_sound_listener();

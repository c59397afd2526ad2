// Hit boxes: the fixed body-part boxes a shot or a spade is tested against,
// laid out like the drawn player (head, torso or crouching torso, two legs,
// two arm boxes) but independent of the model files, and the ray test against
// them that hit_test (game/weapon.h) calls through its PlayerRayTest hook.
// Also the pose quantities the player drawing shares with the boxes: view
// and walking directions, the walk phase and the tool swing angles.
//
// Main thread only (it reads window_time and the camera mode); no GL, no
// locks.
#pragma once

#include <cstdint>

#include "game/player.h"

// A box in voxels of 0.1 blocks: the pivot is where the part's transform
// places the origin (x, y horizontal, z from the bottom), the size is whole
// voxels.
struct HitBox {
    float px, py, pz;
    int sx, sy, sz;
};

constexpr float HITBOX_SCALE = 0.1f;

extern const HitBox hitbox_head;
extern const HitBox hitbox_torso;
extern const HitBox hitbox_torso_crouch;
extern const HitBox hitbox_leg;
extern const HitBox hitbox_leg_crouch;
extern const HitBox hitbox_arms_a;
extern const HitBox hitbox_arms_b;

// Results of player_hit_test, indexed in this order.
enum HitSlot { HIT_SLOT_HEAD = 0, HIT_SLOT_TORSO, HIT_SLOT_LEG1, HIT_SLOT_LEG2, HIT_SLOT_ARMS, HIT_SLOTS };

struct PlayerHits {
    uint8_t hit[HIT_SLOTS];
    float distance[HIT_SLOTS];
};

// A small column-major 4 x 4 transform for placing the boxes (the same
// conventions as the renderer's model matrix: each operation multiplies on
// the right, angles in radians).
struct BoxTransform {
    float m[16];
};
void box_transform_identity(BoxTransform* t);
void box_transform_translate(BoxTransform* t, float x, float y, float z);
void box_transform_rotate(BoxTransform* t, float angle, float x, float y, float z);
void box_transform_scale(BoxTransform* t, float s);
// Turns the +X axis to point along (x, y, z): a turn about Y, then about Z.
void box_transform_orient(BoxTransform* t, float x, float y, float z);

// The box placed by `transform`, hit by origin + s * direction (s >= 0)?
// `distance` receives s at the entry (0 when the origin is inside). With a
// unit direction s is the distance in blocks.
bool box_ray_test(const HitBox* box, const BoxTransform* transform, Vec3f origin, Vec3f direction,
                  float* distance);

// Tests every body part of the player; sets hit and distance of each part hit
// and leaves the others as the caller initialised them.
void player_hit_test(const Player* player, Vec3f origin, Vec3f direction, PlayerHits* out);

// The hit_test hook: the nearest part hit (BodyPart numbering) and its distance.
bool player_ray_test(const Player* player, Vec3f origin, Vec3f direction, int* part, float* distance);

// Registers player_ray_test with hit_test. Start-up.
void hitbox_init();

// ---------------------------------------------------------------- pose

struct PlayerPose {
    Vec3f dir;          // orientation_smooth normalised
    Vec3f horizontal;   // (dir.x, 0, dir.z) normalised
    float forward;      // 4 x the speed along the horizontal direction
    float lateral;      // 4 x the speed across it
    float walk;         // walk phase -1..1
    float head_scale;   // length of orientation
    bool crouching;
    bool sprinting;
};
void player_pose(const Player* player, float now, PlayerPose* out);

// The spade's swing angles in degrees (about X, then Y). `first_person` asks
// for the swing the local player sees in its own first-person camera instead
// of the one everyone else sees.
void player_tool_angles(const Player* player, bool first_person, float now, float* angle_x,
                        float* angle_y);

// The local player in the first-person camera.
bool player_is_local_first_person(const Player* player);

// Whether the player is seen through its own eyes (the local player in the
// first-person camera, the followed player in a locked spectator or follow
// view).
bool player_seen_in_first_person(const Player* player);

/*
 * Places the camera each frame according to its mode and turns mouse motion into the yaw and pitch
 * that every view direction is computed from. All modes work on the one shared camera struct, so a
 * mode switch carries on from the position and angles the last one left. Death leads by itself
 * into following: the thrown camera bounces until it is slow, then circles the followed player.
 * Spectating and following can also lock on to a living player and look through their eyes. The
 * field of view and the sound listener are read from the same state.
 */
#include "game/camera.h"

#include <cmath>

#include "base/config.h"
#include "base/input.h"
#include "game/chat.h"

Camera camera = {
    CAMERA_SPECTATOR, {256.0f, 60.0f, 256.0f}, 1.79f, 2.04f, 0, 0.0f, 0, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0},        0.0f,
};
// While true, mouse moves are still tracked but no longer turn the view.
bool camera_cursor_released = false;

namespace {

constexpr float SPECTATOR_SPEED = 32.0f;  // blocks per second
constexpr float SPECTATOR_BOX = 0.4f;     // half size of the flight box
constexpr float DEATH_BOX = 0.4f;
constexpr float FOLLOW_BOX = 0.4f;
constexpr float FOLLOW_MAX_DISTANCE = 5.0f;
constexpr float FOLLOW_BACK_SPEED = 8.0f;  // blocks per second
constexpr float GRAVITY = 32.0f;

double last_cursor_x, last_cursor_y;
// False until a first cursor position is known, so that no turn is computed from a stale one.
bool have_cursor;

Vec3f add(Vec3f a, Vec3f b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3f scaled(Vec3f a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float length(Vec3f a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
Vec3f normalised(Vec3f a) {
    float len = length(a);
    // A zero vector comes back unchanged instead of being divided by zero.
    return len > 0.0f ? scaled(a, 1.0f / len) : a;
}

bool cube_collides(Vec3f c, float half) {
    return box_collides(c.x - half, c.y - half, c.z - half, c.x + half, c.y + half, c.z + half);
}

float eye_offset(const Player* p) {
    return (p->input_keys & INPUT_CROUCH) ? 1.05f : 1.1f;
}

// First-person view of another player (modes 2 and 3 with follow_locked).
void look_through(const Player* p) {
    camera.pos = {p->render_pos.x, p->render_pos.y + eye_offset(p), p->render_pos.z};
    camera.listener_velocity = p->velocity;
}

void update_first_person(float t, float now) {
    Player* p = &players[local_player_id];
    LocalInput in;
    in.forward = action_pressed[ACTION_MOVE_FORWARD];
    in.backward = action_pressed[ACTION_MOVE_BACKWARD];
    in.left = action_pressed[ACTION_MOVE_LEFT];
    in.right = action_pressed[ACTION_MOVE_RIGHT];
    in.jump = action_pressed[ACTION_JUMP];
    in.crouch = action_pressed[ACTION_CROUCH];
    in.sneak = action_pressed[ACTION_SNEAK];
    in.sprint = action_pressed[ACTION_SPRINT];
    local_player_apply_input(in, now);

    camera.eye_height = p->render_pos.y - 0.4f * p->velocity.y;
    camera.pos = {p->render_pos.x, p->render_pos.y + eye_offset(p), p->render_pos.z};
    if (chat_mode != 0) {
        // The crouch bit stays: Control is also the paste modifier, and a
        // cleared bit would crouch the held key again every frame.
        p->input_keys &= INPUT_CROUCH;
        p->fire_buttons = 0;
    } else {
        // Changes one bit and keeps the other. With the gun, the secondary bit may not be written
        // here at all, and its toggled state must survive the frame.
        auto set_bit = [p](uint8_t bit, bool on) {
            p->fire_buttons = on ? (p->fire_buttons | bit) : (p->fire_buttons & ~bit);
        };
        set_bit(FIRE_PRIMARY, mouse_button_down[MOUSE_BUTTON_LEFT]);
        // With the gun, a click toggles aiming (the in-game screen does it)
        // unless the player asked to aim only while the button is held.
        if (p->held_tool != TOOL_GUN || (settings.hold_down_sights && !p->item_switching))
            set_bit(FIRE_SECONDARY, mouse_button_down[MOUSE_BUTTON_RIGHT]);
    }

    // The old direction's weight depends on frame time, so smoothing is equal at any frame rate:
    // 0.7 for 1/60 s, and 0.49, which is 0.7 twice, for 1/30 s. The blend is kept unnormalised in
    // orientation_smooth, and only the copy in orientation gets unit length.
    float w = std::pow(0.7f, 60.0f * t);
    Vec3f v = camera_direction();
    p->orientation_smooth = add(scaled(p->orientation_smooth, w), scaled(v, 1.0f - w));
    p->orientation = normalised(p->orientation_smooth);
    camera.listener_velocity = p->velocity;
}

// A locked target that is dead does not hold the camera: control falls through to free flight.
void update_spectator(float t) {
    if (camera.follow_locked) {
        const Player* target = &players[camera_follow_target()];
        if (target->alive) {
            look_through(target);
            return;
        }
    }

    Vec3f v = camera_direction();
    Vec3f d = {0, 0, 0};
    if (action_pressed[ACTION_MOVE_FORWARD])
        d = v;
    else if (action_pressed[ACTION_MOVE_BACKWARD])
        d = scaled(v, -1.0f);
    // Left is a quarter turn added to the yaw and stays level whatever the pitch. At yaw 0 the
    // view is along +z and left is +x. Left and right together cancel out, while forward wins over
    // backward.
    if (action_pressed[ACTION_MOVE_LEFT])
        d = add(d, {std::sin(camera.yaw + 1.57f), 0.0f, std::cos(camera.yaw + 1.57f)});
    if (action_pressed[ACTION_MOVE_RIGHT])
        d = add(d, {std::sin(camera.yaw - 1.57f), 0.0f, std::cos(camera.yaw - 1.57f)});
    if (action_pressed[ACTION_JUMP]) d.y += 1.0f;
    if (action_pressed[ACTION_CROUCH]) d.y -= 1.0f;

    float len = length(d);
    // free_velocity is the step for this frame, already multiplied by t: at 1/60 s it is about
    // 0.53 blocks. Dividing by len keeps diagonal flight from being faster. With no key held the
    // old step remains and fades below.
    if (len > 0.0f) camera.free_velocity = scaled(d, SPECTATOR_SPEED * t / len);
    float decay = std::pow(0.0025f, t);
    float* vel[3] = {&camera.free_velocity.x, &camera.free_velocity.y, &camera.free_velocity.z};
    for (float* c : vel)
        if (std::fabs(*c) < 1.0f) *c *= decay;

    // Axis by axis, so a wall stops only the motion into it.
    float* pos[3] = {&camera.pos.x, &camera.pos.y, &camera.pos.z};
    for (int axis = 0; axis < 3; axis++) {
        // Starts from camera.pos, which already holds the axes accepted before, so the box cannot
        // cut through a corner.
        Vec3f candidate = camera.pos;
        float* cand[3] = {&candidate.x, &candidate.y, &candidate.z};
        *cand[axis] += *vel[axis];
        // The flight is bounded on four sides and below, but has no upper limit.
        bool outside = candidate.x < 0.0f || candidate.x > 512.0f || candidate.z < 0.0f ||
                       candidate.z > 512.0f || candidate.y < 0.0f;
        if (outside || cube_collides(candidate, SPECTATOR_BOX))
            *vel[axis] = 0.0f;
        else
            *pos[axis] = *cand[axis];
    }
    camera.listener_velocity = camera.free_velocity;
}

void update_follow(float t) {
    const Player* target = &players[camera_follow_target()];
    if (camera.follow_locked && target->alive) {
        look_through(target);
        return;
    }

    Vec3f v = camera_direction();
    Vec3f centre = target->pos;
    if (!target->alive) centre.y += 1.0f;

    // Probe behind and in front of the target for the nearest wall.
    bool hit_behind = false, hit_front = false;
    float behind = 0.0f, front = 0.0f;
    // Tries distances from 0 to 4.95 in steps of 0.05 and stops early once both sides have met a
    // wall.
    for (int i = 0; i < 100 && !(hit_behind && hit_front); i++) {
        float s = static_cast<float>(i) * 0.05f;
        if (!hit_behind && cube_collides(add(centre, scaled(v, -s)), FOLLOW_BOX)) {
            hit_behind = true;
            // Keeps 0.1 clear of the wall: a hit at 2.0 allows 1.9. A hit within the first 0.1
            // gives zero or less, which counts as no room behind.
            behind = s - 0.1f;
        }
        if (!hit_front && cube_collides(add(centre, scaled(v, s)), FOLLOW_BOX)) {
            hit_front = true;
            front = s - 0.1f;
        }
    }

    float distance;
    if (!hit_behind)
        distance = FOLLOW_MAX_DISTANCE;
    else if (behind > 0.0f)
        distance = behind;
    else
        distance = -(hit_front ? front : FOLLOW_MAX_DISTANCE);  // no room behind: go in front
    // Moving in is immediate, backing away is limited in speed.
    if (distance >= camera.follow_distance)
        distance = std::fmin(distance, camera.follow_distance + FOLLOW_BACK_SPEED * t);
    // Kept for the next frame's limit. From 1.0 with free space behind, a frame of 0.05 s reaches
    // 1.4. The value is negative while the camera is in front.
    camera.follow_distance = distance;

    camera.pos = add(centre, scaled(v, -distance));
    camera.listener_velocity = target->velocity;
}

void update_death(float t) {
    Vec3f& vel = camera.death_velocity;
    Vec3f c = {camera.pos.x + vel.x * t, camera.pos.y + (vel.y - GRAVITY * t) * t,
               camera.pos.z + vel.z * t};
    if (!cube_collides(c, DEATH_BOX)) {
        // Gravity is added before the move, so the camera lands on the very point that was tested
        // above.
        vel.y -= GRAVITY * t;
        camera.pos = add(camera.pos, scaled(vel, t));
    } else {
        // The camera stays put on contact, loses half its speed and reverses vertically. Contact
        // at a speed of 0.08 leaves 0.04, which ends the flight.
        vel.x *= 0.5f;
        vel.z *= 0.5f;
        vel.y *= -0.5f;
        if (length(vel) < 0.05f) camera.mode = CAMERA_FOLLOW;
    }
    camera.listener_velocity = vel;
}

// Death does not rule a player out, and neither does being the local player.
bool qualifies(int id) {
    const Player* p = &players[id];
    if (!p->connected) return false;
    int8_t local_team = players[local_player_id].team;
    // A demo's viewer is no team's member: every playing player can be followed.
    if (local_team == TEAM_SPECTATOR || players_replay) return p->team != TEAM_SPECTATOR;
    return p->team == local_team;
}

bool aims(const Player* p) {
    return p->held_tool == TOOL_GUN && (p->fire_buttons & FIRE_SECONDARY) &&
           !(p->input_keys & INPUT_SPRINT) && p->alive;
}

}  // namespace

// Pitch is measured from straight up: 0 looks up and a quarter turn is level. The result has unit
// length, which the distances along it rely on.
Vec3f camera_direction() {
    float sp = std::sin(camera.pitch);
    return {std::sin(camera.yaw) * sp, std::cos(camera.pitch), std::cos(camera.yaw) * sp};
}

// Repeats the start values of the camera definition above, so change both together. The cursor
// state is left alone.
void camera_reset() {
    camera = Camera{};
    camera.mode = CAMERA_SPECTATOR;
    camera.pos = {256.0f, 60.0f, 256.0f};
    camera.pitch = 1.79f;
    camera.yaw = 2.04f;
}

void camera_update(float t, float now) {
    switch (camera.mode) {
    case CAMERA_OVERVIEW:
        camera.pos = {256.0f, 79.0f, 256.0f};
        camera.listener_velocity = {0, 0, 0};
        break;
    case CAMERA_FIRST_PERSON: update_first_person(t, now); break;
    case CAMERA_SPECTATOR: update_spectator(t); break;
    case CAMERA_FOLLOW: update_follow(t); break;
    case CAMERA_DEATH: update_death(t); break;
    default: break;
    }
}

void camera_mouse_move(double x, double y) {
    double dx = have_cursor ? x - last_cursor_x : 0.0;
    double dy = have_cursor ? y - last_cursor_y : 0.0;
    // Recorded even while the cursor is released, so the view does not jump when it is captured
    // again.
    last_cursor_x = x;
    last_cursor_y = y;
    have_cursor = true;
    if (camera_cursor_released) return;

    const Player* local = &players[local_player_id];
    float k = (camera.mode == CAMERA_FIRST_PERSON && local->held_tool == TOOL_GUN &&
               (local->fire_buttons & FIRE_SECONDARY))
                  ? 0.5f
                  : 1.0f;
    // A sensitivity of 5 gives 0.002 radians per unit of motion: 100 units turn the view by 0.2,
    // or 0.1 while aiming.
    float step = settings.mouse_sensitivity / 5.0f * 0.002f;
    if (settings.inverty) dy = -dy;
    camera.yaw -= k * static_cast<float>(dx) * step;
    camera.pitch += k * static_cast<float>(dy) * step;
    if (camera.pitch < CAMERA_PITCH_MIN) camera.pitch = CAMERA_PITCH_MIN;
    if (camera.pitch > CAMERA_PITCH_MAX) camera.pitch = CAMERA_PITCH_MAX;
    // One correction is enough only while a single move turns by less than CAMERA_YAW_WRAP.
    if (camera.yaw > CAMERA_YAW_WRAP) camera.yaw -= CAMERA_YAW_WRAP;
    if (camera.yaw < 0.0f) camera.yaw += CAMERA_YAW_WRAP;
}

void camera_mouse_forget() {
    have_cursor = false;
}

// Null in overview, death and unlocked views, so callers must check. It reads follow_player as it
// stands and does not search for a better target.
Player* camera_viewed_player() {
    if (camera.mode == CAMERA_FIRST_PERSON) return &players[local_player_id];
    if ((camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_FOLLOW) && camera.follow_locked)
        return &players[camera.follow_player & 255];
    return nullptr;
}

float camera_fov_radians() {
    const Player* p = camera_viewed_player();
    if (p && aims(p)) return CAMERA_ZOOM_FOV;
    return settings.camera_fov * static_cast<float>(M_PI) / 180.0f;
}

int camera_follow_target() {
    int start = camera.follow_player & 255;
    int id = start;
    for (int i = 0; i < 512; i++) {
        // Begins with the current target, so one that still qualifies is kept, and wraps from 255
        // to 0. The choice is stored, so later calls start from it.
        id = (start + i) & 255;
        if (qualifies(id)) break;
    }
    camera.follow_player = id;
    return id;
}

// How far a box of the flight's size can move from `from` along the unit
// direction `dir`, up to `limit`, keeping 0.1 from the first wall.
static float free_distance(Vec3f from, Vec3f dir, float limit) {
    // A wall met at 1.0 gives 0.9; one met within the first 0.1 gives 0.
    for (float s = 0.05f; s <= limit; s += 0.05f)
        if (cube_collides(add(from, scaled(dir, s)), SPECTATOR_BOX)) return s > 0.1f ? s - 0.1f : 0.0f;
    return limit;
}

void camera_start_spectator() {
    camera.mode = CAMERA_SPECTATOR;
    camera.free_velocity = {0.0f, 0.0f, 0.0f};
    const Player* p = &players[local_player_id];
    if (!p->connected || !p->alive) return;
    // The drawn body reaches about 1.3 below and 1.8 above render_pos.
    Vec3f r = p->render_pos;
    float dx = camera.pos.x - r.x, dy = camera.pos.y - r.y, dz = camera.pos.z - r.z;
    // Only a camera still at the player's own body is moved. The standing eye is 1.1 above
    // render_pos and so passes.
    if (dx * dx + dz * dz >= 1.0f || dy < -1.5f || dy > 2.0f) return;
    // Back and up from the eye, so the body is seen from behind; in front
    // of it (looking away) when a wall stands close behind.
    Vec3f back = {-std::sin(camera.yaw), 0.0f, -std::cos(camera.yaw)};
    Vec3f behind = normalised(add(back, {0.0f, 0.5f, 0.0f}));
    Vec3f ahead = normalised({-back.x, 0.5f, -back.z});
    float b = free_distance(camera.pos, behind, 3.0f);
    // The front is probed only when there are less than 2 blocks behind. With 0.5 behind and 3
    // ahead the camera goes ahead; on a tie it goes behind.
    float f = b >= 2.0f ? 0.0f : free_distance(camera.pos, ahead, 3.0f);
    camera.pos = b >= f ? add(camera.pos, scaled(behind, b)) : add(camera.pos, scaled(ahead, f));
}

void camera_death_start(const Vec3f* killer_pos) {
    camera.mode = CAMERA_DEATH;
    camera.follow_player = local_player_id;
    // Starting at 0 lets the follow view that comes after the fall draw back gradually from the
    // body.
    camera.follow_distance = 0.0f;
    Vec3f from = killer_pos ? *killer_pos : Vec3f{0, 0, 0};
    Vec3f away = {camera.pos.x - from.x, camera.pos.y - from.y, camera.pos.z - from.z};
    float len = length(away);
    // Throws the camera away from the killer at 3 blocks per second. If both are at the same point
    // there is no direction, and it just falls.
    camera.death_velocity = len > 0.0f ? scaled(away, 3.0f / len) : Vec3f{0, 0, 0};
}

void camera_local_spawn(int team, Vec3f spawn_pos) {
    camera.pitch = CAMERA_PITCH_LEVEL;
    if (team == TEAM_SPECTATOR) {
        camera.mode = CAMERA_SPECTATOR;
        camera.pos = spawn_pos;
        camera.yaw = CAMERA_YAW_MINUS_X;
    } else {
        // No position is set here, because the first-person update takes it from the player each
        // frame.
        camera.mode = CAMERA_FIRST_PERSON;
        camera.yaw = team == 0 ? CAMERA_YAW_PLUS_X : CAMERA_YAW_MINUS_X;
    }
}

// The velocity is the one left by the last camera_update, so call that first to get this frame's
// values.
SoundListener camera_sound_listener() {
    SoundListener l;
    l.position[0] = camera.pos.x;
    l.position[1] = camera.pos.y;
    l.position[2] = camera.pos.z;
    l.velocity[0] = camera.listener_velocity.x;
    l.velocity[1] = camera.listener_velocity.y;
    l.velocity[2] = camera.listener_velocity.z;
    l.pitch = camera.pitch;
    l.yaw = camera.yaw;
    return l;
}

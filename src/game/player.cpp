/*
 * Holds the player table and moves each connected slot by one fixed step at a time. physics_step
 * sends living players through living_step and dead ones through body_step. living_step works in
 * map coordinates, where depth grows downwards: it applies jump, keys, gravity and friction, lets
 * box_move clip the motion, then writes the result back and handles landing and footsteps. The
 * airborne and wade flags left by box_move choose the acceleration and friction of the next step,
 * so reordering the stages changes the movement.
 */
#include "game/player.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/rules.h"
#include "world/map.h"

Player players[PLAYERS_MAX];
uint8_t local_player_id = 0;
bool players_replay = false;

namespace {
PhysicsHooks physics_hooks = {nullptr, nullptr, nullptr};
}  // namespace

uint8_t local_player_health = 100;
uint8_t local_player_blocks = 50;
uint8_t local_player_grenades = 3;
uint8_t local_player_ammo = 0;
uint8_t local_player_ammo_reserve = 0;
uint8_t local_player_reloading = 0;
uint8_t local_player_last_tool = TOOL_GUN;

// ---------------------------------------------------------------- weapons

void local_player_refill() {
    const Player* local = &players[local_player_id];
    local_player_health = 100;
    local_player_blocks = 50;
    local_player_grenades = 3;
    // The sizes come from the weapon in the local slot, so that must be set before the refill.
    local_player_ammo = uint8_t(weapon_magazine_size(local->weapon));
    local_player_ammo_reserve = uint8_t(weapon_reserve_size(local->weapon));
    local_player_reloading = 0;
}

void local_player_counters_reset() {
    local_player_health = 100;
    local_player_blocks = 50;
    local_player_grenades = 3;
    local_player_ammo = 0;
    local_player_ammo_reserve = 0;
    local_player_reloading = 0;
    local_player_last_tool = TOOL_GUN;
}

// ---------------------------------------------------------------- slots

void player_reset(Player* p) {
    // Name, team, weapon, position, orientation and the timers keep their old values.
    p->connected = 0;
    p->alive = 0;
    p->held_tool = TOOL_GUN;
    p->block_color[0] = 111;
    p->block_color[1] = 111;
    p->block_color[2] = 111;
    p->velocity = {0, 0, 0};
    p->jump = 0;
    p->airborne = 0;
    p->wade = 0;
    p->input_keys = 0;
    p->fire_buttons = 0;
    p->kills = 0;
}

void players_reset() {
    for (Player& p : players) player_reset(&p);
}

// ---------------------------------------------------------------- collision

bool box_collides(float min_x, float min_y, float min_z, float max_x, float max_y,
                  float max_z) {
    // Clamped as floats first: positions from the network may be anything.
    auto clamp_cell = [](float v, int limit) {
        // Written as a negated comparison so that NaN also gives 0; converting NaN or a huge float
        // to int would be undefined.
        if (!(v > 0)) return 0;
        if (v > (float)limit) return limit;
        return (int)v;
    };
    auto range = [&](float lo, float hi, int limit, int* a, int* b) {
        *a = clamp_cell(floorf(lo) - 1, limit);
        *b = clamp_cell(ceilf(hi) + 1, limit);
    };
    int x0, x1, y0, y1, z0, z1;
    range(min_x, max_x, 512, &x0, &x1);
    range(min_y, max_y, 64, &y0, &y1);
    range(min_z, max_z, 512, &z0, &z1);
    // The ranges are one cell too wide on each side and the comparisons below decide. For x from
    // 10.2 to 10.9 the loop visits 9, 10 and 11, but only 10 passes. Touching counts as overlap: a
    // max_x of exactly 11 takes in cell 11.
    for (int x = x0; x < x1; x++) {
        for (int z = z0; z < z1; z++) {
            for (int y = y0; y < y1; y++) {
                if (x + 1 >= min_x && x <= max_x && y + 1 >= min_y && y <= max_y &&
                    z + 1 >= min_z && z <= max_z && map_is_solid(x, z, 63 - y))
                    return true;
            }
        }
    }
    return false;
}

bool physics_clip(float x, float y, float z) {
    if (!(x >= 0 && x < 512 && y >= 0 && y < 512)) return true;  // NaN counts as outside
    if (z < 0) return false;
    if (!(z < 64)) return true;  // below the map, or NaN
    int depth = (int)z;
    if (depth == 63) depth = 62;
    return map_is_solid((int)x, (int)y, depth);
}

bool player_occupies_cell(const Player* p, int x, int y, int z) {
    float px = p->pos.x, py = p->pos.z, depth = 63.0f - p->pos.y;
    float feet = (p->input_keys & INPUT_CROUCH) ? 1.35f : 2.25f;
    // Positions come from the network: far off or not a number is no cell.
    if (!(fabsf(px) < 1e6f && fabsf(py) < 1e6f && fabsf(depth) < 1e6f)) return false;
    // Both ends are floored, so a partly covered cell counts: px = 10.3 spans 9.85 to 10.75, which
    // is cells 9 and 10.
    auto spans = [](int cell, float from, float to) {
        return cell >= (int)floorf(from) && cell <= (int)floorf(to);
    };
    return spans(x, px - 0.45f, px + 0.45f) && spans(y, py - 0.45f, py + 0.45f) &&
           spans(z, depth - 0.45f, depth + feet);
}

// ---------------------------------------------------------------- physics

static constexpr float DT = PHYSICS_DT;

// The servers divide by the square root of 2 as a multiplication by
// sqrtf(0.5f); sqrtf(2.0f) as divisor differs in the last place for sprint,
// walk, sneak and crouch, and positions are compared bit for bit.
float movement_acceleration(const Player* p) {
    // The first matching state wins, so sprinting in the air still gives the airborne value, and
    // aiming the gun cancels sprint.
    float a;
    if (p->airborne)
        a = DT * 0.1f;
    else if (p->input_keys & INPUT_CROUCH)
        a = DT * 0.3f;
    else if (((p->fire_buttons & FIRE_SECONDARY) && p->held_tool == TOOL_GUN) ||
             (p->input_keys & INPUT_SNEAK))
        a = DT * 0.5f;
    else if (p->input_keys & INPUT_SPRINT)
        a = DT * 1.3f;
    else
        a = DT;
    if ((p->input_keys & (INPUT_FORWARD | INPUT_BACKWARD)) &&
        (p->input_keys & (INPUT_LEFT | INPUT_RIGHT)))
        a *= sqrtf(0.5f);
    return a;
}

namespace {

// About 0.533, so a velocity of 0.25 moves a player 0.133 blocks per step.
constexpr float MOVE_SCALE = DT * 32.0f;

struct MapVec {
    float x, y, z;
};

// Swaps the horizontal z into y and turns height into depth: y = 10 becomes z = 53. Directions
// take only the sign change, without the 63.
MapVec to_map_point(Vec3f v) {
    return {v.x, v.z, 63.0f - v.y};
}
Vec3f from_map_point(MapVec v) {
    return {v.x, 63.0f - v.z, v.y};
}
MapVec to_map_dir(Vec3f v) {
    return {v.x, v.z, -v.y};
}
Vec3f from_map_dir(MapVec v) {
    return {v.x, -v.z, v.y};
}

bool is_local(const Player* p) {
    return p == &players[local_player_id];
}

void play_player_sound(Player* p, int sound) {
    if (physics_hooks.sound) physics_hooks.sound(p, sound);
}

void body_step(Player* p) {
    p->velocity.y -= DT;
    Vec3f n = {p->pos.x + p->velocity.x * MOVE_SCALE, p->pos.y + p->velocity.y * MOVE_SCALE,
               p->pos.z + p->velocity.z * MOVE_SCALE};
    if (box_collides(n.x - 0.35f, n.y - 0.075f, n.z - 0.35f, n.x + 0.35f, n.y + 0.075f,
                     n.z + 0.35f)) {
        // On contact the body stays where it was for this step and keeps 36% of its speed, with
        // the vertical part reversed.
        p->velocity.x *= 0.36f;
        p->velocity.y *= -0.36f;
        p->velocity.z *= 0.36f;
    } else {
        p->pos = n;
    }
}


// Tests the side of the body at horizontal offset (ax, ay) from the centre
// line, from height `from` downwards in steps of 0.9 while above `to`; true
// at the first solid cell.
bool side_blocked(float x0, float y0, float x1, float y1, float nz, float from, float to) {
    // Standing, the heights are 1.35, 0.45, -0.45 and -1.35. The limit of -1.36 leaves room for
    // rounding, so the topmost test is not lost.
    for (float h = from; h >= to; h -= 0.9f) {
        if (physics_clip(x0, y0, nz + h) || physics_clip(x1, y1, nz + h)) return true;
    }
    return false;
}

// Box move with clipping and automatic step climbing, in map coordinates.
void box_move(Player* p, MapVec* pos, MapVec* vel, const MapVec& ori, float now) {
    bool crouch = p->input_keys & INPUT_CROUCH;
    float nx = pos->x + vel->x * MOVE_SCALE;
    float ny = pos->y + vel->y * MOVE_SCALE;
    float o = crouch ? 0.45f : 0.9f;
    float m = crouch ? 0.9f : 1.35f;
    // nz is the middle of the body, with m as half its height. Standing, that spans from 0.45
    // above the head point to 2.25 below it; crouching, to 1.35 below.
    float nz = pos->z + o;
    // Positive ori.z looks down, so a steep downward view prevents climbing, as do crouching and
    // sprinting.
    bool can_climb = !crouch && ori.z < 0.5f && !(p->input_keys & INPUT_SPRINT);
    bool climb = false;

    float ex = vel->x < 0 ? -0.45f : 0.45f;
    if (!side_blocked(nx + ex, pos->y - 0.45f, nx + ex, pos->y + 0.45f, nz, m, -1.36f)) {
        pos->x = nx;
    } else if (can_climb &&
               !side_blocked(nx + ex, pos->y - 0.45f, nx + ex, pos->y + 0.45f, nz, 0.35f,
                             -2.36f)) {
        pos->x = nx;
        climb = true;
    } else {
        vel->x = 0;
    }

    // This axis starts from the x just accepted, so a player pushing diagonally into a wall slides
    // along it.
    float ey = vel->y < 0 ? -0.45f : 0.45f;
    if (!side_blocked(pos->x - 0.45f, ny + ey, pos->x + 0.45f, ny + ey, nz, m, -1.36f)) {
        pos->y = ny;
    } else if (can_climb &&
               !side_blocked(pos->x - 0.45f, ny + ey, pos->x + 0.45f, ny + ey, nz, 0.35f,
                             -2.36f)) {
        pos->y = ny;
        climb = true;
    } else {
        vel->y = 0;
    }

    float h;
    // A climb replaces the vertical motion of this step with a lift of one block, and the probe
    // goes to the top of the body to check for headroom.
    if (climb) {
        vel->x *= 0.5f;
        vel->y *= 0.5f;
        p->last_climb_time = now;
        nz -= 1.0f;
        h = -1.35f;
    } else {
        h = vel->z < 0 ? -m : m;
        nz += vel->z * MOVE_SCALE;
    }

    // Assumed to be in the air until the probe below meets something solid while not moving up;
    // hitting a ceiling stops the rise but leaves the flag set.
    p->airborne = 1;
    float d = nz + h;
    if (physics_clip(pos->x - 0.45f, pos->y - 0.45f, d) ||
        physics_clip(pos->x - 0.45f, pos->y + 0.45f, d) ||
        physics_clip(pos->x + 0.45f, pos->y - 0.45f, d) ||
        physics_clip(pos->x + 0.45f, pos->y + 0.45f, d)) {
        if (vel->z >= 0) {
            // Standing on the very bottom, at depth 64, puts the head near 61.75 and wades;
            // standing on a solid cell of layer 62 puts it near 59.75 and does not.
            p->wade = pos->z > 61;
            p->airborne = 0;
        }
        vel->z = 0;
    } else {
        pos->z = nz - o;
    }
}

void footsteps(Player* p, float now) {
    if (!(p->input_keys & INPUT_MOVEMENT)) return;
    // The sprint interval is 0.5 / 1.3, matching the sprint acceleration factor.
    float interval = (p->input_keys & INPUT_SPRINT) ? 0.3846154f : 0.5f;
    if (now - p->last_step_time > interval && !(p->input_keys & (INPUT_CROUCH | INPUT_SNEAK)) &&
        !p->airborne &&
        p->velocity.x * p->velocity.x + p->velocity.z * p->velocity.z > 0.015625f) {
        int k = rand() % 4;
        play_player_sound(p, (p->wade ? PLAYER_SOUND_WADE : PLAYER_SOUND_FOOTSTEP) + k);
        p->last_step_time = now;
    }
    // The leg phase has its own timer because it also alternates when no step is heard, as in
    // crouching, sneaking or in the air.
    if (now - p->last_leg_time > interval) {
        p->last_leg_time = now;
        p->leg_phase = !p->leg_phase;
    }
}

void living_step(Player* p, float now) {
    MapVec pos = to_map_point(p->pos);
    MapVec render = to_map_point(p->render_pos);
    MapVec vel = to_map_dir(p->velocity);
    MapVec ori = to_map_dir(p->orientation);

    if (p->jump) {
        play_player_sound(p, p->wade ? PLAYER_SOUND_JUMP_WATER : PLAYER_SOUND_JUMP);
        p->jump = 0;
        // Negative is upwards here. Gravity below already acts in this step, leaving about -0.338.
        vel.z = -0.36f;
    }

    float a = movement_acceleration(p);
    float fx = ori.x, fy = ori.y;
    float l = sqrtf(fx * fx + fy * fy);
    // Forward and backward use the horizontal part of the view as it is, so looking up or down
    // weakens them; strafing divides by l and keeps full strength.
    if (p->input_keys & INPUT_FORWARD) {
        vel.x += fx * a;
        vel.y += fy * a;
    } else if (p->input_keys & INPUT_BACKWARD) {
        vel.x -= fx * a;
        vel.y -= fy * a;
    }
    // Looking straight up or down leaves no horizontal direction to strafe to.
    if (l > 0) {
        if (p->input_keys & INPUT_LEFT) {
            vel.x -= -fy / l * a;
            vel.y -= fx / l * a;
        } else if (p->input_keys & INPUT_RIGHT) {
            vel.x += -fy / l * a;
            vel.y += fx / l * a;
        }
    }

    // Tends towards 1, a fall of 32 blocks per second. On the ground it gives about 0.016 each
    // step, enough for box_move to probe the floor and keep airborne clear.
    vel.z = (vel.z + DT) / (1.0f + DT);
    // Saved because box_move zeroes vel.z on contact, and the landing test needs the speed before
    // that.
    float fall_speed = vel.z;

    float friction = p->wade ? 1.1f : (p->airborne ? 1.0f + DT : 1.0f + 4.0f * DT);
    vel.x /= friction;
    vel.y /= friction;

    box_move(p, &pos, &vel, ori, now);

    render = pos;
    // After a climb the drawn position starts a full block lower and catches up over 0.25 s, so
    // the view glides up instead of jumping.
    if (now - p->last_climb_time < 0.25f && !(p->input_keys & INPUT_CROUCH))
        render.z += (p->last_climb_time - now + 0.25f) * 4.0f;
    if (is_local(p) && physics_hooks.local_eye_height) physics_hooks.local_eye_height(63.0f - render.z);

    if (vel.z == 0 && fall_speed > 0.24f) {
        vel.x *= 0.5f;
        vel.y *= 0.5f;
        int s;
        if (fall_speed > 0.58f)
            s = PLAYER_SOUND_HURT_FALL;
        else
            s = p->wade ? PLAYER_SOUND_LAND_WATER : PLAYER_SOUND_LAND;
        // Stored before the sound so that the hook sees the landing position rather than the one
        // from before the step.
        p->pos = from_map_point(pos);
        play_player_sound(p, s);
    }

    p->pos = from_map_point(pos);
    p->render_pos = from_map_point(render);
    p->velocity = from_map_dir(vel);

    footsteps(p, now);
}

}  // namespace

void physics_step(float now) {
    for (Player& p : players) {
        if (!p.connected) continue;
        if (p.alive)
            living_step(&p, now);
        else
            body_step(&p);
    }
    if (physics_hooks.step_done) physics_hooks.step_done(now);
}

void physics_set_hooks(PhysicsHooks hooks) {
    physics_hooks = hooks;
}

void players_smooth_orientation(float t) {
    float keep = powf(0.9f, 60.0f * t);
    float take = powf(0.1f, 60.0f * t);
    for (int i = 0; i < PLAYERS_MAX; i++) {
        Player& p = players[i];
        // During a replay the local slot is smoothed as well, since nothing is driven locally
        // then.
        if (!p.connected || player_is_driven_locally(i)) continue;
        p.orientation_smooth.x = take * p.orientation.x + keep * p.orientation_smooth.x;
        p.orientation_smooth.y = take * p.orientation.y + keep * p.orientation_smooth.y;
        p.orientation_smooth.z = take * p.orientation.z + keep * p.orientation_smooth.z;
    }
}

bool players_sound_locate(int slot, float position[3], float velocity[3]) {
    if (slot < 0 || slot >= PLAYERS_MAX || !players[slot].connected) return false;
    const Player& p = players[slot];
    position[0] = p.pos.x;
    position[1] = p.pos.y;
    position[2] = p.pos.z;
    velocity[0] = p.velocity.x;
    velocity[1] = p.velocity.y;
    velocity[2] = p.velocity.z;
    return true;
}

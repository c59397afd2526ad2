/*
 * Runs the tools in the players' hands: guns, spade and block building. tools_update goes through
 * them once per frame, while the press and release functions handle single mouse events. Shots,
 * spade blows and building aim through ray_cast_blocks, and hit_test adds the players to it.
 * Results leave through the tools_outbox callbacks, and the timers in Player and the local_player
 * counters decide when the next action is allowed. World positions here have y pointing up;
 * map_cell and the map calls turn them into map cells.
 */
#include "game/weapon.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "audio/sound.h"
#include "game/camera.h"
#include "game/particle.h"
#include "game/tracer.h"
#include "world/map.h"

BlockLineStart block_line_start;

// ================================================================ presentation

static const WeaponLook weapon_looks[] = {
    {"Rifle", &sound_rifle_shoot, &sound_rifle_reload},
    {"SMG", &sound_smg_shoot, &sound_smg_reload},
    {"Shotgun", &sound_shotgun_shoot, &sound_shotgun_reload},
};
static_assert(sizeof weapon_looks / sizeof weapon_looks[0] == WEAPON_COUNT, "one look per weapon");

const WeaponLook& weapon_look(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT ? weapon_looks[weapon] : weapon_looks[WEAPON_RIFLE];
}

// ================================================================ state

PlayerRayTest hit_test_player = nullptr;
ToolsOutbox tools_outbox = {};
// Far in the past, so the first shot passes the fire interval even at time 0.
float weapon_last_shot_time = -1e9f;
float weapon_reload_start_time = 0.0f;
uint32_t weapon_spread_seed = 1;
bool weapon_menu_open = false;

void weapon_reset() {
    weapon_last_shot_time = -1e9f;
    weapon_reload_start_time = 0.0f;
    weapon_spread_seed = 1;
    local_player_reloading = 0;
}

static bool connected() {
    return tools_outbox.connected && tools_outbox.connected();
}

static Player* local_player() {
    return &players[local_player_id];
}

static float eye_offset(const Player* p) {
    return (p->input_keys & INPUT_CROUCH) ? 1.05f : 1.1f;
}

static Vec3f eye_of(const Player* p) {
    return {p->render_pos.x, p->render_pos.y + eye_offset(p), p->render_pos.z};
}

static bool heard_locally(const Player* p) {
    return p == local_player() && camera.mode == CAMERA_FIRST_PERSON;
}

// A player's own sounds: from the listener for the local player in first
// person, else at the player.
static void play_at_player(const Player* p, Sound* s) {
    if (!sound_enabled) return;
    int id = (int)(p - players);
    if (heard_locally(p))
        sound_create(true, s, id, 0, 0, 0);
    else
        sound_create(false, s, id, p->pos.x, p->pos.y, p->pos.z);
}

static void play_at(Sound* s, float x, float y, float z) {
    if (sound_enabled) sound_create(false, s, -1, x, y, z);
}

static void play_local(Sound* s) {
    if (sound_enabled) sound_create(true, s, -1, 0, 0, 0);
}

// The map counts z downwards from the top, so height y becomes 63 - y: the lowest layer, y = 0, is
// map z = 63. The mask drops the byte above the three colour channels.
static uint32_t block_colour(int x, int y, int z) {
    return map_color_swap(map_get_color(x, z, 63 - y)) & 0xFFFFFFu;
}

static bool inside_map(int x, int y, int z) {
    return x >= 0 && x < 512 && z >= 0 && z < 512 && y >= 0 && y < 64;
}

// Walks the grid cell by cell, each time across the nearest border, so the ray cannot jump over a
// block. out is written only on a hit. A ray that starts outside the map hits nothing, and one
// that starts inside a solid block reports distance 0.
bool ray_cast_blocks(float ox, float oy, float oz, float dx, float dy, float dz,
                     HitResult* out) {
    float len = sqrtf(dx * dx + dy * dy + dz * dz);
    if (!(len > 0)) return false;
    // Keeps the conversions to int below in range; written as a negation so that NaN fails as
    // well.
    if (!(fabsf(ox) < 1e6f && fabsf(oy) < 1e6f && fabsf(oz) < 1e6f)) return false;
    dx /= len;
    dy /= len;
    dz /= len;

    int cx = (int)floorf(ox), cy = (int)floorf(oy), cz = (int)floorf(oz);
    int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1, sz = dz > 0 ? 1 : -1;
    // Distance along the ray to the next cell border on each axis, and between borders.
    auto first = [](float o, int c, float d) {
        if (d == 0) return INFINITY;
        // With o = 2.25 in cell 2, d = 0.5 reaches border 3 after 1.5, and d = -0.5 reaches border
        // 2 after 0.5. Later borders follow every 1 / 0.5 = 2.
        float border = d > 0 ? (float)(c + 1) : (float)c;
        return (border - o) / d;
    };
    float tx = first(ox, cx, dx), ty = first(oy, cy, dy), tz = first(oz, cz, dz);
    float step_x = dx != 0 ? fabsf(1.0f / dx) : INFINITY;
    float step_y = dy != 0 ? fabsf(1.0f / dy) : INFINITY;
    float step_z = dz != 0 ? fabsf(1.0f / dz) : INFINITY;

    int px = cx, py = cy, pz = cz;
    float t = 0;
    while (t <= RAY_RANGE) {
        if (!inside_map(cx, cy, cz)) return false;
        if (map_is_solid(cx, cz, 63 - cy)) {
            out->kind = HIT_BLOCK;
            out->distance = t;
            out->x = cx;
            out->y = cy;
            out->z = cz;
            out->empty_x = px;
            out->empty_y = py;
            out->empty_z = pz;
            out->player = -1;
            out->part = 0;
            return true;
        }
        // The cell being left becomes the empty one. It shares a face with the next cell, which is
        // where a new block would go.
        px = cx;
        py = cy;
        pz = cz;
        if (tx <= ty && tx <= tz) {
            t = tx;
            tx += step_x;
            cx += sx;
        } else if (ty <= tz) {
            t = ty;
            ty += step_y;
            cy += sy;
        } else {
            t = tz;
            tz += step_z;
            cz += sz;
        }
    }
    return false;
}

bool camera_target_cell(BlockCell* out) {
    Vec3f d = camera_direction();
    HitResult hit;
    if (!ray_cast_blocks(camera.pos.x, camera.pos.y, camera.pos.z, d.x, d.y, d.z, &hit))
        return false;
    *out = {hit.empty_x, hit.empty_y, hit.empty_z};
    return true;
}

// A squared distance under 25 means less than 5 cells, measured to the cell's low corner and not
// its centre. Requiring y of at least 2 keeps new blocks out of the two ground layers.
bool build_target_in_reach(const BlockCell& c) {
    float dx = (float)c.x - camera.pos.x, dy = (float)c.y - camera.pos.y,
          dz = (float)c.z - camera.pos.z;
    return c.y >= 2 && dx * dx + dy * dy + dz * dz < 25.0f;
}

// Finds the nearest hit along the ray: the blocks set the distance to beat, then each living,
// connected player other than the shooter must come closer. A shooter of -1 matches no index and
// so leaves nobody out. d need not have unit length.
int hit_test(int shooter, Vec3f o, Vec3f d, float range, HitResult* out) {
    *out = {};
    out->kind = HIT_NOTHING;
    out->player = -1;
    float len = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(len > 0) || !std::isfinite(len)) return HIT_NOTHING;
    d = {d.x / len, d.y / len, d.z / len};

    HitResult block;
    float best = INFINITY;
    if (ray_cast_blocks(o.x, o.y, o.z, d.x, d.y, d.z, &block) &&
        block.distance * block.distance <= range * range) {
        *out = block;
        best = block.distance;
    }
    if (!hit_test_player) return out->kind;

    int best_player = -1, best_part = 0;
    for (int i = 0; i < PLAYERS_MAX; i++) {
        const Player* p = &players[i];
        if (i == shooter || !p->connected || !p->alive) continue;
        float hx = p->pos.x - o.x, hz = p->pos.z - o.z;
        if (hx * hx + hz * hz >= range * range) continue;
        int part;
        float distance;
        if (hit_test_player(p, o, d, &part, &distance) && distance <= range && distance < best) {
            best = distance;
            best_player = i;
            best_part = part;
        }
    }
    if (best_player >= 0) {
        // x, y and z may still describe a block behind the player, so callers must look at kind
        // first.
        out->kind = HIT_PLAYER;
        out->distance = best;
        out->player = best_player;
        out->part = best_part;
    }
    return out->kind;
}

// ================================================================ block damage

bool block_damage_add(int x, int y, int z, int amount, float now) {
    if (!block_damage.buckets) return false;
    uint32_t key = map_block_key(x, y, z);
    BlockDamage* d = static_cast<BlockDamage*>(hashmap_get(&block_damage, &key));
    if (!d) {
        // The request time lies so far back that the first request is never held up by the 5
        // second wait.
        BlockDamage fresh = {0, now, -FLT_MAX};
        if (hashmap_put(&block_damage, &key, &fresh) < 0) return false;
        d = static_cast<BlockDamage*>(hashmap_get(&block_damage, &key));
        if (!d) return false;
    }
    // Damage stops at 100. Rifle hits of 50 get there in two, SMG hits of 34 in three (34, 68, 102
    // cut to 100), shotgun pellets of 20 in five.
    d->damage = d->damage + amount > 100 ? 100 : d->damage + amount;
    d->hit_time = now;
    // At 100 the removal is requested once, and again only on a hit more than 5 seconds after the
    // last request.
    if (d->damage < 100 || now - d->request_time <= 5.0f) return false;
    d->request_time = now;
    return true;
}

int block_damage_of(int x, int y, int z) {
    if (!block_damage.buckets) return 0;
    uint32_t key = map_block_key(x, y, z);
    const BlockDamage* d = static_cast<const BlockDamage*>(hashmap_get(&block_damage, &key));
    return d ? d->damage : 0;
}

// The factor falls from 1 towards 0.25, so a ruined block keeps a quarter of its brightness.
// Damage 50 gives 0.5 * 0.75 + 0.25 = 0.625, turning a channel of 200 into 125.
uint32_t block_damage_shade(uint32_t color, int damage) {
    if (damage <= 0) return color;
    float f = (float)(100 - damage) / 100.0f * 0.75f + 0.25f;
    uint32_t r = (uint32_t)((float)(color & 0xFF) * f);
    uint32_t g = (uint32_t)((float)(color >> 8 & 0xFF) * f);
    uint32_t b = (uint32_t)((float)(color >> 16 & 0xFF) * f);
    return r | g << 8 | b << 16;
}

// A hit on a block above the two ground layers: damage it; at 100 ask the
// server to remove it (the echo removes it here too), else a few chips fly.
// Returns whether the destruction was requested.
static bool damage_block(const HitResult& hit, int amount, float now) {
    bool request = block_damage_add(hit.x, hit.y, hit.z, amount, now);
    if (request) {
        if (tools_outbox.block_edit)
            tools_outbox.block_edit(BLOCK_EDIT_DESTROY, {hit.x, hit.y, hit.z});
    } else {
        particles_small(block_colour(hit.x, hit.y, hit.z), (float)hit.x + 0.5f,
                        (float)hit.y + 0.5f, (float)hit.z + 0.5f, now);
    }
    return request;
}

static constexpr uint32_t BLOOD_RED = 0x0000FF;

static void blood_at(const Player* victim, int part, float now) {
    float raise = part == PART_HEAD ? 1.0f : part == PART_ARMS ? 0.25f : part == PART_LEGS ? -1.0f : 0.0f;
    particles_burst(BLOOD_RED, victim->render_pos.x, victim->render_pos.y + raise,
                    victim->render_pos.z, 3.5f, 0.4f, now);
}

// ================================================================ the gun

int weapon_spread_random() {
    // A linear congruential generator whose unsigned product wraps modulo 2^32. The result is bits
    // 16 to 30, so 0 to 32767, and a given seed repeats its sequence.
    weapon_spread_seed = weapon_spread_seed * 214013u + 2531011u;
    return (int)(weapon_spread_seed >> 16 & 32767u);
}

// Shifts each component by the difference of two draws, which favours small shifts and reaches
// about twice the spread. The rifle's 0.006 halves to 0.003 while the secondary button is held and
// again to 0.0015 when crouching. dir need not have unit length afterwards.
void weapon_apply_spread(const Player* p, Vec3f* dir) {
    const WeaponRules& w = weapon_rules(p->weapon);
    float spread = w.spread;
    if (p->fire_buttons & FIRE_SECONDARY) spread *= 0.5f;
    if (p->input_keys & INPUT_CROUCH) spread *= w.crouch_spread;
    float* c[3] = {&dir->x, &dir->y, &dir->z};
    for (float* v : c) {
        int r1 = weapon_spread_random();
        int r2 = weapon_spread_random();
        *v += (float)(r1 - r2) / 16383.0f * spread;
    }
}

static void recoil(const Player* p, const WeaponRules& w, float now) {
    int t_ms = (int)(now * 1000.0f);
    float rv = w.recoil_vertical;
    float rh = ((float)(t_ms & 511) - 255.5f) * w.recoil_horizontal;
    if (!(t_ms & 512)) rh = -rh;
    if ((p->input_keys & INPUT_MOVEMENT) && !(p->fire_buttons & FIRE_SECONDARY)) {
        rv *= 2.0f;
        rh *= 2.0f;
    }
    // Airborne outranks crouching. A rifle fired while moving in the air without the secondary
    // button kicks 0.05 * 2 * 2 = 0.2 upright or crouched; crouched and still on the ground it
    // kicks 0.025.
    if (p->airborne) {
        rv *= 2.0f;
        rh *= 2.0f;
    } else if (p->input_keys & INPUT_CROUCH) {
        rv *= 0.5f;
        rh *= 0.5f;
    }
    float oy = p->orientation.y;
    // Looking steeply up or down weakens the sideways kick: orientation.y = 0.8 gives sqrt(1 -
    // 0.4096), about 0.77. The test for k > 0 keeps rounding from handing sqrtf a negative number.
    float k = 1.0f - oy * oy * oy * oy;
    camera.yaw += sqrtf(k > 0 ? k : 0) * rh;
    camera.pitch -= rv;
    if (camera.pitch < CAMERA_PITCH_MIN) camera.pitch = CAMERA_PITCH_MIN;
    if (camera.pitch > CAMERA_PITCH_MAX) camera.pitch = CAMERA_PITCH_MAX;
    // fmodf keeps the sign, so a negative yaw needs one more wrap to land in range.
    camera.yaw = fmodf(camera.yaw, CAMERA_YAW_WRAP);
    if (camera.yaw < 0) camera.yaw += CAMERA_YAW_WRAP;
}

// Fires one shot of the local gun without asking whether it may: tools_update checks button,
// ammunition and timing first, and takes the round off afterwards.
void gun_fire(float now) {
    Player* p = local_player();
    const WeaponRules& w = weapon_rules(p->weapon);
    Vec3f eye = eye_of(p);
    for (int pellet = 0; pellet < w.pellets; pellet++) {
        // Each pellet starts from the true aim again; otherwise the spreads would add up.
        Vec3f dir = p->orientation;
        weapon_apply_spread(p, &dir);
        if (tools_outbox.fire_buttons) tools_outbox.fire_buttons(p->fire_buttons);
        if (connected() && tools_outbox.orientation) tools_outbox.orientation(p->orientation);

        HitResult hit;
        hit_test(local_player_id, eye, dir, RAY_RANGE, &hit);
        if (hit.kind == HIT_PLAYER) {
            const Player* victim = &players[hit.player];
            play_at(hit.part == PART_HEAD ? &sound_whack : &sound_hitplayer, victim->pos.x,
                    victim->pos.y, victim->pos.z);
            blood_at(victim, hit.part, now);
            if (tools_outbox.hit) tools_outbox.hit(hit.player, hit.part);
        } else if (hit.kind == HIT_BLOCK && hit.y > 1) {
            damage_block(hit, w.block_damage, now);
        }
        tracer_add(p->weapon, eye.x, eye.y, eye.z, 8.0f * dir.x + p->velocity.x,
                   8.0f * dir.y + p->velocity.y, 8.0f * dir.z + p->velocity.z, now);
    }
    // Recoil turns the camera once per shot, after the last pellet.
    recoil(p, w, now);
    play_local(weapon_look(p->weapon).shoot_sound);
    // The muzzle comes from the first-person model; before it was ever drawn
    // the casing leaves from where the gun is held, ahead of and below the eye.
    Vec3f from = p->gun_pos, along = p->gun_dir;
    if (along.x == 0 && along.y == 0 && along.z == 0) {
        const Vec3f& o = p->orientation;
        from = {eye.x + 0.6f * o.x, eye.y + 0.6f * o.y - 0.3f, eye.z + 0.6f * o.z};
        along = o;
    }
    particle_casing(p->weapon, from.x, from.y, from.z, along.x, along.y, along.z,
                    p->orientation.x, p->orientation.y, p->orientation.z, now);
}

// ================================================================ reloading

static void set_ammo(int magazine, int reserve) {
    // The counts exist twice, in the local_player globals and in the player's slot, and must
    // change together.
    Player* p = local_player();
    local_player_ammo = (uint8_t)magazine;
    local_player_ammo_reserve = (uint8_t)reserve;
    p->ammo = magazine;
    p->ammo_reserve = reserve;
}

// Starts a reload only if at least one round can move: n is the least of magazine size, reserve
// and free room. A rifle with 7 of 10 and 50 in reserve gives 3; a full one gives 0 and nothing
// happens. The rounds themselves move in reload_progress.
void reload_start(float now) {
    if (local_player_ammo_reserve == 0 || local_player_reloading) return;
    Player* p = local_player();
    const WeaponRules& w = weapon_rules(p->weapon);
    int room = w.magazine - local_player_ammo;
    int n = w.magazine < local_player_ammo_reserve ? w.magazine : local_player_ammo_reserve;
    if (room < n) n = room;
    if (n <= 0) return;
    local_player_reloading = 1;
    weapon_reload_start_time = now;
    play_local(weapon_look(p->weapon).reload_sound);
    if (tools_outbox.reload) tools_outbox.reload(local_player_ammo, local_player_ammo_reserve);
}

void reload_cancel() {
    if (weapon_rules(local_player()->weapon).reload_per_shell) local_player_reloading = 0;
}

// Advances a running reload by one update. Renewing item_ready_time each time keeps the gun from
// firing until half a second after the reload's last update.
static void reload_progress(float now) {
    Player* p = local_player();
    // The gun is busy, but no tool was switched: item_switch_time keeps the
    // last switch, which the carousel and the raised item follow.
    p->item_ready_time = now;
    p->item_switching = 1;
    const WeaponRules& w = weapon_rules(p->weapon);
    int magazine = local_player_ammo, reserve = local_player_ammo_reserve;
    if (w.reload_per_shell) {
        if (now - weapon_reload_start_time >= w.reload_time && reserve > 0 && magazine < w.magazine) {
            set_ammo(magazine + 1, reserve - 1);
            weapon_reload_start_time = now;
            play_local(weapon_look(p->weapon).reload_sound);
        }
        // Reads the globals, since set_ammo may just have changed them and the local copies are
        // old.
        if (local_player_ammo >= w.magazine || local_player_ammo_reserve == 0)
            local_player_reloading = 0;
        return;
    }
    if (now - weapon_reload_start_time < w.reload_time) return;
    // An SMG with 12 of 30 and 10 in reserve wants 18, gets 10 and ends at 22 and 0.
    int n = w.magazine - magazine;
    if (reserve < n) n = reserve;
    if (n > 0) set_ammo(magazine + n, reserve - n);
    local_player_reloading = 0;
}

// ================================================================ spade

static void spade_update(Player* p, float now) {
    // Other players' swings run through here too, for their sounds and particles; only the local
    // one reports hits, damages blocks and earns them.
    bool local = p == local_player();
    bool primary = p->fire_buttons & FIRE_PRIMARY, secondary = p->fire_buttons & FIRE_SECONDARY;
    if (!primary && !secondary) {
        p->spade_swinging = 0;
        // After a primary swing spade_time stays, so quick clicks still wait out the 0.2 seconds.
        // Releasing a secondary swing sets it to 0 instead.
        if (p->spade_mode == 1) p->spade_mode = 0;
        if (p->spade_mode == 2) p->spade_time = 0;
        return;
    }
    if (now - p->item_use_time < 0.5f) return;
    Vec3f eye = eye_of(p);

    if (primary && now - p->spade_time > 0.2f) {
        HitResult hit;
        hit_test((int)(p - players), eye, p->orientation, 4.0f, &hit);
        if (hit.kind == HIT_PLAYER) {
            play_at_player(p, &sound_whack);
            blood_at(&players[hit.player], hit.part, now);
            if (local && tools_outbox.hit) tools_outbox.hit(hit.player, HIT_REPORT_SPADE);
        } else if (hit.kind == HIT_BLOCK && hit.y > 1) {
            play_at(&sound_hitground, (float)hit.x + 0.5f, (float)hit.y + 0.5f, (float)hit.z + 0.5f);
            if (local) {
                // At 50 per blow a fresh block is requested on the second one. The earned block
                // joins the stock, which stops at 49 + 1 = 50.
                if (damage_block(hit, 50, now))
                    local_player_blocks = (uint8_t)((local_player_blocks < 49 ? local_player_blocks : 49) + 1);
            } else {
                particles_small(block_colour(hit.x, hit.y, hit.z), (float)hit.x + 0.5f,
                                (float)hit.y + 0.5f, (float)hit.z + 0.5f, now);
            }
        } else {
            play_at_player(p, &sound_woosh);
        }
        p->spade_mode = 1;
        p->spade_swinging = 1;
        p->spade_time = now;
    }

    // With both buttons held the primary branch keeps renewing spade_time, so the column dig below
    // is not reached.
    if (secondary && !p->spade_swinging) {
        // The first moment of the press only winds the swing up.
        p->spade_mode = 2;
        p->spade_swinging = 1;
        p->spade_time = now;
    } else if (secondary && now - p->spade_time > 1.0f) {
        HitResult hit;
        hit_test((int)(p - players), eye, p->orientation, 4.0f, &hit);
        if (hit.kind == HIT_BLOCK && hit.y > 1) {
            play_at(&sound_hitground, (float)hit.x + 0.5f, (float)hit.y + 0.5f, (float)hit.z + 0.5f);
            if (local && connected() && tools_outbox.block_edit)
                tools_outbox.block_edit(BLOCK_EDIT_COLUMN, {hit.x, hit.y, hit.z});
        } else {
            play_at_player(p, &sound_woosh);
        }
        p->spade_mode = 2;
        p->spade_swinging = 1;
        p->spade_time = now;
    }
}

// ================================================================ building

static BlockCell map_cell(BlockCell internal) {
    // Moves the upright axis into z and turns it over: (10, 5, 20) becomes (10, 20, 58).
    return {internal.x, internal.z, 63 - internal.y};
}

// Whether a block in the map cell would be built into a living player.
static bool cell_holds_player(BlockCell c) {
    for (int i = 0; i < PLAYERS_MAX; i++) {
        const Player* q = &players[i];
        if (q->connected && q->alive && (q->team == 0 || q->team == 1) &&
            player_occupies_cell(q, c.x, c.y, c.z))
            return true;
    }
    return false;
}

static int first_cell_with_player(const BlockCell* cells, int count) {
    for (int i = 0; i < count; i++)
        if (cell_holds_player(cells[i])) return i;
    return -1;
}

// Places single blocks while the button is held, at most one every 0.5 seconds. The delay starts
// and the block is spent only after all checks pass, so a refused spot costs nothing.
static void build_update(Player* p, float now) {
    if (now - p->item_use_time < 0.5f || local_player_blocks == 0) return;
    BlockCell target;
    if (!camera_target_cell(&target) || !build_target_in_reach(target)) return;
    int cx = (int)camera.pos.x, cy = (int)camera.pos.y, cz = (int)camera.pos.z;
    if (target.x == cx && target.z == cz && (target.y == cy || target.y == cy - 1)) return;
    if (cell_holds_player(map_cell(target))) return;
    p->item_use_time = now;
    local_player_blocks--;
    if (tools_outbox.block_edit) tools_outbox.block_edit(BLOCK_EDIT_BUILD, target);
}

// Cuts the line short in front of the first living player in its way: if cells[4] is taken,
// cells[3] becomes the new end. Returns 0 if nothing can be built, and sent_end is then left
// unset.
int tools_block_line_plan(BlockCell start, BlockCell end, BlockCell* sent_end,
                          BlockCell cells[BLOCK_LINE_MAX]) {
    int count = block_line(map_cell(start), map_cell(end), cells);
    int cut = first_cell_with_player(cells, count);
    if (cut < 0) {
        *sent_end = end;
        return count;
    }
    if (cut == 0) return 0;
    // The receivers draw the line again from the two ends, so the shorter
    // line is drawn anew and must itself keep clear of every body.
    BlockCell last = cells[cut - 1];
    // A line to a nearer end may take other cells than the first one did, hence the second player
    // test.
    count = block_line(map_cell(start), last, cells);
    if (first_cell_with_player(cells, count) >= 0) return 0;
    *sent_end = {last.x, 63 - last.z, last.y};
    return count;
}

// Builds all of the planned line or none of it: 12 cells with 11 blocks in stock sends nothing.
// The use delay starts even when the line is refused.
int tools_block_line(BlockCell start, BlockCell end, float now) {
    Player* p = local_player();
    p->item_use_time = now;
    BlockCell cells[BLOCK_LINE_MAX];
    BlockCell sent_end;
    int count = tools_block_line_plan(start, end, &sent_end, cells);
    if (count == 0 || count > local_player_blocks) return 0;
    local_player_blocks = (uint8_t)(local_player_blocks - count);
    if (tools_outbox.block_line) tools_outbox.block_line(start, sent_end);
    return count;
}

// ================================================================ per frame

void tools_update(float now) {
    for (int i = 0; i < PLAYERS_MAX; i++) {
        Player* p = &players[i];
        if (p->connected && p->alive && (p->team == 0 || p->team == 1) && p->held_tool == TOOL_SPADE)
            spade_update(p, now);
    }

    Player* p = local_player();
    // Must precede the gun test below: a running reload moves item_ready_time to now, which blocks
    // a shot in this same update. Standing before the return, it also goes on when the camera is
    // not in first person.
    if (local_player_reloading) reload_progress(now);
    if (p->item_switching && now - p->item_ready_time >= 0.5f) p->item_switching = 0;
    if (camera.mode != CAMERA_FIRST_PERSON || !p->alive) return;

    if (p->held_tool == TOOL_GUN) {
        const WeaponRules& w = weapon_rules(p->weapon);
        // Holding the button keeps firing, one shot per update at most; the SMG's 0.1 second
        // interval allows up to about ten a second.
        if (!weapon_menu_open && now - p->item_ready_time >= 0.5f && (p->fire_buttons & FIRE_PRIMARY) &&
            local_player_ammo > 0 && now - weapon_last_shot_time >= w.fire_interval) {
            gun_fire(now);
            set_ammo(local_player_ammo - 1, local_player_ammo_reserve);
            weapon_last_shot_time = now;
        }
    } else if (p->held_tool == TOOL_BLOCK && (p->fire_buttons & FIRE_PRIMARY)) {
        build_update(p, now);
    }
}

// ================================================================ mouse entry points

bool tools_gun_primary_press(float now) {
    Player* p = local_player();
    if (camera.mode != CAMERA_FIRST_PERSON || p->held_tool != TOOL_GUN) return false;
    // A press during a reload never clicks empty: the gun is being loaded.
    bool reloading = local_player_reloading;
    // The flag was copied above because cancelling may clear it, and this press must still stay
    // silent.
    if (reloading) reload_cancel();
    if (reloading || local_player_ammo > 0 || now - p->item_use_time < 0.5f) return false;
    play_local(&sound_empty);
    return true;
}

bool tools_block_target(BlockCell* out) {
    BlockCell c;
    if (!camera_target_cell(&c) || !build_target_in_reach(c)) return false;
    *out = c;
    return true;
}

bool tools_block_line_press(float now, BlockCell* start) {
    Player* p = local_player();
    if (camera.mode != CAMERA_FIRST_PERSON || p->held_tool != TOOL_BLOCK ||
        now - p->item_use_time < 0.5f)
        return false;
    return tools_block_target(start);
}

// The end cell must also be in reach of the camera at release, or nothing is built and no use
// delay starts.
int tools_block_line_release(BlockCell start, float now) {
    BlockCell end;
    if (!tools_block_target(&end)) return 0;
    return tools_block_line(start, end, now);
}

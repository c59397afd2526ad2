// Play on the server: joins and spawns, movement with the clients' own
// physics, relays, block edits, combat, reloads, grenades, chat and the
// per-tick rules (respawns, fall damage, restocks, motion updates).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "game/player.h"
#include "game/rules.h"
#include "server/internal.h"
#include "server/server.h"
#include "server/world.h"
#include "world/map.h"

constexpr uint32_t REASON_KICKED = 10;
constexpr uint32_t REASON_INVALID_NAME = 20;

// Counted without the terminator, so a finished name fits the 20-byte buffers used by make_name
// and its callers.
constexpr int PLAYER_NAME_MAX = 15;
// How far a reported position may be from the server's own simulation.
constexpr float POSITION_TOLERANCE = 10.0f;
// The reaches for block edits are in blocks, from the player's head to the centre of the block.
// GUN_RANGE also limits gun hits, but there only horizontally.
constexpr float BUILD_RANGE = 7.0f;
constexpr float LINE_RANGE = 12.0f;
constexpr float SPADE_RANGE = 6.0f;
constexpr float GUN_RANGE = 130.0f;
constexpr float MELEE_RANGE = 5.0f;
constexpr float RESTOCK_INTERVAL = 5.0f;
// Blocks a player may knock out per second: well above what the fastest tool
// manages, far below what a flood of edits would do to everyone's map.
constexpr int DESTROYS_PER_SECOND = 10;
constexpr int MOTION_EVERY_TICKS = 6;  // 10 updates per second at 60 Hz

// The spade's damage per hit; the guns' are their rules' (game/rules.h).
constexpr uint8_t MELEE_DAMAGE = 80;

// ---------------------------------------------------------------- helpers

static bool finite3(Float3 v) {
    // Needed beside the range checks: NaN compares false with everything, so a test such as x < 0
    // || x >= 512 would let it through.
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The player's head in map coordinates.
Float3 game_player_wire_pos(int slot) {
    const Vec3f& p = players[slot].pos;
    return internal_point_to_wire({p.x, p.y, p.z});
}

// Left squared to save a root; callers compare it with the square of their limit.
static float distance_sq(Float3 a, Float3 b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

static bool joined_alive(int slot) {
    // The bounds test comes first, so a slot number taken straight from a packet, such as a hit's
    // target, can be passed in. Spectators fail the team test even though they have joined.
    return slot >= 0 && slot < server.options.max_players &&
           server.clients[slot].state == CLIENT_JOINED && players[slot].alive &&
           (players[slot].team == 0 || players[slot].team == 1);
}

// Packs the first component into the lowest byte: {1, 2, 3} gives 0x030201.
static uint32_t player_colour(int slot) {
    const uint8_t* c = players[slot].block_color;
    return (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16;
}

static const char* team_name(int team) {
    return team == 0 || team == 1 ? SERVER_TEAM_NAME[team] : "Spectator";
}

// Leaves the slot as a nameless spectator, so whatever still needs the old name or team must run
// before this.
void game_reset_player(int slot) {
    Player* p = &players[slot];
    player_reset(p);
    memset(p->name, 0, sizeof p->name);
    p->team = TEAM_SPECTATOR;
    p->weapon = WEAPON_RIFLE;
}

// A name is 1 to 15 printable ASCII characters, not only blanks; taken names
// get a number appended.
static bool make_name(std::string_view wanted, int slot, char out[20]) {
    std::string name;
    for (char ch : wanted) {
        // The cast matters where char is signed: a byte of 128 or more would otherwise be
        // negative. Here it is above 126 and refused.
        if ((unsigned char)ch < 32 || (unsigned char)ch > 126) return false;
        name.push_back(ch);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    // Checked after trimming, so surrounding blanks do not count towards the 15 characters, and a
    // name of blanks alone is refused as empty.
    if (name.empty() || name.size() > PLAYER_NAME_MAX) return false;
    std::string candidate = name;
    for (int n = 2; n < 100; n++) {
        bool taken = false;
        for (int i = 0; i < server.options.max_players; i++)
            if (i != slot && server.clients[i].state == CLIENT_JOINED && candidate == players[i].name)
                taken = true;
        if (!taken) break;
        std::string suffix = std::to_string(n);
        // The number goes onto the original name, not the last candidate, so suffixes do not pile
        // up: if Anna and Anna2 are taken, the next is Anna3. A long name is cut to make room:
        // ABCDEFGHIJKLMNO becomes ABCDEFGHIJKLMN2.
        candidate = name.substr(0, PLAYER_NAME_MAX - suffix.size()) + suffix;
    }
    snprintf(out, 20, "%s", candidate.c_str());
    return true;
}

// ---------------------------------------------------------------- spawning

static Float3 spawn_point(int team) {
    // Spectators start above the middle of the 512 by 512 map; z grows downwards, so 0 is the top.
    if (team != 0 && team != 1) return {256.5f, 256.5f, 0.0f};
    Float3 centre = modes_spawn_centre(team);
    Float3 best = centre;
    for (int attempt = 0; attempt < 24; attempt++) {
        // Offsets run from -16 to 16 in x and from -32 to 32 in y, both ends included.
        int x = (int)centre.x + rand() % 33 - 16;
        int y = (int)centre.y + rand() % 65 - 32;
        int ground = world_ground_depth(x, y);
        // Centres the player on the column with the head 2.4 blocks above the ground: a ground
        // depth of 40 gives z = 37.6.
        best = {(float)x + 0.5f, (float)y + 0.5f, (float)ground - 2.4f};
        // If none of the 24 tries finds dry land, the last point tried is used, so a spawn always
        // gets a position.
        if (ground < 62) break;  // dry land found
    }
    return best;
}

// The full supplies for both a spawn and a restock. needs_restock tests the same limits, so the
// two must change together.
static void refill(ServerClient& c, int weapon) {
    c.health = 100;
    c.blocks = 50;
    c.grenades = 3;
    c.ammo = (uint8_t)weapon_magazine_size(weapon);
    c.reserve = (uint8_t)weapon_reserve_size(weapon);
}

// The one place where next_team and next_weapon take effect. The change functions only store a
// wish there, and the player keeps the old team and gun until this runs.
static void spawn(int slot) {
    ServerClient& c = server.clients[slot];
    Player* p = &players[slot];
    // Cleared here, or game_tick would spawn the player again on the following tick.
    c.respawn_pending = false;
    p->team = c.next_team;
    p->weapon = c.next_weapon;
    Float3 at = spawn_point(p->team);
    // The packet below carries map coordinates while the physics works in its own, so the same
    // point is kept in both forms.
    Float3 internal = wire_point_to_internal(at);
    p->pos = {internal.x, internal.y, internal.z};
    p->render_pos = p->pos;
    p->velocity = {0, 0, 0};
    // Team 0 starts facing along positive x and everyone else along negative x.
    p->orientation = p->orientation_smooth = {p->team == 0 ? 1.0f : -1.0f, 0, 0};
    p->held_tool = TOOL_GUN;
    p->jump = p->airborne = p->wade = 0;
    p->input_keys = p->fire_buttons = 0;
    // Spectators fly freely on their clients: the server does not move them.
    bool playing = p->team == 0 || p->team == 1;
    p->connected = playing ? 1 : 0;
    p->alive = playing ? 1 : 0;
    refill(c, p->weapon);
    // Makes a fresh player wait a full restock interval, even when standing at the base.
    c.last_restock = server.now;

    PacketSpawn s{};
    s.player_id = (uint8_t)slot;
    s.weapon = p->weapon;
    s.team = p->team;
    s.pos = at;
    s.name = p->name;
    broadcast_packet(s);
}

// A second call while one is pending replaces the time, so the delay starts over. game_tick does
// the actual spawn once the time is reached.
static void schedule_respawn(int slot, float delay) {
    ServerClient& c = server.clients[slot];
    c.respawn_pending = true;
    c.respawn_at = server.now + delay;
}

// ---------------------------------------------------------------- deaths

static void kill_player(int victim, int killer, uint8_t type) {
    ServerClient& c = server.clients[victim];
    Player* v = &players[victim];
    // A player dies once per life: further damage in the same tick, for example from a second
    // grenade, neither counts another kill nor restarts the respawn delay.
    if (!v->alive) return;
    // Runs before anything about the victim changes, so the mode still finds the player alive and
    // in place.
    modes_player_dropped(victim);
    v->alive = 0;
    v->input_keys = 0;
    v->fire_buttons = 0;
    c.health = 0;
    // Deaths by one's own hand, which include falls and changes of team or weapon, earn no kill.
    if (victim != killer && killer >= 0 && killer < PLAYERS_MAX) players[killer].kills++;

    PacketKill k{};
    k.victim_id = (uint8_t)victim;
    k.killer_id = (uint8_t)killer;
    k.kill_type = type;
    k.respawn_time = (uint8_t)server.options.respawn_seconds;
    broadcast_packet(k);
    schedule_respawn(victim, (float)server.options.respawn_seconds);
    // Indexed by the kill type, so the order must follow the KILL_ constants up to
    // KILL_WEAPON_CHANGE.
    static const char* const how[] = {"weapon", "headshot", "spade", "grenade", "fall", "team change", "weapon change"};
    if (victim == killer)
        log_info("%s died (%s)", v->name, type <= KILL_WEAPON_CHANGE ? how[type] : "?");
    else
        log_info("%s killed %s (%s)", players[killer].name, v->name, type <= KILL_WEAPON_CHANGE ? how[type] : "?");
}

static void damage_player(int victim, int attacker, int amount, uint8_t kill_type, Float3 source) {
    ServerClient& c = server.clients[victim];
    // Worked out as an int so that it can go below zero: 20 health minus 80 damage is -60 and is
    // stored as 0, where a byte would wrap to 196.
    int health = c.health - amount;
    c.health = (uint8_t)(health < 0 ? 0 : health);
    PacketHealth h{};
    h.health = c.health;
    h.kind = 1;
    h.source = source;
    // Sent before the death is handled, so the victim is told of zero health and the source of the
    // damage ahead of the kill packet.
    send_packet(victim, h);
    if (c.health == 0) kill_player(victim, attacker, kill_type);
}

// ---------------------------------------------------------------- join and changes

static void change_team(int slot, int team) {
    ServerClient& c = server.clients[slot];
    // Ignores a request for the team the player is already on or already waiting to spawn into;
    // repeating it would otherwise cost a life.
    if (team == c.next_team && (team == players[slot].team || c.respawn_pending)) return;
    c.next_team = (int8_t)team;
    if (players[slot].alive) {
        // A living player changes sides by dying, and the respawn then picks up next_team. Someone
        // already waiting to respawn needs no more than the new next_team stored above.
        kill_player(slot, slot, KILL_TEAM_CHANGE);
    } else if (!c.respawn_pending) {
        schedule_respawn(slot, 0.5f);  // a spectator joins a team at once
    }
}

static void change_weapon(int slot, int weapon) {
    ServerClient& c = server.clients[slot];
    if (weapon == c.next_weapon && weapon == players[slot].weapon) return;
    // For the dead and for spectators this is all that happens; the weapon is handed out at their
    // next spawn.
    c.next_weapon = (uint8_t)weapon;
    if (players[slot].alive) kill_player(slot, slot, KILL_WEAPON_CHANGE);
}

// Serves both the first join and later requests from a client already in the game. Team and weapon
// are checked ahead of both paths, since the weapon later selects the weapon rules.
void game_handle_join(int slot, const PacketPlayerInfo& info) {
    ServerClient& c = server.clients[slot];
    int team = info.team;
    if (team != 0 && team != 1 && team != TEAM_SPECTATOR) {
        kick_client(slot, REASON_KICKED, "Invalid team");
        return;
    }
    if (info.weapon >= WEAPON_COUNT) {
        kick_client(slot, REASON_KICKED, "Invalid weapon");
        return;
    }
    if (c.state == CLIENT_JOINED) {
        // A repeated join request from the team menu: a change of team or gun.
        if (info.weapon != c.next_weapon && team != TEAM_SPECTATOR) change_weapon(slot, info.weapon);
        // Comes after the weapon on purpose. If the weapon change has just killed the player, a
        // respawn is pending and change_team merely stores the team, so changing both costs one
        // death and one spawn.
        if (team != c.next_team) change_team(slot, team);
        return;
    }
    char name[20];
    // Nothing in the slot has been written yet, so a refused name leaves no half-joined player
    // behind.
    if (!make_name(info.name, slot, name)) {
        kick_client(slot, REASON_INVALID_NAME, "Invalid name");
        return;
    }
    Player* p = &players[slot];
    memcpy(p->name, name, sizeof name);
    p->block_color[0] = info.colour.red;
    p->block_color[1] = info.colour.green;
    p->block_color[2] = info.colour.blue;
    p->kills = 0;
    c.next_team = (int8_t)team;
    c.next_weapon = team == TEAM_SPECTATOR ? (uint8_t)WEAPON_RIFLE : info.weapon;
    c.state = CLIENT_JOINED;
    log_info("%s joined the %s team (client %d)", p->name, team_name(team), slot);
    // Name, team, weapon and state must be set by now: spawn copies the wishes into the player and
    // announces the name.
    spawn(slot);

    char text[128];
    snprintf(text, sizeof text, "Welcome to %s", server.options.name.c_str());
    send_server_message(slot, CHAT_TYPE_BIG_WHITE, text);
    snprintf(text, sizeof text, "%s mode: %s", server.options.mode == GAMEMODE_TC ? "Territory" : "CTF",
             server.options.mode == GAMEMODE_TC ? "capture every territory to win"
                                                : "bring the enemy intel to your base");
    send_server_message(slot, CHAT_TYPE_SYSTEM, text);
}

// Joins a slot without a request from its client by filling in the packet one would send, so the
// usual checks and announcements apply. Slot 7 becomes Player7, numbered further if that is taken.
void game_auto_join(int slot, int team) {
    char name[20];
    snprintf(name, sizeof name, "Player%d", slot);
    PacketPlayerInfo info{};
    info.player_id = (uint8_t)slot;
    info.team = (int8_t)team;
    info.weapon = WEAPON_RIFLE;
    info.held_tool = TOOL_GUN;
    info.colour = {111, 111, 111};
    info.name = name;
    game_handle_join(slot, info);
}

void game_player_left(int slot) {
    Player* p = &players[slot];
    // The mode and the grenades let go of the player first, and the log line needs the name, so
    // the reset has to stay last.
    modes_player_dropped(slot);
    grenades_server_clear_owner(slot);
    log_info("%s left the game", p->name);
    PacketPlayerLeft left{(uint8_t)slot};
    broadcast_packet(left, slot);
    game_reset_player(slot);
}

void game_send_state(int slot) {
    for (int i = 0; i < server.options.max_players; i++) {
        // Slots that are still connecting are left out; spawn announces them when they join.
        if (i == slot || server.clients[i].state != CLIENT_JOINED) continue;
        const Player& p = players[i];
        PacketPlayerInfo info{};
        info.player_id = (uint8_t)i;
        info.team = p.team;
        info.weapon = p.weapon;
        info.held_tool = p.held_tool;
        info.kills = (uint32_t)p.kills;
        info.colour = {p.block_color[2], p.block_color[1], p.block_color[0]};
        info.name = p.name;
        send_packet(slot, info);
    }
    PacketStateData state{};
    state.player_id = (uint8_t)slot;
    state.fog = SERVER_FOG;
    for (int t = 0; t < 2; t++) {
        state.team_colour[t] = SERVER_TEAM_COLOUR[t];
        // snprintf cuts a long team name to the field and still terminates it.
        snprintf(state.team_name[t], sizeof state.team_name[t], "%s", SERVER_TEAM_NAME[t]);
    }
    state.mode = server.options.mode;
    modes_fill_state(&state);
    send_packet(slot, state);
}

// ---------------------------------------------------------------- movement and relays

static void handle_position(int slot, const PacketPosition& pk) {
    if (!players[slot].alive) return;
    // A position may lie up to 64 blocks above the top of the map, as z is negative there.
    if (!finite3(pk.pos) || pk.pos.x < 0 || pk.pos.x >= 512 || pk.pos.y < 0 || pk.pos.y >= 512 ||
        pk.pos.z < -64 || pk.pos.z > 64) {
        kick_client(slot, REASON_KICKED, "Bad position");
        return;
    }
    Float3 own = game_player_wire_pos(slot);
    if (distance_sq(own, pk.pos) <= POSITION_TOLERANCE * POSITION_TOLERANCE) {
        Float3 internal = wire_point_to_internal(pk.pos);
        players[slot].pos = {internal.x, internal.y, internal.z};
        return;
    }
    log_info("client %d reported a position %.1f blocks from the simulated one; correcting", slot,
              sqrtf(distance_sq(own, pk.pos)));
    PacketPosition fix{own};
    send_packet(slot, fix);
}

static void handle_orientation(int slot, const PacketOrientation& pk) {
    Float3 d = pk.dir;
    float len = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    // A near-zero vector has no direction and would be divided by almost nothing. The length is
    // tested too, because finite but huge components overflow to infinity when squared.
    if (!finite3(d) || !std::isfinite(len) || len < 0.01f) {
        kick_client(slot, REASON_KICKED, "Bad orientation");
        return;
    }
    // Stored at unit length whatever the client sent: (0, 3, 4) becomes (0, 0.6, 0.8) before the
    // change of axes.
    Float3 internal = wire_dir_to_internal({d.x / len, d.y / len, d.z / len});
    players[slot].orientation = {internal.x, internal.y, internal.z};
}

// ---------------------------------------------------------------- blocks

static bool within(int slot, float x, float y, float z, float range) {
    Float3 eye = game_player_wire_pos(slot);
    return distance_sq(eye, {x, y, z}) <= range * range;
}

// Whether a block in any of the cells would be built into a living player.
static bool cells_hold_a_player(const BlockCell* cells, int count) {
    // Goes through all living players, the builder included, so nobody can be walled into a block,
    // not even by themselves.
    for (int s = 0; s < server.options.max_players; s++) {
        if (!joined_alive(s)) continue;
        for (int i = 0; i < count; i++)
            if (player_occupies_cell(&players[s], cells[i].x, cells[i].y, cells[i].z)) return true;
    }
    return false;
}

static void echo_block_edit(int slot, uint8_t action, int x, int y, int z) {
    PacketBlockEdit e{(uint8_t)slot, action, x, y, z};
    uint8_t buffer[32];
    size_t n = encode_packet(e, buffer, sizeof buffer);
    // encode_packet gives 0 when the packet could not be written, and then nothing is sent.
    if (n) broadcast_map_edit(buffer, n);
}

// Values no proper client sends get the player kicked. Edits that merely break a rule, such as
// range or timing, are dropped quietly, since lag can cause them. The map is changed before the
// edit is echoed, and a dropped edit is not echoed.
static void handle_block_edit(int slot, const PacketBlockEdit& e) {
    ServerClient& c = server.clients[slot];
    Player* p = &players[slot];
    if (e.action > BLOCK_ACTION_SPADE) {
        kick_client(slot, REASON_KICKED, "Invalid block action");
        return;
    }
    if (!world_inside(e.x, e.y, e.z)) {
        kick_client(slot, REASON_KICKED, "Block outside map");
        return;
    }
    if (!joined_alive(slot)) return;
    // Ranges are measured to the centre of the block, not to its corner.
    float cx = (float)e.x + 0.5f, cy = (float)e.y + 0.5f, cz = (float)e.z + 0.5f;
    // Nothing is built or dug in the two bottom layers.
    if (e.z > 61) return;
    if (e.action != BLOCK_ACTION_BUILD) {
        // The limit works in fixed windows of a second or more: if one opens at 5.0 and ten digs
        // are done by 5.4, further ones are dropped until 6.0. Builds skip this and are held back
        // by their own 0.3 s pause.
        if (server.now - c.destroy_window_start >= 1.0f) {
            c.destroy_window_start = server.now;
            c.destroy_window_count = 0;
        }
        if (c.destroy_window_count >= DESTROYS_PER_SECOND) return;
    }
    switch (e.action) {
    case BLOCK_ACTION_BUILD:
        if (p->held_tool != TOOL_BLOCK || c.blocks == 0 || !within(slot, cx, cy, cz, BUILD_RANGE) ||
            server.now - c.last_build < 0.3f || world_is_solid(e.x, e.y, e.z))
            return;
        // The helper takes an array, so the single cell is passed as an array of one.
        if (BlockCell cell{e.x, e.y, e.z}; cells_hold_a_player(&cell, 1)) return;
        c.last_build = server.now;
        c.blocks--;
        world_build(e.x, e.y, e.z, player_colour(slot));
        break;
    case BLOCK_ACTION_DESTROY:
        if (p->held_tool == TOOL_SPADE) {
            if (!within(slot, cx, cy, cz, SPADE_RANGE)) return;
            c.blocks = (uint8_t)(std::min<int>(c.blocks, 49) + 1);
        } else if (p->held_tool != TOOL_GUN || !within(slot, cx, cy, cz, GUN_RANGE)) {
            return;
        }
        if (!world_is_solid(e.x, e.y, e.z)) return;
        // Counted only once the dig is accepted, so refused attempts do not use up the allowance.
        c.destroy_window_count++;
        world_destroy(e.x, e.y, e.z);
        break;
    case BLOCK_ACTION_SPADE:
        // The secondary swing digs at most once a second.
        if (p->held_tool != TOOL_SPADE || !within(slot, cx, cy, cz, SPADE_RANGE) ||
            server.now - c.last_column < 0.8f)
            return;
        c.last_column = server.now;
        // A whole column counts as one edit towards the limit per second.
        c.destroy_window_count++;
        world_destroy_column(e.x, e.y, e.z);
        break;
    }
    echo_block_edit(slot, e.action, e.x, e.y, e.z);
}

static void handle_block_line(int slot, const PacketBlockLine& l) {
    ServerClient& c = server.clients[slot];
    if (!world_inside(l.start.x, l.start.y, l.start.z) || !world_inside(l.end.x, l.end.y, l.end.z)) {
        kick_client(slot, REASON_KICKED, "Block line outside map");
        return;
    }
    if (!joined_alive(slot) || players[slot].held_tool != TOOL_BLOCK) return;
    if (l.start.z > 61 || l.end.z > 61) return;
    // Both ends must be in reach, so a line spans at most 24 blocks from end to end.
    if (!within(slot, l.start.x + 0.5f, l.start.y + 0.5f, l.start.z + 0.5f, LINE_RANGE) ||
        !within(slot, l.end.x + 0.5f, l.end.y + 0.5f, l.end.z + 0.5f, LINE_RANGE))
        return;
    BlockCell cells[BLOCK_LINE_MAX];
    int count = block_line({l.start.x, l.start.y, l.start.z}, {l.end.x, l.end.y, l.end.z}, cells);
    // Cells that are already solid cost nothing: a line of six cells crossing two solid ones takes
    // four blocks.
    int needed = world_count_empty(cells, count);
    // The line is built whole or not at all. This also guarantees that the subtraction below
    // cannot wrap around.
    if (needed == 0 || needed > c.blocks || cells_hold_a_player(cells, count)) return;
    c.blocks = (uint8_t)(c.blocks - needed);
    world_build_line(cells, count, player_colour(slot));
    // Relays the two ends instead of the separate cells.
    PacketBlockLine echo = l;
    echo.player_id = (uint8_t)slot;
    uint8_t buffer[64];
    size_t n = encode_packet(echo, buffer, sizeof buffer);
    if (n) broadcast_map_edit(buffer, n);
}

// ---------------------------------------------------------------- combat

// Whether the shooter's eye sees some part of the target: head, chest or legs.
static bool sees(int shooter, int target) {
    Float3 eye = game_player_wire_pos(shooter);
    Float3 head = game_player_wire_pos(target);
    // The drop is added because z grows downwards. One clear line is enough, so a target with only
    // the legs showing can be hit.
    for (float drop : {0.0f, 1.0f, 2.0f})
        if (world_line_clear({eye.x, eye.y, eye.z}, {head.x, head.y, head.z + drop})) return true;
    return false;
}

// The client decides what it hit; the server checks that the hit is plausible and sets the damage
// itself. A report that fails a check is dropped without a reply, because the target may have died
// or moved while it was on its way.
static void handle_hit(int slot, const PacketHitReport& hit) {
    ServerClient& c = server.clients[slot];
    Player* p = &players[slot];
    if (hit.hit_type > HIT_MELEE) {
        kick_client(slot, REASON_KICKED, "Invalid hit type");
        return;
    }
    int target = hit.target_id;
    if (!joined_alive(slot) || !joined_alive(target) || target == slot || players[target].team == p->team)
        return;
    Float3 from = game_player_wire_pos(slot);
    Float3 to = game_player_wire_pos(target);
    if (hit.hit_type == HIT_MELEE) {
        // The pause of 0.15 s between blows keeps repeated reports from landing as one instant
        // kill.
        if (p->held_tool != TOOL_SPADE || distance_sq(from, to) > MELEE_RANGE * MELEE_RANGE ||
            server.now - c.melee_last < 0.15f)
            return;
        c.melee_last = server.now;
        damage_player(target, slot, MELEE_DAMAGE, KILL_MELEE, from);
        return;
    }
    // Height is left out, so shooting down from a tower does not shorten the reach.
    float dx = from.x - to.x, dy = from.y - to.y;
    if (p->held_tool != TOOL_GUN || dx * dx + dy * dy > GUN_RANGE * GUN_RANGE) return;
    // A shot may report one hit per pellet; the window is a bit shorter than
    // the fire interval to allow for jitter.
    const WeaponRules& rules = weapon_rules(p->weapon);
    // For a gun with a fire interval of 0.5 s and 8 pellets, the window lasts 0.375 s and lets
    // through at most 8 hits. The first report after it has run out opens the next one.
    if (server.now - c.hit_window_start >= rules.fire_interval * 0.75f) {
        c.hit_window_start = server.now;
        c.hit_window_count = 0;
    }
    if (c.hit_window_count >= rules.pellets) return;
    if (!sees(slot, target)) {
        log_debug("client %d reported a hit on %d through the map", slot, target);
        return;
    }
    c.hit_window_count++;
    // The melee type has returned above, so hit_type here is one of the gun hits and picks the
    // matching damage entry.
    damage_player(target, slot, rules.damage[hit.hit_type],
                  hit.hit_type == HIT_HEAD ? KILL_HEADSHOT : KILL_WEAPON, from);
}

// Hurts the owner and the other team but spares team mates. If the owner is no longer in the game,
// everyone in reach is hurt and each death counts as the victim's own.
void game_grenade_explode(int owner, Float3 pos) {
    bool owner_present = owner >= 0 && owner < server.options.max_players &&
                         server.clients[owner].state == CLIENT_JOINED;
    for (int i = 0; i < server.options.max_players; i++) {
        if (!joined_alive(i)) continue;
        if (owner_present && i != owner && players[i].team == players[owner].team) continue;
        Float3 head = game_player_wire_pos(i);
        // Distance is taken from the middle of the body, one block below the head, not from the
        // eyes.
        Float3 body = {head.x, head.y, head.z + 1.0f};
        float d = sqrtf(distance_sq(pos, body));
        if (d >= 10.0f) continue;
        // Cover protects only if it hides both the head and the legs from the blast.
        if (!world_line_clear({pos.x, pos.y, pos.z}, {head.x, head.y, head.z}) &&
            !world_line_clear({pos.x, pos.y, pos.z}, {head.x, head.y, head.z + 2.0f}))
            continue;
        // Full damage within one block, then 11 less per block: 67 at a distance of 4, and 1 just
        // short of 10.
        int amount = d < 1.0f ? 100 : (int)(100.0f - (d - 1.0f) * 11.0f);
        if (amount <= 0) continue;
        damage_player(i, owner_present ? owner : i, amount, KILL_GRENADE, pos);
    }
    // floorf rounds towards the lower cell; a plain cast would turn -0.5 into cell 0 and pass the
    // check below.
    int x = (int)floorf(pos.x), y = (int)floorf(pos.y), z = (int)floorf(pos.z);
    // Only the crater is skipped here; the players were already hurt above.
    if (x < 0 || x >= 512 || y < 0 || y >= 512 || z < 1 || z > 62) return;
    world_destroy_cube(x, y, z);
    echo_block_edit(owner_present ? owner : 0, BLOCK_ACTION_GRENADE, x, y, z);
}

static void handle_grenade(int slot, const PacketGrenade& g) {
    ServerClient& c = server.clients[slot];
    if (!finite3(g.pos) || !finite3(g.velocity) || !std::isfinite(g.fuse_time)) {
        kick_client(slot, REASON_KICKED, "Bad grenade");
        return;
    }
    if (!joined_alive(slot) || c.grenades == 0 || server.now - c.last_grenade < 0.4f) return;
    // Compared squared: a throw may have a speed of up to 3 and must start within 4 blocks of the
    // thrower's head.
    float speed_sq = g.velocity.x * g.velocity.x + g.velocity.y * g.velocity.y + g.velocity.z * g.velocity.z;
    if (g.fuse_time < 0 || g.fuse_time > 3.5f || speed_sq > 9.0f ||
        distance_sq(g.pos, game_player_wire_pos(slot)) > 16.0f)
        return;
    // Paid for before the relay, so each grenade that others see has left the player's stock.
    c.grenades--;
    c.last_grenade = server.now;
    PacketGrenade relay = g;
    relay.player_id = (uint8_t)slot;
    broadcast_packet(relay, slot);
    // The server flies its own copy of the grenade, and that copy deals the damage.
    grenades_server_add(slot, g.fuse_time, g.pos, g.velocity, server.now);
}

// ---------------------------------------------------------------- chat

static void handle_chat(int slot, const PacketChat& chat) {
    ServerClient& c = server.clients[slot];
    if (chat.chat_type > CHAT_TYPE_TEAM) {
        kick_client(slot, REASON_KICKED, "Invalid chat type");
        return;
    }
    std::string text;
    for (char ch : chat.text) {
        // Cuts the text at 200 bytes instead of refusing it, which keeps the encoded packet within
        // the buffer below.
        if (text.size() >= 200) break;
        // Control characters become question marks so that a message cannot break the log line or
        // the clients' display. Bytes of 128 and above pass unchanged.
        text.push_back((unsigned char)ch < 32 || ch == 127 ? '?' : ch);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return;
    // Six messages pass per window of five seconds, the seventh earns a single notice, and later
    // ones vanish silently. Blank messages have returned already and do not count.
    if (server.now - c.chat_window_start >= 5.0f) {
        c.chat_window_start = server.now;
        c.chat_window_count = 0;
    }
    if (++c.chat_window_count > 6) {
        if (c.chat_window_count == 7) send_server_message(slot, CHAT_TYPE_SYSTEM, "Slow down: chat ignored");
        return;
    }
    int team = players[slot].team;
    log_info("%s%s: %s", chat.chat_type == CHAT_TYPE_TEAM ? "[team] " : "", players[slot].name, text.c_str());
    PacketChat out{(uint8_t)slot, chat.chat_type, text};
    uint8_t buffer[512];
    size_t n = encode_packet(out, buffer, sizeof buffer);
    if (!n) return;
    for (int i = 0; i < server.options.max_players; i++) {
        if (!client_in_game(i)) continue;
        // Team chat needs a joined receiver, while open chat also reaches clients in the game that
        // have not joined. Spectators share a team value, so their team chat goes to other
        // spectators.
        if (chat.chat_type == CHAT_TYPE_TEAM &&
            (server.clients[i].state != CLIENT_JOINED || players[i].team != team))
            continue;
        send_raw(i, buffer, n);
    }
}

// ---------------------------------------------------------------- dispatch

template <class P>
static bool read_or_kick(int slot, const uint8_t* payload, size_t length, P* out) {
    // On false the client has already been kicked and the packet's contents must not be used.
    if (packet_read(payload, length, out)) return true;
    char reason[48];
    snprintf(reason, sizeof reason, "Bad packet %u", P::id);
    kick_client(slot, REASON_KICKED, reason);
    return false;
}

template <class P>
static bool own_id(int slot, const P& p) {
    // Many packets are relayed as they came, so a foreign id would make other clients apply the
    // action to the wrong player.
    if (p.player_id == slot) return true;
    kick_client(slot, REASON_KICKED, "Wrong player id");
    return false;
}

// Each case decodes its own packet, checks the sender's id where the packet names one, and then
// acts here or passes it to a handler. Decoding failures and foreign ids kick the client; unknown
// packet ids are ignored.
void game_handle_packet(int slot, uint8_t id, const uint8_t* payload, size_t length) {
    Player* p = &players[slot];
    switch (id) {
    case PACKET_POSITION: {
        PacketPosition pk;
        if (read_or_kick(slot, payload, length, &pk)) handle_position(slot, pk);
        break;
    }
    case PACKET_ORIENTATION: {
        PacketOrientation pk;
        if (read_or_kick(slot, payload, length, &pk)) handle_orientation(slot, pk);
        break;
    }
    case PACKET_INPUT_KEYS: {
        PacketInputKeys pk;
        if (!read_or_kick(slot, payload, length, &pk) || !own_id(slot, pk)) break;
        if (!p->alive) break;
        p->input_keys = pk.keys;
        // The jump is recorded as a separate request, so letting go of the key in a later packet
        // does not cancel it here. In the air the key is stored but starts no jump.
        if ((pk.keys & INPUT_JUMP) && !p->airborne) p->jump = 1;
        broadcast_packet(pk, slot);
        break;
    }
    case PACKET_FIRE_BUTTONS: {
        PacketFireButtons pk;
        if (!read_or_kick(slot, payload, length, &pk) || !own_id(slot, pk)) break;
        if (!p->alive) break;
        // Unknown bits are removed before the value is stored or passed on to the other clients.
        pk.buttons &= FIRE_PRIMARY | FIRE_SECONDARY;
        p->fire_buttons = pk.buttons;
        broadcast_packet(pk, slot);
        break;
    }
    case PACKET_HIT_REPORT: {
        PacketHitReport pk;
        if (read_or_kick(slot, payload, length, &pk)) handle_hit(slot, pk);
        break;
    }
    case PACKET_GRENADE: {
        PacketGrenade pk;
        if (read_or_kick(slot, payload, length, &pk) && own_id(slot, pk)) handle_grenade(slot, pk);
        break;
    }
    case PACKET_HELD_TOOL: {
        PacketHeldTool pk;
        if (!read_or_kick(slot, payload, length, &pk) || !own_id(slot, pk)) break;
        if (pk.tool > TOOL_GRENADE) {
            kick_client(slot, REASON_KICKED, "Invalid tool");
            break;
        }
        // Kept for the dead as well, though spawn puts the gun back in hand; the change is relayed
        // only for the living.
        p->held_tool = pk.tool;
        if (p->alive) broadcast_packet(pk, slot);
        break;
    }
    case PACKET_BLOCK_COLOUR: {
        PacketBlockColour pk;
        if (!read_or_kick(slot, payload, length, &pk) || !own_id(slot, pk)) break;
        // Later builds take their colour from here through player_colour, so blocks already placed
        // keep theirs.
        p->block_color[0] = pk.colour.red;
        p->block_color[1] = pk.colour.green;
        p->block_color[2] = pk.colour.blue;
        broadcast_packet(pk, slot);
        break;
    }
    case PACKET_BLOCK_EDIT: {
        PacketBlockEdit pk;
        if (read_or_kick(slot, payload, length, &pk) && own_id(slot, pk)) handle_block_edit(slot, pk);
        break;
    }
    case PACKET_BLOCK_LINE: {
        PacketBlockLine pk;
        if (read_or_kick(slot, payload, length, &pk) && own_id(slot, pk)) handle_block_line(slot, pk);
        break;
    }
    case PACKET_CHAT: {
        PacketChat pk;
        if (read_or_kick(slot, payload, length, &pk) && own_id(slot, pk)) handle_chat(slot, pk);
        break;
    }
    case PACKET_RELOAD: {
        PacketReload pk;
        if (!read_or_kick(slot, payload, length, &pk) || !own_id(slot, pk)) break;
        if (!joined_alive(slot)) break;
        ServerClient& c = server.clients[slot];
        int magazine = weapon_magazine_size(p->weapon);
        // Moves what the magazine lacks, as far as the reserve goes: with a magazine of 10, 4
        // rounds loaded and 3 in reserve, 3 move, leaving 7 and 0. The inner minimum keeps the gap
        // from going negative.
        int moved = std::min<int>(c.reserve, magazine - std::min<int>(c.ammo, magazine));
        c.ammo = (uint8_t)(c.ammo + moved);
        c.reserve = (uint8_t)(c.reserve - moved);
        broadcast_packet(pk, slot);
        break;
    }
    case PACKET_CHANGE_TEAM: {
        PacketChangeTeam pk;
        if (!read_or_kick(slot, payload, length, &pk) || !own_id(slot, pk)) break;
        if (pk.team != 0 && pk.team != 1 && pk.team != 255) {
            kick_client(slot, REASON_KICKED, "Invalid team");
            break;
        }
        // Spectator is 255 in this packet and is translated to the constant the rest of the code
        // compares with.
        change_team(slot, pk.team == 255 ? TEAM_SPECTATOR : pk.team);
        break;
    }
    case PACKET_CHANGE_WEAPON: {
        PacketChangeWeapon pk;
        if (!read_or_kick(slot, payload, length, &pk) || !own_id(slot, pk)) break;
        if (pk.weapon >= WEAPON_COUNT) {
            kick_client(slot, REASON_KICKED, "Invalid weapon");
            break;
        }
        change_weapon(slot, pk.weapon);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- the tick

static bool needs_restock(const ServerClient& c, int weapon) {
    // Mirrors refill: a limit set higher here than there would send a restock at every interval to
    // a player who is already full.
    return c.health < 100 || c.blocks < 50 || c.grenades < 3 || c.ammo < weapon_magazine_size(weapon) ||
           c.reserve < weapon_reserve_size(weapon);
}

static void send_motion() {
    int last = -1;
    for (int i = 0; i < server.options.max_players; i++)
        if (server.clients[i].state == CLIENT_JOINED) last = i;
    if (last < 0) return;
    PacketPlayerMotionEntry entries[SERVER_MAX_PLAYERS] = {};
    for (int i = 0; i <= last; i++) {
        entries[i].player_id = (uint8_t)i;
        // Dead players and empty slots keep a zero position and direction, with only their id
        // filled in.
        if (!players[i].alive) continue;
        entries[i].pos = game_player_wire_pos(i);
        const Vec3f& o = players[i].orientation;
        entries[i].dir = internal_dir_to_wire({o.x, o.y, o.z});
    }
    // One byte for the packet id, then 24 for each entry.
    uint8_t buffer[1 + 24 * SERVER_MAX_PLAYERS];
    buffer[0] = PACKET_PLAYER_MOTION;
    ByteWriter w = bytes_writer(buffer + 1, sizeof buffer - 1);
    if (packet_write_player_motion(&w, entries, (size_t)last + 1, false)) broadcast_raw(buffer, w.size + 1);
}

// Runs one fixed step of a sixtieth of a second. The order matters: spawns come first so that new
// players move in this step, then physics, the fall damage it causes, grenades measured against
// the new positions, and the mode's rules.
void game_tick(float now) {
    const float dt = 1.0f / 60.0f;
    for (int i = 0; i < server.options.max_players; i++) {
        ServerClient& c = server.clients[i];
        if (c.state != CLIENT_JOINED) continue;
        if (c.respawn_pending && now >= c.respawn_at) spawn(i);
        // The fall speed this step will reach, as the physics computes it.
        float vz = -players[i].velocity.y;
        // Must be taken before the physics step, because landing resets the velocity to zero and
        // the impact speed would be lost. A player spawned just above starts from rest, so the
        // value is about 0.016 and an earlier fall does no harm.
        c.fall_speed = (vz + dt) / (1.0f + dt);
    }

    physics_step(now);

    for (int i = 0; i < server.options.max_players; i++) {
        ServerClient& c = server.clients[i];
        if (!joined_alive(i)) continue;
        // A vertical velocity of exactly zero after a fast fall means the player has just landed.
        if (players[i].velocity.y == 0 && c.fall_speed > 0.58f) {
            // Hurt from a fall of about ten blocks, dead from about forty.
            int amount = (int)((c.fall_speed - 0.58f) * 300.0f) + 10;
            Float3 at = game_player_wire_pos(i);
            damage_player(i, i, amount, KILL_FALL, at);
        }
    }

    grenades_server_step(now);
    modes_tick(now);

    // Looked at every 30 ticks, twice a second at 60 Hz, which is fine enough for an interval of
    // five seconds.
    if (server.ticks % 30 == 0) {
        for (int i = 0; i < server.options.max_players; i++) {
            ServerClient& c = server.clients[i];
            if (!joined_alive(i) || now - c.last_restock < RESTOCK_INTERVAL) continue;
            // The base test comes last, so the mode is asked only about players who lack
            // something. A full player's timer is left alone, so the first loss at the base can be
            // made good at the next check.
            if (!needs_restock(c, players[i].weapon) || !modes_at_base(i)) continue;
            refill(c, players[i].weapon);
            c.last_restock = now;
            uint8_t restock = PACKET_RESTOCK;
            // The packet is the bare id without a payload.
            send_raw(i, &restock, 1);
        }
    }
    if (server.ticks % MOTION_EVERY_TICKS == 0) send_motion();
}

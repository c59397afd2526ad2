#include "server/bots.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "game/player.h"
#include "game/rules.h"
#include "server/internal.h"
#include "server/navgraph.h"
#include "server/server.h"
#include "server/world.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr int BOT_PATH_STEPS = 96;
// Cells all path searches together may expand in one tick, and one search
// in all.
constexpr int SEARCH_BUDGET_PER_TICK = 1500;
constexpr int SEARCH_MAX_EXPANSIONS = 6000;
constexpr float EYE_ABOVE_FEET = 2.25f;  // standing, from the physics' body box
constexpr float VIEW_COS = 0.5f;         // a 120 degree view cone
constexpr float MELEE_DISTANCE = 3.0f;
constexpr float TOOL_READY = 0.5f;       // a switched tool is usable after this
constexpr float RAY_RANGE = 128.0f;      // how far a shot reaches

enum Role : uint8_t { ROLE_ATTACK = 0, ROLE_DEFEND = 1, ROLE_ROAM = 2 };


struct Skill {
    float reaction;     // seconds from first sight to the first shot
    float error;        // aim error when a target is first seen (radians)
    float error_floor;  // what is left of it after long tracking
    float settle;       // seconds for the error to shrink by e
    float turn;         // radians per second
    float lead;         // share of the target's motion the bot allows for
    float view;         // blocks
};

const Skill SKILLS[5] = {
    {0.60f, 0.16f, 0.035f, 1.5f, 3.0f, 0.2f, 90.0f},
    {0.45f, 0.12f, 0.025f, 1.1f, 4.5f, 0.4f, 100.0f},
    {0.33f, 0.09f, 0.016f, 0.8f, 6.0f, 0.6f, 110.0f},
    {0.22f, 0.06f, 0.010f, 0.6f, 8.0f, 0.8f, 120.0f},
    {0.15f, 0.04f, 0.006f, 0.4f, 10.0f, 0.95f, 128.0f},
};

const char* const NAMES[] = {"Ash",   "Birch", "Cedar", "Dune",  "Ember", "Flint", "Grove", "Heath",
                             "Iris",  "Jasper", "Kestrel", "Larch", "Moss", "Nettle", "Onyx", "Pike",
                             "Quill", "Rowan", "Slate", "Thorn", "Umber", "Vale",  "Wren",  "Yarrow",
                             "Zephyr", "Alder", "Bramble", "Clay", "Drift", "Elm",  "Fern",  "Gale"};

struct Bot {
    bool active;
    int slot;
    uint8_t role;
    bool was_alive;
    float spawned_at;

    // Where it goes.
    Float3 goal;
    float goal_radius;
    bool goal_moving;  // a player: the path is renewed often
    float goal_chosen_at;
    NavStep path[BOT_PATH_STEPS];
    int path_len, path_at;
    Float3 path_goal;
    bool path_wanted;
    bool path_queued;
    float path_asked_at;
    bool no_build;  // the last path asked for no blocks: it ran out of them

    // Progress checks.
    float progress_at;
    float progress_best;
    int stuck_stage;
    float detour_until;

    // Tool work on the path.
    float last_build, last_dig;

    // Fighting.
    int target;
    float seen_at;       // when the current target was first seen
    float visible_at;    // last time it was in sight
    Float3 last_seen;    // where (wire head)
    float error_yaw, error_pitch;
    float last_shot;
    float reload_done;
    float last_melee;
    float last_grenade_at;
    float grenade_armed_at;  // holding a grenade since
    Float3 grenade_target;
    uint8_t prev_health;
    float alert_until;

    // What was last sent, to send changes only.
    float yaw, pitch;
    float sent_yaw, sent_pitch;
    uint8_t keys, sent_keys;
    uint8_t buttons, sent_buttons;
    uint8_t tool, sent_tool;
    float tool_since;
    bool jump;

    float last_chat;
    bool said_intel;
    float wander_x, wander_y, wander_until;  // a walk without a path
    int step_seen;     // the path step being worked on, and since when
    float step_since;
    float lane;      // an attacker's way across the middle (map y)
    bool lane_done;
    Float3 stage_point;  // where it waits before going in, and since when
    float staged_at;     // -1: no stage point yet, 0: not there yet
    bool pushing;
    Float3 last_pos;
};

Bot bots[SERVER_MAX_PLAYERS];
int bot_search = -1;  // the bot whose path search runs
int search_queue[SERVER_MAX_PLAYERS];
int queue_len = 0;
float last_team_chat = -1e9f;
BotStats stats;
uint32_t bot_rand_state = 12345;

uint32_t rnd() {
    bot_rand_state = bot_rand_state * 1664525u + 1013904223u;
    return bot_rand_state >> 8;
}
float frand() {
    return (float)(rnd() & 0xFFFF) / 65536.0f;
}
float frand_signed() {
    return frand() * 2.0f - 1.0f;
}

const Skill& skill() {
    int s = server.options.bot_skill;
    return SKILLS[(s < 1 ? 1 : s > 5 ? 5 : s) - 1];
}

template <class P>
void send_as(int slot, const P& p) {
    uint8_t buffer[600];
    size_t n = encode_packet(p, buffer, sizeof buffer);
    if (n) server_receive(slot, buffer, n);
}

bool alive_in_team(int slot) {
    return server.clients[slot].state == CLIENT_JOINED && players[slot].alive &&
           (players[slot].team == 0 || players[slot].team == 1);
}

Float3 eye_of(int slot) {
    return game_player_wire_pos(slot);
}

float dist2(Float3 a, Float3 b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float hdist(Float3 a, Float3 b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return sqrtf(dx * dx + dy * dy);
}

float wrap_angle(float a) {
    while (a > PI) a -= 2 * PI;
    while (a < -PI) a += 2 * PI;
    return a;
}

// ---------------------------------------------------------------- talking

void say(Bot& b, uint8_t type, const char* text, float min_gap) {
    if (server.now - b.last_chat < min_gap || server.now - last_team_chat < 8.0f) return;
    b.last_chat = server.now;
    last_team_chat = server.now;
    send_as(b.slot, PacketChat{(uint8_t)b.slot, type, text});
}

// ---------------------------------------------------------------- the quota

int team_size(int team) {
    int n = 0;
    for (int i = 0; i < server.options.max_players; i++) {
        const ServerClient& c = server.clients[i];
        if (c.state == CLIENT_JOINED && c.next_team == team) n++;
    }
    return n;
}

int humans_playing() {
    int n = 0;
    for (int i = 0; i < server.options.max_players; i++) {
        const ServerClient& c = server.clients[i];
        if (c.bot || c.state == CLIENT_FREE || c.state == CLIENT_LEAVING) continue;
        // A human still loading the map is counted: it will choose a team.
        if (c.state == CLIENT_JOINED && c.next_team == TEAM_SPECTATOR) continue;
        n++;
    }
    return n;
}

int free_slots() {
    int n = 0;
    for (int i = 0; i < server.options.max_players; i++)
        if (server.clients[i].state == CLIENT_FREE) n++;
    return n;
}

// A slot is a bot's while the server still has it as one: kick_client frees
// a bot's slot at once, and a human may take it before the next tick.
bool playing_bot(int slot) { return bots[slot].active && server.clients[slot].bot; }

// Forgets the bot of `slot`, its search and its place in the search queue.
void forget_bot(int slot) {
    bots[slot].active = false;
    bots[slot].path_queued = false;
    if (bot_search == slot) bot_search = -1;
    int kept = 0;
    for (int i = 0; i < queue_len; i++)
        if (search_queue[i] != slot) search_queue[kept++] = search_queue[i];
    queue_len = kept;
}

void remove_bot(int slot) {
    forget_bot(slot);
    log_info("bot %s leaves", players[slot].name);
    server_detach_client(slot);
}

// The bot of the team that has more players (the later slot first).
int bot_to_remove() {
    int bigger = team_size(0) >= team_size(1) ? 0 : 1;
    int any = -1;
    for (int i = server.options.max_players - 1; i >= 0; i--) {
        if (!playing_bot(i)) continue;
        if (server.clients[i].next_team == bigger) return i;
        if (any < 0) any = i;
    }
    return any;
}

void add_bot() {
    int slot = -1;
    for (int i = 0; i < server.options.max_players; i++)
        if (server.clients[i].state == CLIENT_FREE) {
            slot = i;
            break;
        }
    if (slot < 0) return;
    ServerClient& c = server.clients[slot];
    c = ServerClient{};
    c.state = CLIENT_READY;
    c.protocol = 3;
    c.bot = true;
    c.connected_at = server.now;
    c.packet_window_start = server.now;
    game_reset_player(slot);

    int team = team_size(0) <= team_size(1) ? 0 : 1;
    int in_team = 0;
    for (int i = 0; i < server.options.max_players; i++)
        if (bots[i].active && server.clients[i].next_team == team) in_team++;
    Bot& b = bots[slot];
    b = Bot{};
    b.active = true;
    b.slot = slot;
    // Per team: attack, defend, attack, roam, ...
    static const uint8_t ROLES[4] = {ROLE_ATTACK, ROLE_DEFEND, ROLE_ATTACK, ROLE_ROAM};
    b.role = ROLES[in_team % 4];
    b.target = -1;
    b.last_chat = -1e9f;
    b.last_grenade_at = -1e9f;
    b.last_shot = b.last_melee = b.last_build = b.last_dig = -1e9f;
    b.grenade_armed_at = -1;
    b.tool = b.sent_tool = TOOL_GUN;

    char name[20];
    snprintf(name, sizeof name, "[bot] %s", NAMES[slot % 32]);
    PacketPlayerInfo info{};
    info.player_id = (uint8_t)slot;
    info.team = (int8_t)team;
    info.weapon = (uint8_t)((slot / 2) % WEAPON_COUNT);
    info.held_tool = TOOL_GUN;
    info.colour = team == 0 ? WireColour{200, 110, 60} : WireColour{60, 170, 80};
    info.name = name;
    send_as(slot, info);
    if (server.clients[slot].state != CLIENT_JOINED) {
        b.active = false;
        server_detach_client(slot);
        return;
    }
    stats.bots++;
}

void keep_quota() {
    int wanted = server.options.bots - humans_playing();
    if (wanted < 0) wanted = 0;
    int have = bots_count();
    while (have > wanted) {
        int slot = bot_to_remove();
        if (slot < 0) break;
        remove_bot(slot);
        have--;
    }
    // A human connecting to a full server takes a bot's slot (bots_make_room).
    while (have < wanted && free_slots() > 0) {
        add_bot();
        have++;
    }
    // Humans changing teams can leave the teams uneven: a bot changes sides.
    int a = team_size(0), b = team_size(1);
    if (a - b >= 2 || b - a >= 2) {
        int from = a > b ? 0 : 1;
        for (int i = server.options.max_players - 1; i >= 0; i--) {
            if (!bots[i].active || server.clients[i].next_team != from) continue;
            send_as(i, PacketChangeTeam{(uint8_t)i, (uint8_t)(1 - from)});
            break;
        }
    }
}

// ---------------------------------------------------------------- seeing

// Whether the bot sees some part of the player (head, chest, legs).
bool sees(int slot, int other, bool whole_circle) {
    Float3 eye = eye_of(slot);
    Float3 head = eye_of(other);
    float d2 = dist2(eye, head);
    float view = skill().view;
    if (d2 > view * view || d2 < 1e-4f) return false;
    if (!whole_circle) {
        Float3 o = internal_dir_to_wire({players[slot].orientation.x, players[slot].orientation.y,
                                         players[slot].orientation.z});
        float d = sqrtf(d2);
        float dot = (o.x * (head.x - eye.x) + o.y * (head.y - eye.y) + o.z * (head.z - eye.z)) / d;
        if (dot < VIEW_COS) return false;
    }
    for (float drop : {0.0f, 1.0f, 2.0f})
        if (world_line_clear({eye.x, eye.y, eye.z}, {head.x, head.y, head.z + drop})) return true;
    return false;
}

void perceive(Bot& b) {
    int me = b.slot;
    int team = players[me].team;
    bool alert = server.now < b.alert_until;
    Float3 eye = eye_of(me);
    if (b.target >= 0 && (!alive_in_team(b.target) || players[b.target].team == team)) b.target = -1;
    if (b.target >= 0 && sees(me, b.target, true)) {
        b.visible_at = server.now;
        b.last_seen = eye_of(b.target);
        return;
    }
    int best = -1;
    float best_d = 1e30f;
    // Attackers on their way keep running past enemies that are not close;
    // near their goal they take on whoever they see within a fair distance.
    float reach = 1e4f;
    if (b.role == ROLE_ATTACK && !alert) reach = hdist(eye, b.goal) < 70.0f ? 60.0f : 25.0f;
    for (int i = 0; i < server.options.max_players; i++) {
        if (i == me || !alive_in_team(i) || players[i].team == team) continue;
        float d = dist2(eye, eye_of(i));
        if (d >= best_d || d > reach * reach || !sees(me, i, alert)) continue;
        best = i;
        best_d = d;
    }
    if (best >= 0) {
        if (best != b.target) {
            b.target = best;
            b.seen_at = server.now;
            float e = skill().error;
            b.error_yaw = frand_signed() * e;
            b.error_pitch = frand_signed() * e * 0.6f;
        }
        b.visible_at = server.now;
        b.last_seen = eye_of(best);
    }
}

// ---------------------------------------------------------------- goals

Float3 ground_at(float x, float y) {
    int gx = (int)floorf(x), gy = (int)floorf(y);
    return {(float)gx + 0.5f, (float)gy + 0.5f, (float)world_ground_depth(gx, gy)};
}

void set_goal(Bot& b, Float3 goal, float radius, bool moving) {
    b.goal_radius = radius;
    b.goal_moving = moving;
    bool far = hdist(goal, b.path_goal) > (moving ? 3.0f : 1.5f);
    b.goal = goal;
    if (far || b.path_len == 0) b.path_wanted = true;
}

Float3 around(Float3 centre, float r) {
    float a = frand() * 2 * PI, d = frand() * r;
    float x = centre.x + cosf(a) * d, y = centre.y + sinf(a) * d;
    x = x < 2 ? 2 : x > 509 ? 509 : x;
    y = y < 2 ? 2 : y > 509 ? 509 : y;
    return ground_at(x, y);
}

void choose_goal_ctf(Bot& b) {
    int me = b.slot, team = players[me].team, enemy = 1 - team;
    int own_carrier, enemy_carrier;
    Float3 own_intel = modes_intel(team, &own_carrier);
    Float3 enemy_intel = modes_intel(enemy, &enemy_carrier);
    if (enemy_carrier == me) {
        set_goal(b, modes_base(team), 1.5f, false);
        if (!b.said_intel) {
            say(b, CHAT_TYPE_TEAM, "I have the intel, heading home", 20.0f);
            b.said_intel = true;
        }
        return;
    }
    if (own_carrier >= 0 && alive_in_team(own_carrier) && b.role != ROLE_ATTACK) {
        set_goal(b, eye_of(own_carrier), 2.0f, true);
        return;
    }
    bool arrived = hdist(eye_of(me), b.goal) <= b.goal_radius + 1.0f;
    switch (b.role) {
    case ROLE_ATTACK:
        if (enemy_carrier >= 0 && alive_in_team(enemy_carrier)) {
            set_goal(b, eye_of(enemy_carrier), 5.0f, true);
        } else if (!b.lane_done && hdist(eye_of(me), enemy_intel) > 120.0f) {
            // Across the middle on a lane of its own, away from the others.
            Float3 mid = ground_at(256.0f, b.lane);
            float along = team == 0 ? eye_of(me).x - mid.x : mid.x - eye_of(me).x;
            if (along > -6.0f) b.lane_done = true;
            else set_goal(b, mid, 6.0f, false);
        } else if (!b.pushing) {
            // Short of the enemy's defence: wait there for another attacker
            // (or a while), then go in together.
            Float3 at = eye_of(me);
            float dx = at.x - enemy_intel.x, dy = at.y - enemy_intel.y;
            float d = sqrtf(dx * dx + dy * dy) + 1e-3f;
            if (b.staged_at < 0) {
                b.stage_point = ground_at(enemy_intel.x + dx / d * 70.0f, enemy_intel.y + dy / d * 70.0f);
                b.staged_at = 0;
            }
            set_goal(b, b.stage_point, 6.0f, false);
            if (hdist(at, b.stage_point) < 10.0f) {
                if (b.staged_at == 0) b.staged_at = server.now;
                bool mate = false;
                for (int i = 0; i < server.options.max_players; i++)
                    if (i != me && bots[i].active && bots[i].role == ROLE_ATTACK && alive_in_team(i) &&
                        players[i].team == team && hdist(eye_of(i), at) < 25.0f)
                        mate = true;
                if (mate || server.now - b.staged_at > 15.0f) b.pushing = true;
            }
        } else {
            set_goal(b, enemy_intel, 1.0f, false);
            if (!b.said_intel && frand() < 0.5f) say(b, CHAT_TYPE_TEAM, "going for the intel", 90.0f);
            b.said_intel = true;
        }
        break;
    case ROLE_DEFEND:
        if (arrived || server.now - b.goal_chosen_at > 15.0f || hdist(b.goal, own_intel) > 14.0f) {
            b.goal_chosen_at = server.now;
            set_goal(b, around(own_intel, 10.0f), 1.5f, false);
        }
        break;
    default:
        if (arrived || server.now - b.goal_chosen_at > 30.0f) {
            b.goal_chosen_at = server.now;
            Float3 centre = {160.0f + frand() * 192.0f, 128.0f + frand() * 256.0f, 0};
            set_goal(b, ground_at(centre.x, centre.y), 2.0f, false);
        }
        break;
    }
}

void choose_goal_tc(Bot& b) {
    int me = b.slot, team = players[me].team;
    int count = modes_territory_count();
    // The territories in the order a team meets them from its side.
    int best = -1;
    float best_x = 1e9f;
    int last_own = -1;
    float last_own_x = -1e9f;
    for (int i = 0; i < count; i++) {
        int owner;
        Float3 p = modes_territory(i, &owner);
        float along = team == 0 ? p.x : 512.0f - p.x;
        if (owner != team && along < best_x) {
            best = i;
            best_x = along;
        }
        if (owner == team && along > last_own_x) {
            last_own = i;
            last_own_x = along;
        }
    }
    int pick = b.role == ROLE_DEFEND && last_own >= 0 ? last_own : best >= 0 ? best : last_own;
    if (pick < 0) return;
    int owner;
    Float3 at = modes_territory(pick, &owner);
    bool arrived = hdist(eye_of(me), b.goal) <= b.goal_radius + 1.0f;
    if (hdist(b.goal, at) > 7.0f || (arrived && server.now - b.goal_chosen_at > 6.0f)) {
        b.goal_chosen_at = server.now;
        set_goal(b, around(at, 5.0f), 1.5f, false);
    }
}

// ---------------------------------------------------------------- paths

void ask_path(Bot& b) {
    if (b.path_queued || server.now - b.path_asked_at < 1.0f || queue_len >= SERVER_MAX_PLAYERS) return;
    b.path_queued = true;
    b.path_wanted = false;
    b.path_asked_at = server.now;
    search_queue[queue_len++] = b.slot;
}

int standing_depth(int slot) {
    Float3 eye = eye_of(slot);
    return navgraph_standing_below((int)floorf(eye.x), (int)floorf(eye.y), eye.z + EYE_ABOVE_FEET);
}

void start_search(Bot& b) {
    Float3 eye = eye_of(b.slot);
    NavRequest r{};
    r.sx = (int)floorf(eye.x);
    r.sy = (int)floorf(eye.y);
    int sz = standing_depth(b.slot);
    if (sz < 0) {
        // Over an edge or in a hole: the next column with ground near the feet.
        float feet = eye.z + EYE_ABOVE_FEET;
        for (int k = 0; k < 8 && sz < 0; k++) {
            static const int AROUND[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
            int z = navgraph_standing_below(r.sx + AROUND[k][0], r.sy + AROUND[k][1], feet);
            if (z < 0) continue;
            sz = z;
            r.sx += AROUND[k][0];
            r.sy += AROUND[k][1];
        }
    }
    r.sz = sz >= 0 ? sz : (int)floorf(eye.z + EYE_ABOVE_FEET + 0.5f);
    if (r.sz > 63) r.sz = 63;
    r.gx = b.goal.x;
    r.gy = b.goal.y;
    r.gz = b.goal.z;
    r.goal_radius = b.goal_radius;
    r.max_expansions = SEARCH_MAX_EXPANSIONS;
    r.allow_dig = true;
    r.blocks = b.no_build ? 0 : server.clients[b.slot].blocks;
    navsearch_begin(r);
    b.path_goal = b.goal;
}

void run_searches() {
    int budget = SEARCH_BUDGET_PER_TICK;
    while (budget > 0) {
        if (bot_search < 0) {
            if (queue_len == 0) return;
            bot_search = search_queue[0];
            for (int i = 1; i < queue_len; i++) search_queue[i - 1] = search_queue[i];
            queue_len--;
            if (!bots[bot_search].active || !players[bot_search].alive) {
                bots[bot_search].path_queued = false;
                bot_search = -1;
                continue;
            }
            start_search(bots[bot_search]);
        }
        int before = navsearch_expanded();
        NavStatus s = navsearch_run(budget);
        int used = navsearch_expanded() - before;
        budget -= used > 0 ? used : 1;
        if (s == NAV_RUNNING) return;
        Bot& b = bots[bot_search];
        b.path_queued = false;
        b.path_len = navsearch_path(b.path, BOT_PATH_STEPS);
        if (b.path_len == 0) {
            // Nowhere to go from here: a few steps in some direction first.
            float a = frand() * 2 * PI;
            b.wander_x = cosf(a);
            b.wander_y = sinf(a);
            b.wander_until = server.now + 1.5f;
        }
        b.path_at = 0;
        b.step_seen = -1;
        b.progress_at = server.now;
        b.progress_best = 1e9f;
        stats.searches++;
        stats.expansions += navsearch_expanded();
        bot_search = -1;
    }
}

// ---------------------------------------------------------------- acting

void hold_tool(Bot& b, uint8_t tool) {
    if (b.tool == tool) return;
    b.tool = tool;
    b.tool_since = server.now;
    b.buttons = 0;
}

bool tool_ready(const Bot& b) {
    return b.sent_tool == b.tool && server.now - b.tool_since >= TOOL_READY;
}

void look_at(Bot& b, Float3 from, Float3 to, float dt) {
    float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    float want_yaw = atan2f(dy, dx);
    float want_pitch = atan2f(dz, sqrtf(dx * dx + dy * dy));
    float max_turn = skill().turn * dt;
    float dyaw = wrap_angle(want_yaw - b.yaw);
    b.yaw = wrap_angle(b.yaw + (dyaw > max_turn ? max_turn : dyaw < -max_turn ? -max_turn : dyaw));
    float dp = want_pitch - b.pitch;
    b.pitch += dp > max_turn ? max_turn : dp < -max_turn ? -max_turn : dp;
    if (b.pitch > 1.5f) b.pitch = 1.5f;
    if (b.pitch < -1.5f) b.pitch = -1.5f;
}

Float3 facing(const Bot& b) {
    return {cosf(b.pitch) * cosf(b.yaw), cosf(b.pitch) * sinf(b.yaw), sinf(b.pitch)};
}

// Movement keys that push towards (mx, my), given the bot's facing.
uint8_t keys_towards(const Bot& b, float mx, float my) {
    float l = sqrtf(mx * mx + my * my);
    if (l < 1e-3f) return 0;
    mx /= l;
    my /= l;
    float fx = cosf(b.yaw), fy = sinf(b.yaw);
    float forward = mx * fx + my * fy;
    float right = mx * -fy + my * fx;
    uint8_t k = 0;
    if (forward > 0.38f) k |= INPUT_FORWARD;
    else if (forward < -0.38f) k |= INPUT_BACKWARD;
    if (right > 0.38f) k |= INPUT_RIGHT;
    else if (right < -0.38f) k |= INPUT_LEFT;
    return k;
}

void build_block(Bot& b, int x, int y, int z) {
    hold_tool(b, TOOL_BLOCK);
    if (!tool_ready(b) || server.now - b.last_build < 0.5f) return;
    b.last_build = server.now;
    if (server.clients[b.slot].blocks == 0) {
        b.no_build = true;  // out of blocks: plan without building
        b.path_len = 0;
        b.path_wanted = true;
        return;
    }
    b.buttons = FIRE_PRIMARY;
    send_as(b.slot, PacketBlockEdit{(uint8_t)b.slot, BLOCK_ACTION_BUILD, x, y, z});
    stats.edits++;
}

void dig_column(Bot& b, int x, int y, int z) {
    hold_tool(b, TOOL_SPADE);
    b.buttons = FIRE_SECONDARY;
    if (!tool_ready(b) || server.now - b.last_dig < 1.0f) return;
    b.last_dig = server.now;
    send_as(b.slot, PacketBlockEdit{(uint8_t)b.slot, BLOCK_ACTION_SPADE, x, y, z});
    stats.edits++;
}

bool body_blocked(int x, int y, int z) {
    for (int k = 1; k <= NAV_CLEARANCE; k++)
        if (world_is_solid(x, y, z - k)) return true;
    return false;
}

// Follows the path; returns the wished horizontal motion in (mx, my) and
// whether the bot may sprint.
void follow_path(Bot& b, float dt, float* mx, float* my, bool* sprint, bool* look_done) {
    *mx = *my = 0;
    *sprint = false;
    *look_done = false;
    int me = b.slot;
    Float3 eye = eye_of(me);
    int cx = (int)floorf(eye.x), cy = (int)floorf(eye.y);
    float feet = eye.z + EYE_ABOVE_FEET;
    // Steps already reached, also by cutting a corner.
    for (int ahead = 0; ahead < 4 && b.path_at + ahead < b.path_len; ahead++) {
        const NavStep& s = b.path[b.path_at + ahead];
        if (s.x == cx && s.y == cy && fabsf(feet - (float)s.z) < 1.6f) {
            b.path_at += ahead + 1;
                b.progress_best = 1e9f;
            b.progress_at = server.now;
            b.stuck_stage = 0;
            break;
        }
    }
    if (b.path_at >= b.path_len) {
        b.path_len = 0;
        return;
    }
    const NavStep& s = b.path[b.path_at];
    if (b.path_at != b.step_seen) {
        b.step_seen = b.path_at;
        b.step_since = server.now;
    } else if (server.now - b.step_since > 10.0f) {
        // Digging, building or walking that does not get this step done:
        // another way, without building when that was the trouble.
        if (s.move == NAV_BRIDGE || s.move == NAV_TOWER) b.no_build = true;
        b.path_len = 0;
        b.path_wanted = true;
        b.step_seen = -1;
        return;
    }
    // The map changed under the path: a walk onto ground that is gone or
    // into cells that are filled now.
    if (s.move == NAV_WALK && (!world_is_solid(s.x, s.y, s.z) || body_blocked(s.x, s.y, s.z))) {
        b.path_len = 0;
        b.path_wanted = true;
        return;
    }
    Float3 centre = {(float)s.x + 0.5f, (float)s.y + 0.5f, (float)s.z - 1.5f};
    float dx = centre.x - eye.x, dy = centre.y - eye.y;
    float d = sqrtf(dx * dx + dy * dy);

    if (s.move == NAV_DIG && body_blocked(s.x, s.y, s.z)) {
        Float3 cell = {(float)s.x + 0.5f, (float)s.y + 0.5f, (float)s.z - 1.5f};
        look_at(b, eye, cell, dt);
        *look_done = true;
        dig_column(b, s.x, s.y, s.z - 2);
        b.progress_at = server.now;
        return;
    }
    if (s.move == NAV_BRIDGE && !world_is_solid(s.x, s.y, s.z)) {
        if (d > 1.6f) {  // come to the edge first
            *mx = dx;
            *my = dy;
        } else {
            Float3 cell = {(float)s.x + 0.5f, (float)s.y + 0.5f, (float)s.z + 0.5f};
            look_at(b, eye, cell, dt);
            *look_done = true;
            if (player_occupies_cell(&players[me], s.x, s.y, s.z)) {
                // Leaning over the edge: back off to the own column first.
                *mx = ((float)cx + 0.5f - eye.x);
                *my = ((float)cy + 0.5f - eye.y);
            } else {
                build_block(b, s.x, s.y, s.z);
            }
            b.progress_at = server.now;
            return;
        }
    }
    if (s.move == NAV_TOWER) {
        int own = standing_depth(me);
        if (own > s.z + 1 && d < 1.6f) {
            // A pillar: jump, and put a block where the feet were.
            Float3 down = {eye.x + cosf(b.yaw) * 0.2f, eye.y + sinf(b.yaw) * 0.2f, eye.z + 3.0f};
            look_at(b, eye, down, dt);
            *look_done = true;
            hold_tool(b, TOOL_BLOCK);
            const Player& p = players[me];
            if (!p.airborne && tool_ready(b)) b.jump = true;
            if (p.airborne && feet < (float)own - 1.1f && !world_is_solid(cx, cy, own - 1) &&
                !player_occupies_cell(&p, cx, cy, own - 1))
                build_block(b, cx, cy, own - 1);
            b.progress_at = server.now;
            // Keep over the column's centre.
            *mx = ((float)cx + 0.5f - eye.x) * 0.5f;
            *my = ((float)cy + 0.5f - eye.y) * 0.5f;
            return;
        }
    }
    *mx = dx;
    *my = dy;
    int prev_z = b.path_at > 0 ? b.path[b.path_at - 1].z : (int)floorf(feet + 0.5f);
    *sprint = s.z >= prev_z && b.path_at + 1 < b.path_len && b.path[b.path_at + 1].z >= s.z &&
              b.path[b.path_at + 1].move == NAV_WALK;
    if (s.z < prev_z && !players[me].airborne && d < 1.2f && s.move != NAV_TOWER) b.jump = frand() < 0.05f;

    // Progress: the distance to the next step must shrink.
    if (d < b.progress_best - 0.3f) {
        b.progress_best = d;
        b.progress_at = server.now;
        b.stuck_stage = 0;
    } else if (server.now - b.progress_at > 1.5f + (float)b.stuck_stage * 1.5f) {
        b.stuck_stage++;
        b.progress_at = server.now;
        if (b.stuck_stage == 1) {
            b.jump = true;
        } else if (b.stuck_stage == 2) {
            // Dig what is in the way at body height.
            int fx = (int)floorf(eye.x + dx / (d + 1e-3f)), fy = (int)floorf(eye.y + dy / (d + 1e-3f));
            int own = standing_depth(me);
            if (own >= 0 && body_blocked(fx, fy, own)) {
                b.path[b.path_at] = {(int16_t)fx, (int16_t)fy, (int8_t)own, NAV_DIG};
            }
        } else {
            // Replan; after that, a short detour somewhere else.
            b.path_len = 0;
            b.path_wanted = true;
            if (b.stuck_stage >= 4) {
                b.detour_until = server.now + 4.0f;
                b.stuck_stage = 0;
            }
        }
    }
}

// ---------------------------------------------------------------- fighting

// The body of a player as a shot meets it, in map coordinates around its
// head point: the head, the torso with the arms, the legs (standing), the
// parts the server's damage table knows.
struct BodyBox {
    float half_width;
    float top, bottom;  // depth below the head point
    uint8_t part;
};
const BodyBox BODY[3] = {
    {0.30f, -0.45f, 0.30f, HIT_HEAD},
    {0.45f, 0.30f, 1.30f, HIT_TORSO},
    {0.40f, 1.30f, 2.25f, HIT_LEGS},
};

// Where the ray from `o` along the unit direction `d` enters the box, or a
// negative number when it misses it.
float ray_box(Float3 o, Float3 d, const float lo[3], const float hi[3]) {
    float t0 = 0, t1 = 1e9f;
    const float oo[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
    for (int a = 0; a < 3; a++) {
        if (fabsf(dd[a]) < 1e-8f) {
            if (oo[a] < lo[a] || oo[a] > hi[a]) return -1;
            continue;
        }
        float ta = (lo[a] - oo[a]) / dd[a], tb = (hi[a] - oo[a]) / dd[a];
        if (ta > tb) std::swap(ta, tb);
        if (ta > t0) t0 = ta;
        if (tb < t1) t1 = tb;
        if (t0 > t1) return -1;
    }
    return t0;
}

// The nearest body part of another player that the ray meets within
// `range` with nothing solid in between: the player, or -1.
int shot_hits(int me, Float3 eye, Float3 dir, float range, uint8_t* part) {
    int best = -1;
    float best_t = range;
    for (int i = 0; i < server.options.max_players; i++) {
        if (i == me || !alive_in_team(i)) continue;
        Float3 h = eye_of(i);
        if (dist2(h, eye) > (range + 3) * (range + 3)) continue;
        for (const BodyBox& box : BODY) {
            float lo[3] = {h.x - box.half_width, h.y - box.half_width, h.z + box.top};
            float hi[3] = {h.x + box.half_width, h.y + box.half_width, h.z + box.bottom};
            float t = ray_box(eye, dir, lo, hi);
            if (t < 0 || t >= best_t) continue;
            best_t = t;
            best = i;
            *part = box.part;
        }
    }
    if (best < 0) return -1;
    Float3 at = {eye.x + dir.x * best_t, eye.y + dir.y * best_t, eye.z + dir.z * best_t};
    if (!world_line_clear({eye.x, eye.y, eye.z}, {at.x, at.y, at.z})) return -1;
    return best;
}

// The weapon's spread as the client adds it: on each axis the difference of
// two draws, scaled by the spread, halved while aiming and scaled by the
// weapon's crouch factor while crouching.
Float3 spread(const Player& p, Float3 d) {
    const WeaponRules& w = weapon_rules(p.weapon);
    float amount = w.spread;
    if (p.fire_buttons & FIRE_SECONDARY) amount *= 0.5f;
    if (p.input_keys & INPUT_CROUCH) amount *= w.crouch_spread;
    float* c[3] = {&d.x, &d.y, &d.z};
    for (float* v : c) {
        int r1 = (int)(rnd() & 32767), r2 = (int)(rnd() & 32767);
        *v += (float)(r1 - r2) / 16383.0f * amount;
    }
    float l = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / l, d.y / l, d.z / l};
}

void fire_gun(Bot& b) {
    int me = b.slot;
    ServerClient& c = server.clients[me];
    const Player& p = players[me];
    const WeaponRules& w = weapon_rules(p.weapon);
    b.buttons = FIRE_PRIMARY;
    b.last_shot = server.now;
    c.ammo--;
    stats.shots++;
    Float3 eye = eye_of(me);
    Float3 aim = facing(b);
    for (int pellet = 0; pellet < w.pellets; pellet++) {
        uint8_t part = HIT_TORSO;
        int hit = shot_hits(me, eye, spread(p, aim), RAY_RANGE, &part);
        if (hit < 0) continue;
        send_as(me, PacketHitReport{(uint8_t)hit, part});
        stats.hits++;
    }
}

void start_reload(Bot& b) {
    ServerClient& c = server.clients[b.slot];
    int weapon = players[b.slot].weapon;
    if (c.reserve == 0 || c.ammo >= weapon_magazine_size(weapon) || server.now < b.reload_done) return;
    int missing = weapon_magazine_size(weapon) - c.ammo;
    const WeaponRules& w = weapon_rules(weapon);
    b.reload_done = server.now + (w.reload_per_shell ? w.reload_time * (float)missing : w.reload_time);
    send_as(b.slot, PacketReload{(uint8_t)b.slot, c.ammo, c.reserve});
}

// A throw of speed 1 (the player's own) towards a point: the lower of the two
// arcs that reach it, or false when it is out of reach.
bool grenade_throw(Float3 from, Float3 to, Float3* velocity, float* flight) {
    const float u = 32.0f, g = 32.0f;  // blocks per second, and per second squared
    float dx = to.x - from.x, dy = to.y - from.y;
    float r = sqrtf(dx * dx + dy * dy);
    float h = from.z - to.z;  // height of the target above the hand
    if (r < 2.0f) return false;
    float disc = u * u * u * u - g * (g * r * r + 2.0f * h * u * u);
    if (disc < 0) return false;
    float t = atanf((u * u - sqrtf(disc)) / (g * r));
    float ch = cosf(t);
    *velocity = {cosf(t) * dx / r, cosf(t) * dy / r, -sinf(t)};
    *flight = r / (u * ch);
    return true;
}

void fight(Bot& b, float dt, bool* looked, float* mx, float* my) {
    int me = b.slot;
    ServerClient& c = server.clients[me];
    const Skill& k = skill();
    Float3 eye = eye_of(me);
    bool visible = b.target >= 0 && server.now - b.visible_at < 0.25f;

    // A grenade in hand: throw it once it is ready.
    if (b.tool == TOOL_GRENADE) {
        *looked = true;
        Float3 v;
        float flight;
        bool reach = grenade_throw(eye, b.grenade_target, &v, &flight);
        if (reach) look_at(b, eye, {eye.x + v.x, eye.y + v.y, eye.z + v.z}, dt);
        if (tool_ready(b) && reach && c.grenades > 0) {
            const Vec3f& pv = players[me].velocity;
            Float3 own = internal_dir_to_wire({pv.x, pv.y, pv.z});
            float fuse = flight + 0.4f;
            PacketGrenade g{};
            g.player_id = (uint8_t)me;
            g.fuse_time = fuse > 3.0f ? 3.0f : fuse;
            g.pos = eye;
            g.velocity = {v.x + own.x, v.y + own.y, v.z + own.z};
            send_as(me, g);
            stats.grenades++;
            b.last_grenade_at = server.now;
            hold_tool(b, TOOL_GUN);
        } else if (!reach || server.now - b.tool_since > 2.0f || c.grenades == 0) {
            hold_tool(b, TOOL_GUN);
        }
        return;
    }
    if (b.target < 0) return;

    Float3 target_eye = eye_of(b.target);
    float distance = sqrtf(dist2(eye, target_eye));
    // Lost from sight: a grenade over the cover now and then.
    if (!visible) {
        if (server.now - b.visible_at < 3.0f && c.grenades > 0 && server.now - b.last_grenade_at > 8.0f &&
            distance > 8.0f && distance < 30.0f && frand() < 0.02f) {
            b.grenade_target = {b.last_seen.x, b.last_seen.y, b.last_seen.z + 2.0f};
            hold_tool(b, TOOL_GRENADE);
        }
        if (server.now - b.visible_at > 4.0f) b.target = -1;
        if (b.tool == TOOL_GUN) b.buttons = 0;
        return;
    }

    // Where the bot believes the target is: seen a reaction time ago, with
    // part of its motion allowed for.
    const Vec3f& tv = players[b.target].velocity;
    Float3 vel = internal_dir_to_wire({tv.x * 32.0f, tv.y * 32.0f, tv.z * 32.0f});
    float lag = k.reaction * 0.5f * (1.0f - k.lead);
    bool head = server.options.bot_skill >= 4 && (b.target + me) % 2 == 0;
    Float3 aim = {target_eye.x - vel.x * lag, target_eye.y - vel.y * lag,
                  target_eye.z + (head ? 0.1f : 1.3f) - vel.z * lag};
    float tracked = server.now - b.seen_at;
    float shrink = expf(-tracked / k.settle);
    float ey = b.error_yaw * shrink + frand_signed() * k.error_floor;
    float ep = b.error_pitch * shrink + frand_signed() * k.error_floor * 0.6f;
    float dx = aim.x - eye.x, dy = aim.y - eye.y, dz = aim.z - eye.z;
    float want_yaw = atan2f(dy, dx) + ey;
    float want_pitch = atan2f(dz, sqrtf(dx * dx + dy * dy)) + ep;
    Float3 want = {eye.x + cosf(want_pitch) * cosf(want_yaw), eye.y + cosf(want_pitch) * sinf(want_yaw),
                   eye.z + sinf(want_pitch)};
    look_at(b, eye, want, dt);
    *looked = true;

    // Several enemies close together, or one that a long exchange of fire
    // has not brought down: a grenade.
    if (c.grenades > 0 && server.now - b.last_grenade_at > 8.0f && distance > 10.0f && distance < 28.0f &&
        (server.ticks + me) % 30 == 0) {
        int near = 0;
        for (int i = 0; i < server.options.max_players; i++)
            if (alive_in_team(i) && players[i].team != players[me].team && dist2(eye_of(i), target_eye) < 16.0f)
                near++;
        if (near >= 2 || (tracked > 3.0f && frand() < 0.3f)) {
            b.grenade_target = {target_eye.x, target_eye.y, target_eye.z + 2.0f};
            hold_tool(b, TOOL_GRENADE);
            return;
        }
    }

    bool close = distance < MELEE_DISTANCE;
    if (close) {
        hold_tool(b, TOOL_SPADE);
        *mx = target_eye.x - eye.x;
        *my = target_eye.y - eye.y;
        b.buttons = FIRE_PRIMARY;
        if (tool_ready(b) && server.now - b.last_melee > 0.25f) {
            b.last_melee = server.now;
            uint8_t part;
            int hit = shot_hits(me, eye, facing(b), 4.0f, &part);
            if (hit >= 0) {
                send_as(me, PacketHitReport{(uint8_t)hit, HIT_MELEE});
                stats.hits++;
            }
        }
        return;
    }
    hold_tool(b, TOOL_GUN);
    int weapon = players[me].weapon;
    const WeaponRules& w = weapon_rules(weapon);
    float range = weapon == WEAPON_SHOTGUN ? 35.0f : weapon == WEAPON_SMG ? 80.0f : 128.0f;
    if (c.ammo == 0) {
        b.buttons = 0;
        start_reload(b);
        return;
    }
    // Fires when the view is on the aim point (errors included).
    Float3 f = facing(b);
    float dot = (f.x * (want.x - eye.x) + f.y * (want.y - eye.y) + f.z * (want.z - eye.z));
    bool on = dot > cosf(0.03f);
    if (server.now - b.seen_at >= k.reaction && on && distance < range && tool_ready(b) &&
        server.now >= b.reload_done && server.now - b.last_shot >= w.fire_interval) {
        fire_gun(b);
    } else if (!on || server.now - b.last_shot > w.fire_interval * 1.5f) {
        b.buttons = 0;
    }
    // Strafe now and then, and always up close; attackers keep on their way
    // but for the closest fights.
    bool strafe = b.role == ROLE_ATTACK ? distance < 8.0f : distance < 12.0f || (server.ticks / 40 + me) % 3 == 0;
    if (strafe) {
        float side = ((server.ticks / 50 + me) % 2) ? 1.0f : -1.0f;
        float l = sqrtf(dx * dx + dy * dy) + 1e-3f;
        float m = sqrtf(*mx * *mx + *my * *my) + 1e-3f;
        *mx = -dy / l * side * 0.7f + *mx / m * 0.3f;
        *my = dx / l * side * 0.7f + *my / m * 0.3f;
    }
}

// ---------------------------------------------------------------- one bot

void send_changes(Bot& b) {
    int me = b.slot;
    if (b.tool != b.sent_tool) {
        send_as(me, PacketHeldTool{(uint8_t)me, b.tool});
        b.sent_tool = b.tool;
        b.tool_since = server.now;
    }
    if (fabsf(wrap_angle(b.yaw - b.sent_yaw)) > 0.002f || fabsf(b.pitch - b.sent_pitch) > 0.002f) {
        Float3 f = facing(b);
        send_as(me, PacketOrientation{f});
        b.sent_yaw = b.yaw;
        b.sent_pitch = b.pitch;
    }
    uint8_t keys = b.keys | (b.jump ? INPUT_JUMP : 0);
    if (keys != b.sent_keys) {
        send_as(me, PacketInputKeys{(uint8_t)me, keys});
        b.sent_keys = keys;
    }
    b.jump = false;
    if (b.buttons != b.sent_buttons) {
        send_as(me, PacketFireButtons{(uint8_t)me, b.buttons});
        b.sent_buttons = b.buttons;
    }
}

void on_spawn(Bot& b) {
    int me = b.slot;
    b.path_len = b.path_at = 0;
    b.path_wanted = true;
    b.target = -1;
    b.no_build = false;
    b.said_intel = false;
    // Each team's lanes on its own side of the middle line, so that the
    // attackers of the two teams do not run into each other every time.
    static const float LANES[2][2] = {{140.0f, 190.0f}, {322.0f, 372.0f}};
    b.lane = LANES[players[me].team & 1][rnd() % 2];
    b.lane_done = false;
    b.staged_at = -1;
    b.pushing = false;
    b.stuck_stage = 0;
    b.spawned_at = server.now;
    b.goal_chosen_at = -1e9f;
    b.goal = eye_of(me);
    b.path_goal = {-100, -100, 0};
    b.reload_done = 0;
    b.prev_health = server.clients[me].health;
    const Vec3f& o = players[me].orientation;
    Float3 w = internal_dir_to_wire({o.x, o.y, o.z});
    b.yaw = b.sent_yaw = atan2f(w.y, w.x);
    b.pitch = b.sent_pitch = 0;
    b.tool = b.sent_tool = players[me].held_tool;
    b.keys = b.sent_keys = 0;
    b.buttons = b.sent_buttons = 0;
    b.last_pos = eye_of(me);
}

void think(Bot& b, float dt) {
    int me = b.slot;
    Player& p = players[me];
    ServerClient& c = server.clients[me];
    if (!p.alive || (p.team != 0 && p.team != 1)) {
        if (b.was_alive && (p.team == 0 || p.team == 1)) stats.deaths[p.team]++;
        b.was_alive = false;
        return;
    }
    if (!b.was_alive) {
        b.was_alive = true;
        on_spawn(b);
        if (server.now - c.connected_at < 1.0f && frand() < 0.3f) say(b, CHAT_TYPE_ALL, "hi all, glhf", 60.0f);
    }
    Float3 eye = eye_of(me);
    if (server.ticks % 600 == (uint64_t)me)
        log_debug("%s role %d at %.0f %.0f %.0f goal %.0f %.0f path %d/%d stuck %d target %d tool %d keys %x hp %d",
                 p.name, b.role, eye.x, eye.y, eye.z, b.goal.x, b.goal.y, b.path_at, b.path_len, b.stuck_stage,
                 b.target, b.tool, b.keys, c.health);
    float moved = hdist(eye, b.last_pos);
    if (moved < 3.0f) stats.walked += moved;
    b.last_pos = eye;

    // Hurt by someone unseen: look around for a moment.
    if (c.health < b.prev_health) b.alert_until = server.now + 1.5f;
    b.prev_health = c.health;

    if ((server.ticks + (uint64_t)me) % 4 == 0) perceive(b);
    if ((server.ticks + (uint64_t)me) % 30 == 0 || b.path_len == 0) {
        if (server.options.mode == GAMEMODE_TC) choose_goal_tc(b);
        else choose_goal_ctf(b);
    }
    if (b.goal_moving && b.path_len > 0 && server.now - b.path_asked_at > 2.0f &&
        hdist(b.goal, b.path_goal) > 3.0f)
        b.path_wanted = true;
    if (server.now < b.detour_until && b.path_len == 0) {
        set_goal(b, around(eye, 12.0f), 1.5f, false);
        b.detour_until = 0;
    }
    bool arrived = hdist(eye, b.goal) <= b.goal_radius && b.path_len == 0;
    if (b.path_wanted && !arrived) ask_path(b);

    float mx = 0, my = 0;
    bool sprint = false, looked = false;
    if (!arrived && b.path_len > 0) follow_path(b, dt, &mx, &my, &sprint, &looked);
    else if (!arrived && server.now < b.wander_until) {
        mx = b.wander_x;
        my = b.wander_y;
        if (!p.airborne && (server.ticks + (uint64_t)me) % 40 == 0) b.jump = true;
    }
    bool tool_work = looked;
    bool fighting = false;
    // An attacker a few steps from the enemy intel goes for it, come what may.
    int carrier = -1;
    bool grab = server.options.mode == GAMEMODE_CTF && b.role == ROLE_ATTACK &&
                hdist(eye, modes_intel(1 - p.team, &carrier)) < 12.0f && carrier < 0;
    if (!tool_work && !grab) {
        float fx = mx, fy = my;
        fight(b, dt, &looked, &fx, &fy);
        fighting = looked;
        mx = fx;
        my = fy;
    }
    if (!looked) {
        if (mx * mx + my * my > 0.01f) {
            look_at(b, eye, {eye.x + mx, eye.y + my, eye.z + 0.1f * sqrtf(mx * mx + my * my)}, dt);
        }
        hold_tool(b, TOOL_GUN);
        b.buttons = 0;
        // Reload when safe.
        ServerClient& cc = server.clients[me];
        if (b.target < 0 && cc.ammo < weapon_magazine_size(p.weapon) / 2) start_reload(b);
    }
    b.keys = keys_towards(b, mx, my);
    if (sprint && !fighting && !tool_work && (b.keys & INPUT_FORWARD)) b.keys |= INPUT_SPRINT;
    send_changes(b);
}

}  // namespace

// ---------------------------------------------------------------- public

void bots_init() {
    for (int i = 0; i < SERVER_MAX_PLAYERS; i++)
        if (server.clients[i].bot) server_detach_client(i);
    for (Bot& b : bots) b = Bot{};
    bot_search = -1;
    queue_len = 0;
    stats = BotStats{};
    last_team_chat = -1e9f;
    bot_rand_state = server.options.seed * 2654435761u + 1;
    world_column_changed = nullptr;
    if (server.options.bots <= 0) return;
    navgraph_build();
    world_column_changed = navgraph_column_changed;
    log_info("%d bots of skill %d", server.options.bots, server.options.bot_skill);
}

void bots_tick(float now) {
    if (server.options.bots <= 0) return;
    // A bot the server disconnected (kick_client frees a slot without a peer
    // at once) is no bot any more.
    for (int i = 0; i < SERVER_MAX_PLAYERS; i++)
        if (bots[i].active && !server.clients[i].bot) forget_bot(i);
    if (server.ticks % 30 == 1) keep_quota();
    if (server.ticks % 3600 == 0 && bots_count() > 0)
        log_info("bots: %d playing, deaths %d:%d, shots %d, hits %d, grenades %d, block edits %d, searches %d "
                 "(%d cells), walked %.0f blocks",
                 bots_count(), stats.deaths[0], stats.deaths[1], stats.shots, stats.hits, stats.grenades,
                 stats.edits, stats.searches, stats.expansions, stats.walked);
    run_searches();
    (void)now;
    for (int i = 0; i < server.options.max_players; i++)
        if (bots[i].active && server.clients[i].state == CLIENT_JOINED) think(bots[i], 1.0f / 60.0f);
}

bool bots_make_room() {
    int slot = bot_to_remove();
    if (slot < 0) return false;
    remove_bot(slot);
    return true;
}

bool bots_sees(int slot, int other) {
    return sees(slot, other, false);
}

bool bots_is_bot(int slot) {
    return slot >= 0 && slot < SERVER_MAX_PLAYERS && playing_bot(slot);
}

int bots_count() {
    int n = 0;
    for (int i = 0; i < server.options.max_players; i++) n += playing_bot(i) ? 1 : 0;
    return n;
}

BotStats bots_stats() {
    BotStats s = stats;
    s.bots = bots_count();
    return s;
}

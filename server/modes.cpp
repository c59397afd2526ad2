// The two game modes. Capture the intel: each team's intel lies on its side;
// an enemy who touches it carries it, drops it where he dies or leaves, and
// scores by bringing it to his own base; a round ends at the capture limit.
// Territory control: a row of territories across the map, captured by
// standing near them unopposed; a round ends when one team holds them all.
#include <cmath>

#include "base/log.h"
#include "game/player.h"
#include "server/internal.h"
#include "server/world.h"

constexpr uint8_t TEAM_NEUTRAL = 2;
constexpr float PICKUP_RANGE = 2.5f;
constexpr float CAPTURE_RANGE = 3.0f;
constexpr float BASE_RANGE = 6.0f;
constexpr float TERRITORY_RANGE = 8.0f;
constexpr int TERRITORIES = 7;

// The index t is the team that owns the intel, so carrier[t] is a slot of the other team. While
// the intel is carried, intel[t] keeps the place where it was picked up.
struct CtfRuntime {
    Float3 home[2];  // where each team's intel starts
    Float3 intel[2];
    int carrier[2];  // -1 when lying on the ground
    Float3 base[2];
    uint8_t score[2];
};

// progress belongs to the team in `capturing`, not to the owner. rate is signed: positive while
// the capture advances, negative while it is undone, 0 when it stands still.
struct TcRuntime {
    int count;
    Float3 pos[TerritoryState::max_territories];
    uint8_t owner[TerritoryState::max_territories];
    uint8_t initial[TerritoryState::max_territories];
    float progress[TerritoryState::max_territories];  // of `capturing`, 0..1
    uint8_t capturing[TerritoryState::max_territories];
    int8_t rate[TerritoryState::max_territories];
};

static CtfRuntime ctf;
static TcRuntime tc;

// The ground surface near (x, y), preferring dry land within 24 columns.
static Float3 ground_near(int x, int y) {
    for (int r = 0; r <= 24; r += 2)
        for (int dy = -r; dy <= r; dy += 2)
            for (int dx = -r; dx <= r; dx += 2) {
                // Only the edge of the square is looked at, since its inside belonged to smaller
                // rings. With r = 4, the offset (2, 0) is skipped because r = 2 has tried it, so
                // the first hit comes from the nearest ring.
                if (std::abs(dx) != r && std::abs(dy) != r) continue;
                int depth = world_ground_depth(x + dx, y + dy);
                if (depth < 62) return {(float)(x + dx) + 0.5f, (float)(y + dy) + 0.5f, (float)depth};
            }
    // No dry column was found in any ring, so the requested column is used as it is.
    return {(float)x + 0.5f, (float)y + 0.5f, (float)world_ground_depth(x, y)};
}

Float3 modes_spawn_centre(int team) {
    // Halfway between the x asked for the team's base and its intel: 96 lies between 64 and 128,
    // 416 between 448 and 384. The depth is left at 0 and is no ground height.
    return {team == 0 ? 96.0f : 416.0f, 256.0f, 0.0f};
}

Float3 modes_base(int team) {
    // The mask keeps the index within the two entries for whatever team number comes in; 2 reads
    // entry 0.
    return ctf.base[team & 1];
}

Float3 modes_intel(int team, int* carrier) {
    *carrier = ctf.carrier[team & 1];
    return ctf.intel[team & 1];
}

int modes_territory_count() {
    return tc.count;
}

Float3 modes_territory(int index, int* owner) {
    *owner = tc.owner[index];
    return tc.pos[index];
}

// Places objects by reading the ground, so the map must be loaded first. The state of both modes
// is reset whichever one is played, and nothing is sent to clients.
void modes_init() {
    ctf = CtfRuntime{};
    for (int t = 0; t < 2; t++) {
        ctf.base[t] = ground_near(t == 0 ? 64 : 448, 256);
        ctf.home[t] = ground_near(t == 0 ? 128 : 384, 256);
        ctf.intel[t] = ctf.home[t];
        ctf.carrier[t] = -1;
    }
    tc = TcRuntime{};
    tc.count = TERRITORIES;
    for (int i = 0; i < TERRITORIES; i++) {
        // x runs from 64 to 448 in steps of 64, while y alternates between 304 for even and 208
        // for odd indexes.
        tc.pos[i] = ground_near(64 + i * 64, i % 2 ? 208 : 304);
        // With seven territories, 0 and 1 start with team 0, 5 and 6 with team 1, and 2 to 4 are
        // neutral.
        tc.initial[i] = i < 2 ? 0 : i >= TERRITORIES - 2 ? 1 : TEAM_NEUTRAL;
        tc.owner[i] = tc.initial[i];
    }
}

void modes_fill_state(PacketStateData* state) {
    if (server.options.mode == GAMEMODE_CTF) {
        CtfState& s = state->ctf;
        s.score[0] = ctf.score[0];
        s.score[1] = ctf.score[1];
        s.capture_limit = (uint8_t)server.options.capture_limit;
        s.intel_flags = 0;
        for (int t = 0; t < 2; t++) {
            if (ctf.carrier[t] >= 0) {
                // The carrier field is filled in only when the team's bit is set, so a reader has
                // to test the bit first.
                s.intel_flags |= (uint8_t)(1 << t);
                s.intel[t].carrier = (uint8_t)ctf.carrier[t];
            }
            s.intel[t].pos = ctf.intel[t];
            s.base[t] = ctf.base[t];
        }
    } else {
        TerritoryState& s = state->tc;
        s.count = (uint8_t)tc.count;
        for (int i = 0; i < tc.count; i++) s.territory[i] = {tc.pos[i], tc.owner[i]};
    }
}

// Whether a standing player (head at `head`) is at an object lying on the
// ground at `at`, within `range` horizontally.
static bool near_ground_object(Float3 head, Float3 at, float range) {
    // Depth grows downwards, so dz is positive when the object lies below the head. A head at
    // depth 57 over ground at 60 gives 3, which passes; a player 5 or more above the object does
    // not reach it.
    float dx = head.x - at.x, dy = head.y - at.y, dz = at.z - head.z;
    return dx * dx + dy * dy <= range * range && dz > -2.0f && dz < 5.0f;
}

// Besides filtering, this guarantees a team of 0 or 1, which tc_tick relies on when it uses the
// team as an array index.
static bool alive_in_team(int slot) {
    return server.clients[slot].state == CLIENT_JOINED && players[slot].alive &&
           (players[slot].team == 0 || players[slot].team == 1);
}

bool modes_at_base(int slot) {
    int team = players[slot].team;
    if (team != 0 && team != 1) return false;
    Float3 head = game_player_wire_pos(slot);
    if (server.options.mode == GAMEMODE_CTF) return near_ground_object(head, ctf.base[team], BASE_RANGE);
    // Without an intel base, each territory the team owns serves as one, even while it is under
    // attack.
    for (int i = 0; i < tc.count; i++)
        if (tc.owner[i] == team && near_ground_object(head, tc.pos[i], TERRITORY_RANGE)) return true;
    return false;
}

// ---------------------------------------------------------------- capture the intel

static void intel_home(int t) {
    ctf.carrier[t] = -1;
    ctf.intel[t] = ctf.home[t];
    PacketObjectPosition o{(uint8_t)t, (uint8_t)t, ctf.home[t]};
    broadcast_packet(o);
}

// For each intel, t is the team that owns it and `enemy` the team that may carry it and score with
// it. Scoring does not depend on where the carrier's own intel is.
static void ctf_tick() {
    for (int t = 0; t < 2; t++) {
        int enemy = 1 - t;
        if (ctf.carrier[t] < 0) {
            for (int i = 0; i < server.options.max_players; i++) {
                if (!alive_in_team(i) || players[i].team != enemy) continue;
                if (!near_ground_object(game_player_wire_pos(i), ctf.intel[t], PICKUP_RANGE)) continue;
                ctf.carrier[t] = i;
                PacketIntelTaken taken{(uint8_t)i};
                broadcast_packet(taken);
                broadcast_server_message(CHAT_TYPE_BIG_RED, "The enemy has your intel!", t);
                log_info("%s took the %s intel", players[i].name, SERVER_TEAM_NAME[t]);
                // One carrier is enough: with several players in range, the lowest slot gets it.
                break;
            }
            continue;
        }
        int c = ctf.carrier[t];
        // Whether the carrier is still alive is not tested here, so modes_player_dropped has to be
        // called when he dies or leaves.
        if (!near_ground_object(game_player_wire_pos(c), ctf.base[enemy], CAPTURE_RANGE)) continue;
        ctf.score[enemy]++;
        bool win = ctf.score[enemy] >= server.options.capture_limit;
        players[c].kills += 10;
        PacketIntelCaptured captured{(uint8_t)c, (uint8_t)(win ? 1 : 0)};
        broadcast_packet(captured);
        log_info("%s captured the %s intel (%u:%u)", players[c].name, SERVER_TEAM_NAME[t], ctf.score[0],
                 ctf.score[1]);
        // Must follow the capture handling above, as it clears the carrier; otherwise the same
        // capture would score again on the next tick.
        intel_home(t);
        if (win) {
            log_info("the %s team wins the round", SERVER_TEAM_NAME[enemy]);
            ctf.score[0] = ctf.score[1] = 0;
            // The winners' own intel may be in enemy hands at this moment; it goes home so that
            // nobody carries it into the next round.
            if (ctf.carrier[enemy] >= 0) intel_home(enemy);
            server_round_ended();
        }
    }
}

// May be called for a slot that carries nothing. The slot's position and name are read here, so
// call it before they are cleared.
void modes_player_dropped(int slot) {
    if (server.options.mode != GAMEMODE_CTF) return;
    for (int t = 0; t < 2; t++) {
        if (ctf.carrier[t] != slot) continue;
        Float3 head = game_player_wire_pos(slot);
        // floorf rounds towards minus infinity, so -0.5 becomes -1 and is caught as outside; a
        // plain cast would make it column 0.
        int x = (int)floorf(head.x), y = (int)floorf(head.y);
        // There is no ground to drop on outside the map, so the intel returns home instead.
        if (x < 0 || x >= 512 || y < 0 || y >= 512) {
            intel_home(t);
            continue;
        }
        ctf.carrier[t] = -1;
        ctf.intel[t] = {(float)x + 0.5f, (float)y + 0.5f, (float)world_ground_depth(x, y)};
        PacketIntelDropped dropped{(uint8_t)slot, ctf.intel[t]};
        broadcast_packet(dropped);
        log_info("%s dropped the %s intel", players[slot].name, SERVER_TEAM_NAME[t]);
    }
}

// ---------------------------------------------------------------- territory control

static void send_progress(int k, bool to_everyone_near) {
    PacketCaptureProgress p{(uint8_t)k, tc.capturing[k], tc.rate[k], tc.progress[k]};
    uint8_t buffer[16];
    size_t n = encode_packet(p, buffer, sizeof buffer);
    for (int i = 0; i < server.options.max_players; i++) {
        if (!alive_in_team(i)) continue;
        if (to_everyone_near && !near_ground_object(game_player_wire_pos(i), tc.pos[k], TERRITORY_RANGE)) continue;
        send_raw(i, buffer, n);
    }
}

// `capturing` keeps its old value; with progress at 0, tc_tick overwrites it when the next attack
// starts.
static void tc_reset() {
    for (int i = 0; i < tc.count; i++) {
        tc.owner[i] = tc.initial[i];
        tc.progress[i] = 0;
        tc.rate[i] = 0;
        PacketObjectPosition o{(uint8_t)i, tc.owner[i], tc.pos[i]};
        broadcast_packet(o);
    }
}

static void tc_tick(float dt) {
    for (int k = 0; k < tc.count; k++) {
        int present[2] = {0, 0};
        for (int i = 0; i < server.options.max_players; i++)
            if (alive_in_team(i) && near_ground_object(game_player_wire_pos(i), tc.pos[k], TERRITORY_RANGE))
                present[players[i].team]++;

        int rate = 0;
        if (present[0] > 0 && present[1] > 0) {
            // Players of both teams in range freeze the capture where it stands.
            rate = 0;  // contested
        } else if (present[0] > 0 || present[1] > 0) {
            int team = present[0] > 0 ? 0 : 1;
            int n = present[team];
            if (tc.owner[k] == team) {
                rate = tc.progress[k] > 0 ? -n : 0;  // pushing the attackers back
            } else if (tc.capturing[k] == team || tc.progress[k] <= 0) {
                // Warns when an attack starts or resumes, not on each tick of it: a previous rate
                // of 0 or below means it was stopped, contested or fading.
                if (tc.capturing[k] != team || tc.rate[k] <= 0)
                    broadcast_server_message(CHAT_TYPE_BIG_BEEP1, "A territory is under attack!", tc.owner[k]);
                tc.capturing[k] = (uint8_t)team;
                rate = n;
            } else {
                // Here the progress belongs to the other team, which happens on neutral ground. It
                // has to be worked down to 0 before this team's own capture can begin.
                rate = -n;
            }
        } else if (tc.progress[k] > 0) {
            rate = -1;  // an abandoned capture fades
        }
        rate = rate < -8 ? -8 : rate > 8 ? 8 : rate;

        // One attacker adds 0.05 per second and needs 20 seconds; eight, the most that count, need
        // 2.5.
        tc.progress[k] += (float)rate * 0.05f * dt;
        // When progress reaches 0 the negative rate is still stored. The next tick computes a
        // different rate, and that change sends clients the final state.
        if (tc.progress[k] < 0) tc.progress[k] = 0;
        bool changed = rate != tc.rate[k];
        tc.rate[k] = (int8_t)rate;

        if (tc.progress[k] >= 1.0f) {
            uint8_t team = tc.capturing[k];
            tc.owner[k] = team;
            tc.progress[k] = 0;
            tc.rate[k] = 0;
            bool win = true;
            // Runs after the new owner is stored, so the territory just taken counts towards the
            // win.
            for (int i = 0; i < tc.count; i++)
                if (tc.owner[i] != team) win = false;
            PacketTerritoryCaptured captured{(uint8_t)k, (uint8_t)(win ? 1 : 0), team};
            broadcast_packet(captured);
            // Sent to all living players, not just those nearby, so that each sees the progress
            // back at 0.
            send_progress(k, false);
            log_info("the %s team captured territory %d", SERVER_TEAM_NAME[team], k);
            if (win) {
                log_info("the %s team wins the round", SERVER_TEAM_NAME[team]);
                tc_reset();
                server_round_ended();
            }
            continue;
        }
        // Goes out on a change of rate, and otherwise every 30 ticks while progress moves, which
        // is twice a second at 60 ticks per second.
        if (changed || (rate != 0 && server.ticks % 30 == 0)) send_progress(k, true);
    }
}

// The time passed in is ignored: territories advance by a fixed 1/60 second per call, so the
// capture times hold at 60 calls per second.
void modes_tick(float) {
    if (server.options.mode == GAMEMODE_CTF) ctf_tick();
    else tc_tick(1.0f / 60.0f);
}

/*
 * Draws the large map or the minimap from one set of marker routines. hud_draw_map fills a
 * Placement for the chosen layout and draws the map picture, then tracers, objects and players in
 * that order, so later markers cover earlier ones. Markers drawn by icon pass through place, which
 * turns world x and z into a screen point or rejects it. The GL colour is shared state: callers
 * set it before icon, and it is left white at the end.
 */
#include "ui/hud_map.h"

#include <cmath>
#include <cstdio>

#include "render/gl.h"

#include "base/config.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/tracer.h"
#include "net/maptransfer.h"
#include "render/font.h"
#include "render/texture.h"
#include "game/chat.h"
#include "ui/hud_text.h"

namespace {

// Only the pair of fields for the chosen layout is filled; the other pair stays 0. S is the screen
// size of one map unit in both.
struct Placement {
    bool large;
    float S;
    float left, top;      // large map: screen corner of world (0, 0)
    float origin_x, origin_z;  // minimap: world corner of its window
};

// Screen point of world (x, z); false when it lies outside the minimap window.
bool place(const Placement& m, float x, float z, float* sx, float* sy) {
    if (m.large) {
        *sx = m.left + x * m.S;
        *sy = m.top - z * m.S;
        return true;
    }
    // World z grows down the screen while screen y grows up, hence the subtraction. The camera
    // sits at mx = mz = 64, which gives xres - 79 * S and 521 * S. The negated test also rejects
    // NaN.
    float mx = x - m.origin_x, mz = z - m.origin_z;
    if (!(mx > 0.0f && mx < 128.0f && mz > 0.0f && mz < 128.0f)) return false;
    *sx = (float)settings.xres - 143.0f * m.S + mx * m.S;
    *sy = (585.0f - mz) * m.S;
    return true;
}

void icon(const Placement& m, const Texture* t, float x, float z, float angle, float size) {
    float sx, sy;
    // A texture that has no GL name yet draws nothing; sx and sy are set only when place succeeds.
    if (!t->texture_id || !place(m, x, z, &sx, &sy)) return;
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, t->texture_id);
    draw_rotated_quad(sx, sy, size * m.S, size * m.S, angle);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// Screen angle of a heading (x, z), for a picture that points up.
float heading(float x, float z) {
    // Heading (0, -1), towards the top of the map, gives about 0; (0, 1) gives about minus pi, a
    // half turn.
    return -std::atan2(z, x) - 1.57075f;
}

void objects(const Placement& m) {
    if (game_mode == GAMEMODE_CTF) {
        for (int t = 0; t < 2; t++) {
            hud_colour(hud_team_colour(t), 0.94f);
            icon(m, &texture_medical, ctf_state.base[t].x, ctf_state.base[t].y, 0, 12);
            float x = ctf_state.intel[t].pos.x, z = ctf_state.intel[t].pos.y;
            // While the team's bit is set the intel is being carried, so the carrier's position
            // replaces the stored one. The y of these stored positions is world z.
            if (ctf_state.intel_flags >> t & 1) {
                const Player* c = &players[ctf_state.intel[t].carrier];
                x = c->pos.x;
                z = c->pos.z;
            }
            icon(m, &texture_intel, x, z, 0, 12);
        }
    } else if (game_mode == GAMEMODE_TC) {
        for (int i = 0; i < territory_state.count && i < TerritoryState::max_territories; i++) {
            const Territory& t = territory_state.territory[i];
            hud_colour(hud_team_colour(t.team), 0.94f);
            icon(m, &texture_command, t.pos.x, t.pos.y, 0, 12);
        }
    }
}

void people(const Placement& m) {
    const Player* me = &players[local_player_id];
    bool all = camera.mode == CAMERA_SPECTATOR;
    for (int i = 0; i < PLAYERS_MAX; i++) {
        const Player* p = &players[i];
        // The local player is left out here because the camera arrow below stands for them.
        if (i == local_player_id || !p->connected || !p->alive) continue;
        if (p->team != 0 && p->team != 1) continue;
        // A spectator camera shows both teams; any other mode shows the local player's team only.
        if (!all && p->team != me->team) continue;
        hud_colour(hud_team_colour(p->team));
        icon(m, &texture_player, p->pos.x, p->pos.z, heading(p->orientation.x, p->orientation.z), 12);
    }
    glColor3ub(0, 255, 255);
    icon(m, &texture_player, camera.pos.x, camera.pos.z,
         heading(std::sin(camera.yaw), std::cos(camera.yaw)), 12);
}

void tracers_on(const Placement& m) {
    // The last two values change meaning with the first: a screen corner for the large map, a
    // world corner for the minimap.
    MapView view{m.large ? 1 : 0, m.S, m.large ? m.left : m.origin_x, m.large ? m.top : m.origin_z};
    glColor3f(1, 1, 1);
    locked_list_iterate<Tracer>(&tracers, [&](Tracer* t) {
        draw_map_tracer(t, &view);
        return false;
    });
}

}  // namespace

void hud_draw_map(bool large, float S, float) {
    float xres = (float)settings.xres;
    Placement m{large, S, 0, 0, 0, 0};
    const Player* me = &players[local_player_id];
    if (large) {
        m.left = (xres - 512.0f * S) / 2.0f;
        m.top = 556.5f * S;
        glColor3f(1, 1, 1);
        draw_texture(&texture_minimap, m.left, m.top, 512.0f * S, 512.0f * S);
        char label[2] = {0, 0};
        hud_colour(CHAT_WHITE);
        for (int i = 0; i < 8; i++) {
            label[0] = (char)('A' + i);
            hud_text_centred(label, m.left + 64.0f * S * (float)i + 32.0f * S, m.top + 12.0f * S, 11.0f * S);
            label[0] = (char)('1' + i);
            hud_text_right(label, m.left - 4.0f * S, m.top - 64.0f * S * (float)i - 26.0f * S, 11.0f * S);
        }
    } else {
        // The window reaches 64 units to each side of the camera, so near the map's edge the
        // origin can be negative.
        m.origin_x = camera.pos.x - 64.0f;
        m.origin_z = camera.pos.z - 64.0f;
        glColor3f(0, 0, 0);
        // One unit larger than the map on each side, which leaves a thin black frame.
        draw_rect(xres - 144.0f * S, 586.0f * S, 130.0f * S, 130.0f * S);
        glColor3f(1, 1, 1);
        draw_texture(&texture_minimap, xres - 143.0f * S, 585.0f * S, 128.0f * S, 128.0f * S,
                     m.origin_x / 512.0f, m.origin_z / 512.0f, 0.25f, 0.25f);
        // The 512 units are cut into 8 sectors of 64: x = 130 gives 2 and 'C', z = 70 gives 1 and
        // '2'. Positions off the map are clamped to the outer sectors.
        int sx = (int)std::floor(camera.pos.x / 64.0f), sz = (int)std::floor(camera.pos.z / 64.0f);
        char sector[3] = {(char)('A' + (sx < 0 ? 0 : sx > 7 ? 7 : sx)),
                          (char)('1' + (sz < 0 ? 0 : sz > 7 ? 7 : sz)), 0};
        hud_colour(hud_team_colour(me->team));
        hud_text_centred(sector, xres - 79.0f * S, 456.0f * S, 18.0f * S);
    }
    tracers_on(m);
    objects(m);
    people(m);
    glColor3f(1, 1, 1);
}

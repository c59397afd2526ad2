/*
 * Draws players with their held items, the objects of the running game mode and the 3D models
 * shown over the HUD. player_draw serves every view of a player: it takes a pose, sets the light,
 * then draws either the corpse or the body followed by arms and item, placing each part through
 * model_matrix. players_draw batches the other players and then stores the crosshair hit that
 * player_under_crosshair reports, while the local player goes through player_draw_first_person.
 * Drawing also writes state: gun_pos and gun_dir of a living player, and the override colour of
 * the shared block model.
 */
#include "render/player_draw.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/clock.h"
#include "base/config.h"
#include "game/camera.h"
#include "game/hitbox.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/maptransfer.h"
#include "render/font.h"
#include "render/gl.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/renderer.h"
#include "render/weapon_art.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float DEG = PI / 180.0f;
// The block model is a 0.6-block cube: seen from the eye it would fill a
// quarter of the screen, so the hand holds it at half that size, about as
// wide as the grenade.
constexpr float FIRST_PERSON_BLOCK_SCALE = 0.5f;

// Result of the hit test at the end of the last players_draw. -1 means no player was hit, and
// crosshair_part then still holds the part of an older hit, so it must not be read.
int crosshair_player = -1;
int crosshair_part = 0;

// Teams index two-entry tables, so any other value becomes 255, for which kv6_render draws the
// team-colour voxels black.
int team_index(int team) {
    return team == 0 || team == 1 ? team : 255;
}

float frac(float v) {
    return v - std::floor(v);
}

// Draws `m` at the current model matrix pushed through `place` (kv6_render
// hands the matrix to GL itself, or places the model on the CPU).
template <typename F>
void draw_part(Kv6Model* m, int team, F place) {
    // The push and pop keep one part's placement from leaking into the next. `place` must leave
    // the matrix stack as deep as it found it.
    matrix_push(model_matrix);
    place();
    kv6_render(m, team);
    matrix_pop(model_matrix);
}

// The held item's offset in first person: recoil, the spade's dig, the
// grenade's pull for the local player in the first-person camera, and the
// walking bob for every first-person view.
Vec3f sway_offset(const Player* p, float now) {
    Vec3f s = {0.0f, 0.0f, 0.0f};
    // During the first half second after item_use_time, draw_arms_and_item is still tilting the
    // item into place, so the action offsets wait until that is over. The walking bob below does
    // not wait.
    if (player_is_local_first_person(p) && now - p->item_use_time >= 0.5f) {
        if (p->held_tool == TOOL_GUN) {
            float interval = weapon_rules(p->weapon).fire_interval;
            // The kick is largest at the shot and fades linearly: with an interval of 0.5 s, 0.1 s
            // after the shot 0.8 of held_recoil is left. With no rounds left in local_player_ammo
            // there is no kick.
            float elapsed = now - weapon_last_shot_time;
            if (elapsed < interval && local_player_ammo > 0)
                s.z = -weapon_art(p->weapon).held_recoil * (interval - elapsed) / interval;
        } else if (p->held_tool == TOOL_SPADE && p->spade_mode == 2) {
            // The dig moves the spade along z from 0 to 0.8 between 0.4 and 0.7 s, then back to 0
            // at 1.0 s. At e = 0.55 the offset is 0.4.
            float e = now - p->spade_time;
            if (e > 0.4f && e <= 0.7f) s.z = 0.8f * (e - 0.4f) / 0.3f;
            else if (e > 0.7f && e <= 1.0f) s.z = 0.8f * (0.3f - (e - 0.7f)) / 0.3f;
        } else if (p->held_tool == TOOL_GRENADE && (p->fire_buttons & FIRE_PRIMARY)) {
            // The offset grows with the time the button is held, and nothing here limits it.
            s.y = 1.3f * (now - p->primary_time);
            s.x = -s.y;
        }
    }
    // A triangle wave with a period of one second: f = 0 gives -1, 0.25 gives 0, 0.5 gives 1, and
    // it falls back to -1. It is scaled by horizontal speed, so a player standing still has no
    // bob.
    float f = frac(now);
    float tri = f < 0.5f ? 4.0f * f - 1.0f : 3.0f - 4.0f * f;
    s.z += 0.1f * tri * 4.0f * std::sqrt(p->velocity.x * p->velocity.x + p->velocity.z * p->velocity.z);
    return s;
}

void draw_name_label(const Player* p, const PlayerPose& pose) {
    // Names show only to a spectator whose camera is not locked to a followed player.
    if (camera.mode != CAMERA_SPECTATOR || camera.follow_locked) return;
    if (p->team != 0 && p->team != 1) return;
    // The label is drawn at once, outside the model stream, so the models queued so far must be
    // drawn first to keep the order.
    kv6_batch_pause();
    matrix_push(model_matrix);
    matrix_translate(p->pos.x, p->render_pos.y + (pose.crouching ? 1.05f : 1.1f) + 1.25f, p->pos.z);
    // Undoes the camera's yaw and pitch so that the text faces the viewer. The angles go to
    // degrees and back to radians through DEG, which leaves yaw plus half a turn.
    matrix_rotate((camera.yaw / 3.1415f * 180.0f + 180.0f) * DEG, 0.0f, 1.0f, 0.0f);
    matrix_rotate((-camera.pitch / 3.1415f * 180.0f + 90.0f) * DEG, 1.0f, 0.0f, 0.0f);
    matrix_scale_uniform(0.010869565f);
    matrix_apply_modelview();
    const uint8_t* c = teams[p->team].colour;
    glColor3ub(c[0], c[1], c[2]);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    // Without the depth test the name stays readable through terrain and other models. It is
    // switched on again below, because the models that follow need it.
    glDisable(GL_DEPTH_TEST);
    int saved_type = font_type;
    font_type = 0;
    // One byte longer than the field, so that a name filling the whole array still ends in a zero.
    char name[sizeof p->name + 1];
    std::memcpy(name, p->name, sizeof p->name);
    name[sizeof p->name] = 0;
    float width = font_text_width(name, 64.0f);
    // The top edge above the label point by the baseline's depth puts the
    // baseline on the point.
    font_render(name, -width / 2.0f, FONT_BASELINE * 64.0f, 64.0f);
    font_type = saved_type;
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glColor3f(1.0f, 1.0f, 1.0f);
    matrix_pop(model_matrix);
}

void draw_dead(const Player* p, const PlayerPose& pose, float now) {
    int team = team_index(p->team);
    draw_part(&model_playerdead, team, [&] {
        // The last call made here acts on the model first: it is tilted and turned about its own
        // pivot, and only then moved to the player's position.
        matrix_translate(p->pos.x, p->pos.y + 0.25f, p->pos.z);
        matrix_orient_towards(pose.horizontal.x, 0.0f, pose.horizontal.z);
        matrix_rotate(PI / 2.0f, 0.0f, 1.0f, 0.0f);
        if (p->velocity.y < 0.05f && p->pos.y < 1.5f) {
            // Floating in the water.
            matrix_translate(0.0f, (std::sin(1.5f * now) - 1.0f) * 0.15f, 0.0f);
            // The bob above runs between -0.3 and 0, so the body never rises over its resting
            // height. The tilt swings 5 degrees either way on the same sine and stays in step with
            // it.
            matrix_rotate(5.0f * std::sin(1.5f * now) * DEG, 1.0f, 0.0f, 0.0f);
        }
    });
}

// The intel a player carries in capture the flag: -1, or the team whose intel.
int carried_intel(int slot) {
    // Slots from PLAYERS_MAX up belong to no real player and so carry nothing. The carrier field
    // is compared only when the team's flag bit says that its intel has been taken.
    if (game_mode != GAMEMODE_CTF || slot >= PLAYERS_MAX) return -1;
    for (int t = 0; t < 2; t++)
        if ((ctf_state.intel_flags & (1 << t)) && ctf_state.intel[t].carrier == slot) return t;
    return -1;
}

void draw_body(const Player* p, int slot, const PlayerPose& pose, float h) {
    int team = team_index(p->team);
    Vec3f r = p->render_pos;
    const Vec3f& d = pose.dir;
    const Vec3f& hz = pose.horizontal;
    // Shared origin of head, torso, intel and legs. Each part starts from it with its own push, so
    // a change to h moves the whole body together.
    auto at_chest = [&] { matrix_translate(r.x, r.y + h, r.z); };

    Kv6Model* head = &model_playerhead;
    float t = pose.head_scale;
    draw_part(head, team, [&] {
        at_chest();
        // Lifts a resized head so that its bottom stays on the neck. With scale 0.1, zpivot 5 and
        // t = 2 the bottom would drop from -0.5 to -1.0, and the shift of 0.5 brings it back. It
        // must come before the scaling, or it would be multiplied by t as well.
        matrix_translate(0.0f, (head->scale * t - head->scale) * head->zpivot, 0.0f);
        matrix_scale_uniform(t);
        matrix_orient_towards(d.x, d.y, d.z);
        matrix_rotate(PI / 2.0f, 0.0f, 1.0f, 0.0f);
    });

    Kv6Model* torso = pose.crouching ? &model_playertorsoc : &model_playertorso;
    auto torso_place = [&] {
        at_chest();
        // The torso follows only the horizontal direction and stays upright while the head looks
        // up or down. The legs reuse this placement and turn with it.
        matrix_orient_towards(hz.x, 0.0f, hz.z);
        matrix_rotate(PI / 2.0f, 0.0f, 1.0f, 0.0f);
    };
    draw_part(torso, team, torso_place);

    int intel = carried_intel(slot);
    if (intel >= 0) {
        Kv6Model* m = &model_intel;
        float s = torso->scale;
        float k = pose.crouching ? 0.125f : 0.25f;
        // The colour is that of the team the intel belongs to, not the carrier's.
        draw_part(m, intel, [&] {
            at_chest();
            // A vector at right angles to the facing: (1, 0, 0) gives (0, 0, 1). It stands in for
            // the quarter turn that the other parts make after being oriented.
            matrix_orient_towards(-hz.z, 0.0f, hz.x);
            matrix_translate((torso->xsiz - m->xsiz) * 0.5f * s,
                             -(k * m->zsiz + torso->zpivot - torso->zsiz * 0.5f) * s,
                             (torso->ypivot + m->ypivot) * s);
            // kv6_render applies the intel's own scale, so this quotient makes its voxels as large
            // as the torso's. A torso scale of 0.1 and an intel scale of 0.2 give 0.5.
            matrix_scale_uniform(s / m->scale);
            if (pose.crouching) matrix_rotate(-PI / 4.0f, 1.0f, 0.0f, 0.0f);
        });
    }

    Kv6Model* leg = pose.crouching ? &model_playerlegc : &model_playerleg;
    for (int side = 0; side < 2; side++) {
        // The sign puts the legs on opposite sides and also swings them in opposite phase.
        float mirror = side == 0 ? 1.0f : -1.0f;
        draw_part(leg, team, [&] {
            torso_place();
            // Half the width difference at 0.1 units per voxel, which sets the leg's outer side
            // level with the torso's. For widths of 8 and 3 voxels the leg moves 0.25 sideways.
            matrix_translate(mirror * 0.05f * static_cast<float>(torso->xsiz - leg->xsiz),
                             -0.1f * static_cast<float>(torso->zsiz) * (pose.crouching ? 0.6f : 1.0f),
                             pose.crouching ? -0.075f * static_cast<float>(torso->zsiz) : 0.0f);
            // Walking ahead swings the leg about x and sidestepping swings it about z. Each is at
            // most 45 degrees for factors within -1 to 1, and moving diagonally mixes both.
            matrix_rotate(pose.walk * 45.0f * mirror * pose.forward * DEG, 1.0f, 0.0f, 0.0f);
            matrix_rotate(pose.walk * 45.0f * mirror * pose.lateral * DEG, 0.0f, 0.0f, 1.0f);
        });
    }
}

Kv6Model* tool_model(const Player* p) {
    switch (p->held_tool) {
    case TOOL_SPADE: return &model_spade;
    case TOOL_BLOCK: return &model_block;
    case TOOL_GRENADE: return &model_grenade;
    // Any held_tool that is not one of the three above also gives the gun, so the result is never
    // null.
    default: return kv6_gun_model(p->weapon);
    }
}

void draw_arms_and_item(Player* p, const PlayerPose& pose, float h, float now) {
    bool first_person = player_seen_in_first_person(p);
    int team = team_index(p->team);
    const Vec3f& d = pose.dir;
    // Unlike the body parts, arms and item share one matrix that builds up step by step. Inserting
    // or reordering a step moves everything after it, including the gun position taken at the end.
    matrix_push(model_matrix);
    matrix_translate(p->render_pos.x, p->render_pos.y + h, p->render_pos.z);
    if (first_person) {
        matrix_orient_towards(d.x, d.y, d.z);
        matrix_rotate(PI / 2.0f, 0.0f, 1.0f, 0.0f);
        // Applied after the orientation, so the offset turns with the view and the item keeps its
        // place on the screen. The other branch shifts before orienting, which keeps the shift
        // vertical in the world.
        matrix_translate(0.0f, -0.2f, -0.2f);
        Vec3f s = sway_offset(p, now);
        matrix_translate(s.x, s.y, s.z);
    } else {
        matrix_translate(0.0f, (pose.crouching ? 0.1f : 0.0f) - 0.2f, 0.0f);
        matrix_orient_towards(d.x, d.y, d.z);
        matrix_rotate(PI / 2.0f, 0.0f, 1.0f, 0.0f);
    }
    if (pose.sprinting && !pose.crouching) matrix_rotate(PI / 4.0f, 1.0f, 0.0f, 0.0f);
    // Swings the item up from 45 degrees to level over half a second: 0.1 s after item_use_time
    // the tilt is 36 degrees.
    if (first_person && now - p->item_use_time < 0.5f)
        matrix_rotate((45.0f - (now - p->item_use_time) * 90.0f) * DEG, 1.0f, 0.0f, 0.0f);
    float ax = 0.0f, ay = 0.0f;
    // In the local first-person view the angles stay 0 here. The spade gets its swing further
    // down, about a different point.
    if (!player_is_local_first_person(p)) player_tool_angles(p, false, now, &ax, &ay);
    matrix_rotate(ax * DEG, 1.0f, 0.0f, 0.0f);
    matrix_rotate(ay * DEG, 0.0f, 1.0f, 0.0f);
    if (!first_person) kv6_render(&model_playerarms, team);
    matrix_translate(-0.34f, 0.0f, 1.0f);

    if (first_person && p->held_tool == TOOL_SPADE && now - p->item_use_time >= 0.5f) {
        player_tool_angles(p, player_is_local_first_person(p), now, &ax, &ay);
        // Moving down, rotating and moving back up turns the spade about a point this far below
        // its origin instead of about the origin itself.
        float pivot = 0.05f * model_spade.zpivot;
        matrix_translate(0.0f, -pivot, 0.0f);
        matrix_rotate(ax * DEG, 1.0f, 0.0f, 0.0f);
        matrix_rotate(ay * DEG, 0.0f, 1.0f, 0.0f);
        matrix_translate(0.0f, pivot, 0.0f);
    }

    // A gun aimed in first person is not drawn, but its position and direction are still worked
    // out below.
    bool aiming = p->held_tool == TOOL_GUN && first_person && (p->fire_buttons & FIRE_SECONDARY);
    if (!aiming) {
        Kv6Model* m = tool_model(p);
        if (m == &model_block) {
            // All players share this one model, so the colour must be set right before each draw.
            // Otherwise the block would show the colour of whoever was drawn last.
            m->red = p->block_color[0] / 255.0f;
            m->green = p->block_color[1] / 255.0f;
            m->blue = p->block_color[2] / 255.0f;
        }
        // A push of its own keeps the block's half size out of the gun points computed next.
        matrix_push(model_matrix);
        if (first_person && m == &model_block) matrix_scale_uniform(FIRST_PERSON_BLOCK_SCALE);
        kv6_render(m, team);
        matrix_pop(model_matrix);
    }

    float pp[4], qq[4];
    // Two points one unit apart along the item's x axis go through the current matrix. Their
    // difference P - Q points along the item's negative x. A player who is culled, dead or hidden
    // does not get here and keeps the values of an earlier draw.
    matrix_transform_point(0.1f, 0.0f, -0.3f, 1.0f, pp);
    matrix_transform_point(1.1f, 0.0f, -0.3f, 1.0f, qq);
    if (pp[3] != 0.0f && qq[3] != 0.0f) {
        Vec3f P = {pp[0] / pp[3], pp[1] / pp[3], pp[2] / pp[3]};
        Vec3f Q = {qq[0] / qq[3], qq[1] / qq[3], qq[2] / qq[3]};
        p->gun_pos = P;
        p->gun_dir = {P.x - Q.x, P.y - Q.y, P.z - Q.z};
    }
    matrix_pop(model_matrix);
}

// A model whose centre (not its pivot) sits at the current origin.
void centre_on(const Kv6Model* m, float scale) {
    // The pivot is drawn at the origin, so moving by pivot minus half the size brings the middle
    // there. The halves are whole numbers: a size of 9 counts as 4, so with the pivot at 3 and a
    // scale of 0.05 the shift is -0.05.
    matrix_translate(scale * (m->xpivot - static_cast<float>(m->xsiz / 2)),
                     scale * (m->zpivot - static_cast<float>(m->zsiz / 2)),
                     scale * (m->ypivot - static_cast<float>(m->ysiz / 2)));
}

void draw_tool_bar(float now) {
    Player* p = &players[local_player_id];
    if (camera.mode != CAMERA_FIRST_PERSON || !p->item_switching) return;
    // Done before the time check below, so aiming stays off for as long as item_switching is set,
    // not just while the carousel shows.
    p->fire_buttons &= static_cast<uint8_t>(~FIRE_SECONDARY);
    // Busy with a reload, the gun stays in the hands: the carousel shows only
    // in the half second after a tool switch.
    if (now - p->item_switch_time >= 0.5f) return;
    int team = team_index(p->team);
    // The slot number doubles as the TOOL_* value. A tool that has run out leaves a gap, and the
    // others keep their places.
    for (int slot = 0; slot < 4; slot++) {
        Kv6Model* m = nullptr;
        switch (slot) {
        case TOOL_SPADE: m = &model_spade; break;
        case TOOL_BLOCK: m = local_player_blocks > 0 ? &model_block : nullptr; break;
        case TOOL_GUN:
            m = local_player_ammo + local_player_ammo_reserve > 0 ? kv6_gun_model(p->weapon) : nullptr;
            break;
        default: m = local_player_grenades > 0 ? &model_grenade : nullptr; break;
        }
        if (!m) continue;
        bool held = p->held_tool == slot;
        if (m == &model_block) {
            m->red = p->block_color[0] / 255.0f;
            m->green = p->block_color[1] / 255.0f;
            m->blue = p->block_color[2] / 255.0f;
        }
        // Starts afresh for each slot and so destroys the current model matrix. hud_overlay_3d
        // saves it around this call.
        matrix_identity(model_matrix);
        matrix_translate(-2.25f, held ? -2.0f : -1.5f, -6.0f);
        // The four slots land at x = -2.25, -0.75, 0.75 and 2.25, evenly spread about the middle.
        matrix_translate(1.5f * static_cast<float>(slot), 0.0f, 0.0f);
        matrix_rotate(57.4f * now * DEG, 0.0f, 1.0f, 0.0f);
        centre_on(m, 0.05f);
        if (held) matrix_scale(1.5f, 1.5f, 1.5f);
        matrix_apply_modelview();
        kv6_render(m, team);
    }
}

void draw_team_figures() {
    for (int team = 0; team < 2; team++) {
        Player fig;
        // A throwaway player: zeroed fields mean no movement and no buttons pressed. What
        // player_draw writes into it, such as gun_pos, is dropped with it.
        std::memset(&fig, 0, sizeof fig);
        fig.alive = 1;
        // Makes the time since the last dig hugely negative, so that no digging motion is taken to
        // be running.
        fig.spade_time = FLT_MAX;
        fig.orientation = fig.orientation_smooth = {1.0f, 0.0f, 0.0f};
        fig.team = static_cast<int8_t>(team);
        matrix_identity(model_matrix);
        matrix_translate(team == 0 ? -1.4f : 1.4f, -2.0f, -3.0f);
        // The angles are -67.5 and -112.5 degrees, 22.5 to either side of -90, so the two figures
        // mirror each other.
        matrix_rotate(team == 0 ? -1.1780972f : -1.9634954f, 0.0f, 1.0f, 0.0f);
        player_draw(&fig, PLAYER_DRAW_FIGURE);
    }
}

void draw_gun_figures(float now) {
    for (int w = 0; w < 3; w++) {
        Kv6Model* m = kv6_gun_model(w);
        matrix_identity(model_matrix);
        matrix_translate(-1.5f + 1.5f * static_cast<float>(w), -1.25f, -3.25f);
        matrix_rotate(90.0f * now * DEG, 0.0f, 1.0f, 0.0f);
        // Centres the gun with exact halves of its size, so it spins about its middle and not
        // about its pivot. One turn takes four seconds.
        matrix_translate(m->scale * (m->xpivot - m->xsiz * 0.5f), m->scale * (m->zpivot - m->zsiz * 0.5f),
                         m->scale * (m->ypivot - m->ysiz * 0.5f));
        matrix_apply_modelview();
        kv6_render(m, 255);
    }
}

void draw_mode_icon(float now) {
    const Player* local = &players[local_player_id];
    Kv6Model* m = nullptr;
    int team = 0;
    if (game_mode == GAMEMODE_TC) {
        for (int i = 0; i < territory_state.count && i < TerritoryState::max_territories; i++) {
            const Territory& t = territory_state.territory[i];
            // Game positions have z pointing down, so height is 63 - z and the game's y becomes
            // the drawing z. The limit of 400 is a squared distance of 20 blocks, and the first
            // territory within it wins.
            float dx = t.pos.x - local->pos.x, dy = (63.0f - t.pos.z) - local->pos.y, dz = t.pos.y - local->pos.z;
            if (dx * dx + dy * dy + dz * dz <= 400.0f) {
                m = &model_base;
                team = t.team < 2 ? t.team : 2;
                break;
            }
        }
    } else if (game_mode == GAMEMODE_CTF) {
        int carried = carried_intel(local_player_id);
        // The icon appears only while the local player carries the other team's intel.
        if ((local->team == 0 && carried == 1) || (local->team == 1 && carried == 0)) {
            m = &model_intel;
            team = carried;
        }
    }
    if (!m) return;
    matrix_identity(model_matrix);
    matrix_translate(0.0f, -(m->zsiz * 0.5f + m->zpivot) * m->scale, -10.0f);
    matrix_rotate(90.0f * now * DEG, 0.0f, 1.0f, 0.0f);
    matrix_apply_modelview();
    // Moving the viewport puts the icon near the left edge without the skew of drawing it off
    // centre. At 1000 pixels wide the view spans -400 to 600, so its middle is at 100, and at 70
    // percent of the height. The full viewport must be set again afterwards.
    glViewport(static_cast<int>(-0.4f * settings.xres), static_cast<int>(0.2f * settings.yres), settings.xres,
               settings.yres);
    kv6_render(m, team);
    glViewport(0, 0, settings.xres, settings.yres);
}

}  // namespace

// ================================================================ players

void player_draw(Player* p, int slot) {
    float now = window_time();
    PlayerPose pose;
    player_pose(p, now, &pose);
    bool local = slot == local_player_id;
    // Height of the chest above render_pos.y. The local player has a larger value because
    // player_draw_first_person puts the eye height in render_pos.y.
    float h = local ? (pose.crouching ? 1.05f : 1.1f) : (pose.crouching ? 0.79999995f : 0.85f);

    // Must come before any part is drawn, since it sets the light for all of them. The casts pick
    // the block the player stands in: 12.7 becomes 12.
    model_light_at(static_cast<int>(p->pos.x), static_cast<int>(p->pos.y), static_cast<int>(p->pos.z));
    // Comes before the test for being alive, so dead players keep their label.
    if (slot < PLAYERS_MAX) draw_name_label(p, pose);

    if (!p->alive) {
        if (local && camera.mode == CAMERA_DEATH) return;
        draw_dead(p, pose, now);
        return;
    }
    if (!player_seen_in_first_person(p)) draw_body(p, slot, pose, h);
    draw_arms_and_item(p, pose, h, now);
}

void players_draw() {
    // The margin of 2 keeps players standing just past the view limit from vanishing while part of
    // them could still show. Only horizontal distance counts.
    float rd = settings.render_distance + 2.0f;
    kv6_batch_begin();
    for (int i = 0; i < PLAYERS_MAX; i++) {
        Player* p = &players[i];
        if (!p->connected || i == local_player_id) continue;
        if (p->team != 0 && p->team != 1) continue;
        float dx = p->pos.x - camera.pos.x, dz = p->pos.z - camera.pos.z;
        if (dx * dx + dz * dz > rd * rd) continue;
        if (!frustum_box_visible(p->pos.x - 1.0f, p->pos.y - 1.0f, p->pos.z - 1.0f, p->pos.x + 1.0f,
                                 p->pos.y + 2.0f, p->pos.z + 1.0f))
            continue;
        player_draw(p, i);
    }
    kv6_batch_end();
    // Labels and models drawn one by one load matrices of their own into GL, so the caller's is
    // loaded again here.
    matrix_apply_modelview();

    HitResult hit;
    // Cleared on each call, so that a player who has left the crosshair is not reported again.
    crosshair_player = -1;
    if (hit_test(local_player_id, camera.pos, camera_direction(), settings.render_distance, &hit) == HIT_PLAYER) {
        crosshair_player = hit.player;
        crosshair_part = hit.part;
    }
}

void player_draw_first_person() {
    Player* p = &players[local_player_id];
    if (!p->connected || (p->team != 0 && p->team != 1)) return;
    // Hidden just after a tool switch, while the carousel shows; a reload
    // keeps the gun in sight.
    if (window_time() - p->item_switch_time < 0.3f) return;
    // The swap lasts for this one draw. Everything that changes here, the height, projection and
    // depth range, must be put back before returning, because the rest of the frame uses it.
    float saved = p->render_pos.y;
    p->render_pos.y = camera.eye_height;
    bool in_front = camera.mode == CAMERA_FIRST_PERSON;
    // Squeezes the hands and item into the nearest 5 percent of the depth range, so that walls
    // close to the camera do not cut into them. A camera outside the player draws the body at its
    // true depth.
    if (in_front) glDepthRange(0.0, 0.05);
    matrix_push(projection_matrix);
    float down[3] = {0.0f, -0.25f, 0.0f};
    // Lowers the picture through the projection, which leaves model_matrix alone, so the gun
    // position computed during the draw does not include this shift.
    mat4_translate(projection_matrix, down);
    matrix_apply_projection();
    player_draw(p, local_player_id);
    matrix_pop(projection_matrix);
    matrix_apply_projection();
    matrix_apply_modelview();
    glDepthRange(0.0, 1.0);
    p->render_pos.y = saved;
}

bool player_under_crosshair(int* player, int* part) {
    if (crosshair_player < 0) return false;
    *player = crosshair_player;
    *part = crosshair_part;
    // The answer is as old as the last players_draw. When there is no hit, the outputs are left
    // untouched.
    return true;
}

// ================================================================ objects

void game_objects_draw() {
    auto draw_at = [](Kv6Model* m, int team, float x, float y, float z) {
        matrix_push(model_matrix);
        matrix_translate(x, y, z);
        model_light_at(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
        matrix_apply_modelview();
        kv6_render(m, team);
        matrix_pop(model_matrix);
    };
    if (game_mode == GAMEMODE_CTF) {
        for (int t = 0; t < 2; t++) {
            // A set bit means that the intel is being carried, and draw_body then shows it on the
            // carrier's back.
            if (ctf_state.intel_flags & (1 << t)) continue;
            const Float3& p = ctf_state.intel[t].pos;
            // Turns the game's downward z into height, one block up: z = 60 is drawn at y = 4.
            draw_at(&model_intel, t, p.x, 63.0f - p.z + 1.0f, p.y);
        }
        for (int t = 0; t < 2; t++) {
            const Float3& b = ctf_state.base[t];
            // A base with neither coordinate above 0 counts as not placed. One at x = 0, y = 5 is
            // still drawn.
            if (b.x <= 0.0f && b.y <= 0.0f) continue;
            draw_at(&model_base, t, b.x, 63.0f - b.z + 1.0f, b.y);
        }
    } else if (game_mode == GAMEMODE_TC) {
        // The second bound keeps the index inside the array even when count is larger than it.
        for (int i = 0; i < territory_state.count && i < TerritoryState::max_territories; i++) {
            const Territory& t = territory_state.territory[i];
            draw_at(&model_base, t.team < 2 ? t.team : 2, t.pos.x, 63.0f - t.pos.z + 1.0f, t.pos.y);
        }
    }
    matrix_apply_modelview();
}

// ================================================================ overlay

void hud_overlay_3d(int selection_menu) {
    float now = window_time();
    glEnable(GL_DEPTH_TEST);
    // The near slice of the depth range puts these models in front of the scene, while the depth
    // test still sorts them among themselves.
    glDepthRange(0.0, 0.05);
    // A vertical view of 70 degrees. This projection and the identity view replace the scene's and
    // are not restored, so later 3D drawing has to set its own.
    mat4_perspective(1.2217305f, static_cast<float>(settings.xres) / static_cast<float>(settings.yres), 0.1f,
                     128.0f, projection_matrix);
    matrix_identity(view_matrix);
    matrix_apply_projection();
    if (!map_loading) {
        // The functions below reset model_matrix to identity, so the caller's matrix is saved
        // around them.
        matrix_push(model_matrix);
        // The overlay is lit evenly, whatever the last model's surroundings.
        model_light_at(-1, -1, -1);
        draw_tool_bar(now);
        if (selection_menu == 1) draw_team_figures();
        else if (selection_menu == 2) draw_gun_figures(now);
        draw_mode_icon(now);
        matrix_pop(model_matrix);
    }
    glDepthRange(0.0, 1.0);
}

/*
 * Tests a ray against the boxes that make up a player's body, posed as the player currently
 * stands, walks or swings a tool. player_hit_test takes the pose from player_pose, chains
 * box_transform calls into one matrix per box and hands each to box_ray_test, which carries the
 * ray into the box's own space; player_ray_test then picks the nearest hit. Matrices are
 * column-major with the translation in elements 12 to 14. Each transform call multiplies on the
 * right, so it acts in the axes left by the calls before it and their order matters.
 */
#include "game/hitbox.h"

#include <cmath>
#include <cstring>

#include "base/clock.h"
#include "game/camera.h"
#include "game/weapon.h"

const HitBox hitbox_head = {2.5f, 2.5f, 0.5f, 6, 6, 6};
const HitBox hitbox_torso = {3.5f, 1.5f, 9.5f, 8, 4, 9};
const HitBox hitbox_torso_crouch = {3.5f, 6.5f, 6.5f, 8, 8, 7};
const HitBox hitbox_leg = {1.0f, 1.5f, 12.0f, 3, 5, 12};
const HitBox hitbox_leg_crouch = {1.0f, 1.5f, 7.0f, 3, 7, 8};
const HitBox hitbox_arms_a = {5.5f, -0.5f, 5.5f, 2, 9, 6};
const HitBox hitbox_arms_b = {-3.5f, 4.25f, 1.5f, 3, 14, 2};

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float DEG = PI / 180.0f;

void mul(const float* a, const float* b, float* out) {
    // Built in a temporary because out may be one of the inputs, as in box_transform_rotate.
    float r[16];
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++)
            r[c * 4 + row] = a[row] * b[c * 4] + a[4 + row] * b[c * 4 + 1] + a[8 + row] * b[c * 4 + 2] +
                             a[12 + row] * b[c * 4 + 3];
    std::memcpy(out, r, sizeof r);
}

// Inverse of an affine transform (last row 0, 0, 0, 1); false when singular.
bool affine_inverse(const float* m, float* out) {
    float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], k = m[10];
    float A = e * k - f * h, B = -(d * k - f * g), C = d * h - e * g;
    float det = a * A + b * B + c * C;
    if (det == 0.0f || !std::isfinite(det)) return false;
    float inv = 1.0f / det;
    float r[9] = {A * inv, B * inv, C * inv,
                  -(b * k - c * h) * inv, (a * k - c * g) * inv, -(a * h - b * g) * inv,
                  (b * f - c * e) * inv, -(a * f - c * d) * inv, (a * e - b * d) * inv};
    // r holds the cofactors row by row; the inverse is their transpose.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) out[col * 4 + row] = r[col * 3 + row];
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
    // The inverse translation is the original one negated and passed through the inverted 3x3
    // part, which must be complete by now.
    for (int row = 0; row < 3; row++)
        out[12 + row] = -(out[row] * m[12] + out[4 + row] * m[13] + out[8 + row] * m[14]);
    return true;
}

// Slab test of origin + s * direction against [lo, hi]; s >= 0.
bool ray_box(const float o[3], const float d[3], const float lo[3], const float hi[3], float* distance) {
    // Starting at 0 rejects boxes behind the origin and gives distance 0 when the origin is
    // inside.
    float tmin = 0.0f, tmax = INFINITY;
    for (int i = 0; i < 3; i++) {
        // A ray parallel to this slab never crosses its planes, and dividing by 0 could give NaN;
        // it can only hit if the origin already lies between them.
        if (d[i] == 0.0f) {
            if (o[i] < lo[i] || o[i] > hi[i]) return false;
            continue;
        }
        // With o = 0, d = 2 and a slab from 1 to 3, the ray is inside from 0.5 to 1.5; the box is
        // hit where the three ranges overlap.
        float t1 = (lo[i] - o[i]) / d[i], t2 = (hi[i] - o[i]) / d[i];
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tmin) tmin = t1;
        if (t2 < tmax) tmax = t2;
        if (!(tmin <= tmax)) return false;
    }
    *distance = tmin;
    return true;
}

// The torso's transform: at the chest height, turned to the walking direction.
void torso_transform(const Player* p, const PlayerPose& pose, float height, BoxTransform* t) {
    box_transform_identity(t);
    box_transform_translate(t, p->render_pos.x, p->render_pos.y + height, p->render_pos.z);
    // The zero y keeps the torso upright however far the player looks up or down.
    box_transform_orient(t, pose.horizontal.x, 0.0f, pose.horizontal.z);
    box_transform_rotate(t, PI / 2.0f, 0.0f, 1.0f, 0.0f);
}

}  // namespace

// ================================================================ transforms

void box_transform_identity(BoxTransform* t) {
    std::memset(t->m, 0, sizeof t->m);
    t->m[0] = t->m[5] = t->m[10] = t->m[15] = 1.0f;
}

void box_transform_translate(BoxTransform* t, float x, float y, float z) {
    // The offset is taken along the current axes, so a translation after a rotation or scale is
    // itself rotated or scaled.
    for (int row = 0; row < 4; row++)
        t->m[12 + row] += t->m[row] * x + t->m[4 + row] * y + t->m[8 + row] * z;
}

void box_transform_rotate(BoxTransform* t, float angle, float x, float y, float z) {
    float len = std::sqrt(x * x + y * y + z * z);
    // A zero axis has no direction; the transform stays as it was.
    if (len == 0.0f) return;
    x /= len, y /= len, z /= len;
    float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    float r[16] = {x * x * k + c,     y * x * k + z * s, x * z * k - y * s, 0.0f,
                   x * y * k - z * s, y * y * k + c,     y * z * k + x * s, 0.0f,
                   x * z * k + y * s, y * z * k - x * s, z * z * k + c,     0.0f,
                   0.0f,              0.0f,              0.0f,              1.0f};
    mul(t->m, r, t->m);
}

void box_transform_scale(BoxTransform* t, float s) {
    // Covers the three axis columns but not the translation, so the box grows about its own origin
    // without moving.
    for (int i = 0; i < 12; i++) t->m[i] *= s;
}

void box_transform_orient(BoxTransform* t, float x, float y, float z) {
    float len = std::sqrt(x * x + y * y + z * z);
    if (len > 0.0f) x /= len, y /= len, z /= len;
    // Turns local +x to the heading in the x-z plane; the second rotation then tilts it up or down
    // by the elevation.
    box_transform_rotate(t, -std::atan2(z, x), 0.0f, 1.0f, 0.0f);
    if (y == 0.0f) return;
    // Rounding can leave y just beyond 1 or -1, where asin would return NaN.
    box_transform_rotate(t, std::asin(y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y)), 0.0f, 0.0f, 1.0f);
}

// ================================================================ ray tests

bool box_ray_test(const HitBox* box, const BoxTransform* t, Vec3f origin, Vec3f direction, float* distance) {
    float inv[16];
    // A transform scaled to zero cannot be inverted and counts as a miss.
    if (!affine_inverse(t->m, inv)) return false;
    float o[3], d[3];
    for (int row = 0; row < 3; row++) {
        o[row] = inv[row] * origin.x + inv[4 + row] * origin.y + inv[8 + row] * origin.z + inv[12 + row];
        // A direction has no position, so the translation is left out. It is not normalised again
        // either, which keeps the distance a multiple of the caller's direction: world units if
        // that has length 1.
        d[row] = inv[row] * direction.x + inv[4 + row] * direction.y + inv[8 + row] * direction.z;
    }
    // The p values place the origin within the box and the s values are its size: pz 9.5 with sz 9
    // spans y from -9.5 to -0.5 scaled units, a box hanging below its origin.
    const float k = HITBOX_SCALE;
    // The box's own z is drawn upwards: it spans the model's y.
    float lo[3] = {-k * box->px, -k * box->pz, -k * box->py};
    float hi[3] = {k * (box->sx - box->px), k * (box->sz - box->pz), k * (box->sy - box->py)};
    return ray_box(o, d, lo, hi, distance);
}

void player_hit_test(const Player* p, Vec3f o, Vec3f d, PlayerHits* out) {
    float now = window_time();
    PlayerPose pose;
    player_pose(p, now, &pose);
    float height = pose.crouching ? 0.79999995f : 0.85f;
    Vec3f r = p->render_pos;
    auto test = [&](const HitBox* box, const BoxTransform* t, int slot) {
        float distance;
        if (box_ray_test(box, t, o, d, &distance)) {
            out->hit[slot] = 1;
            out->distance[slot] = distance;
        }
    };

    BoxTransform t;
    box_transform_identity(&t);
    box_transform_translate(&t, r.x, r.y + height, r.z);
    // Lifts the head by half its growth: a head_scale of 2 gives 0.05, a scale of 1 nothing. It
    // precedes the scaling, so the offset itself is not scaled.
    box_transform_translate(&t, 0.0f, (0.1f * pose.head_scale - 0.1f) * 0.5f, 0.0f);
    box_transform_scale(&t, pose.head_scale);
    box_transform_orient(&t, pose.dir.x, pose.dir.y, pose.dir.z);
    // box_transform_orient aims local +x along the view; this quarter turn makes it local +z, the
    // axis that the offsets and swings below treat as forward.
    box_transform_rotate(&t, PI / 2.0f, 0.0f, 1.0f, 0.0f);
    test(&hitbox_head, &t, HIT_SLOT_HEAD);

    const HitBox* torso = pose.crouching ? &hitbox_torso_crouch : &hitbox_torso;
    const HitBox* leg = pose.crouching ? &hitbox_leg_crouch : &hitbox_leg;
    torso_transform(p, pose, height, &t);
    test(torso, &t, HIT_SLOT_TORSO);

    for (int side = 0; side < 2; side++) {
        // Copying the torso's matrix gives each leg its position and heading, and leaves t
        // unchanged for the other side.
        BoxTransform l = t;
        float mirror = side == 0 ? 1.0f : -1.0f;
        // Widths sx of 8 and 3 put the legs 0.05 * 5 = 0.25 to either side. Crouching lowers them
        // less and also shifts them backwards along local z.
        box_transform_translate(&l, mirror * 0.05f * static_cast<float>(torso->sx - leg->sx),
                                -0.1f * static_cast<float>(torso->sz) * (pose.crouching ? 0.6f : 1.0f),
                                pose.crouching ? -0.075f * static_cast<float>(torso->sz) : 0.0f);
        // Follows the translation, so the leg swings about its own origin. The mirror sign makes
        // the legs swing opposite ways: walk 1 and forward 1 give 45 and -45 degrees.
        box_transform_rotate(&l, pose.walk * 45.0f * mirror * pose.forward * DEG, 1.0f, 0.0f, 0.0f);
        box_transform_rotate(&l, pose.walk * 45.0f * mirror * pose.lateral * DEG, 0.0f, 0.0f, 1.0f);
        test(leg, &l, side == 0 ? HIT_SLOT_LEG1 : HIT_SLOT_LEG2);
    }

    // Starts afresh because t still holds the torso's heading, while the arms also follow the
    // view's pitch.
    box_transform_identity(&t);
    box_transform_translate(&t, r.x, r.y + height, r.z);
    box_transform_translate(&t, 0.0f, (pose.crouching ? 0.1f : 0.0f) - 0.2f, 0.0f);
    box_transform_orient(&t, pose.dir.x, pose.dir.y, pose.dir.z);
    box_transform_rotate(&t, PI / 2.0f, 0.0f, 1.0f, 0.0f);
    // A positive turn about x dips local +z, so sprinting lowers the arms by 45 degrees.
    if (pose.sprinting && !pose.crouching) box_transform_rotate(&t, PI / 4.0f, 1.0f, 0.0f, 0.0f);
    // The local first-person swing moves only the held tool, not the arms.
    float ax = 0.0f, ay = 0.0f;
    if (!player_is_local_first_person(p)) player_tool_angles(p, false, now, &ax, &ay);
    box_transform_rotate(&t, ax * DEG, 1.0f, 0.0f, 0.0f);
    box_transform_rotate(&t, ay * DEG, 0.0f, 1.0f, 0.0f);
    test(&hitbox_arms_a, &t, HIT_SLOT_ARMS);
    box_transform_rotate(&t, -PI / 4.0f, 0.0f, 1.0f, 0.0f);
    test(&hitbox_arms_b, &t, HIT_SLOT_ARMS);
}

bool player_ray_test(const Player* p, Vec3f o, Vec3f d, int* part, float* distance) {
    // Must start zeroed: player_hit_test writes only the slots that are hit.
    PlayerHits hits = {};
    player_hit_test(p, o, d, &hits);
    static const int parts[HIT_SLOTS] = {PART_HEAD, PART_TORSO, PART_LEGS, PART_LEGS, PART_ARMS};
    int best = -1;
    // The strict comparison keeps the earlier slot on equal distances, so the head wins a tie with
    // the torso.
    for (int i = 0; i < HIT_SLOTS; i++)
        if (hits.hit[i] && (best < 0 || hits.distance[i] < hits.distance[best])) best = i;
    // On a miss part and distance are left untouched.
    if (best < 0) return false;
    *part = parts[best];
    *distance = hits.distance[best];
    return true;
}

void hitbox_init() {
    // Callers that go through the hit_test_player pointer reach this test from here on.
    hit_test_player = player_ray_test;
}

// ================================================================ pose

void player_pose(const Player* p, float now, PlayerPose* out) {
    Vec3f o = p->orientation_smooth;
    float len = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
    // A zero orientation cannot be normalised and falls back to +x.
    out->dir = len > 0.0f ? Vec3f{o.x / len, o.y / len, o.z / len} : Vec3f{1.0f, 0.0f, 0.0f};
    float hl = std::sqrt(out->dir.x * out->dir.x + out->dir.z * out->dir.z);
    // Looking straight up or down: keep facing along +x.
    out->horizontal = hl > 0.0f ? Vec3f{out->dir.x / hl, 0.0f, out->dir.z / hl} : Vec3f{1.0f, 0.0f, 0.0f};
    float vx = p->velocity.x, vz = p->velocity.z;
    out->forward = 4.0f * (vx * out->horizontal.x + vz * out->horizontal.z);
    // The speed across the walking direction, (-hz, hx) . v.
    out->lateral = 4.0f * (vz * out->horizontal.x - vx * out->horizontal.z);
    out->sprinting = (p->input_keys & INPUT_SPRINT) != 0;
    out->crouching = (p->input_keys & INPUT_CROUCH) != 0;
    // Runs from -1 at the start of a step to 1 at its end, 0.5 s later or about 0.385 s when
    // sprinting; 0.25 s into a walking step it is 0. The leg phase flips the sign so that
    // alternate steps swing back.
    float walk = 2.0f * (now - p->last_leg_time) / (out->sprinting ? 0.3846154f : 0.5f) - 1.0f;
    out->walk = p->leg_phase ? walk : -walk;
    Vec3f t = p->orientation;
    // The length of the unsmoothed orientation doubles as the head's size; dir above has its
    // length divided out.
    out->head_scale = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
}

void player_tool_angles(const Player* p, bool first_person, float now, float* ax, float* ay) {
    *ax = *ay = 0.0f;
    if (p->held_tool != TOOL_SPADE) return;
    float b = now - p->spade_time;
    int mode = p->spade_mode;
    // Only a running swing bends anything: 0.2 s for mode 1, 1 s for mode 2. Otherwise both angles
    // stay 0.
    if (!((mode == 1 && b <= 0.2f) || (mode == 2 && b <= 1.0f))) return;
    auto frac = [](float v) { return v - std::floor(v); };
    if (!first_person) {
        float speed = (p->fire_buttons & FIRE_PRIMARY) ? 2.5f : ((p->fire_buttons & FIRE_SECONDARY) ? 0.5f : 0.0f);
        if (speed == 0.0f) return;
        // A triangle wave from 0 up to 60 degrees and back. On the primary button, 0.1 s gives x =
        // 0.25 and an angle of 30.
        float x = frac(b * speed);
        *ax = ((x < 0.5f ? 4.0f * x - 1.0f : 3.0f - 4.0f * x) + 1.0f) * 0.5f * 60.0f;
        return;
    }
    // Mode 1 falls from 90 degrees, reaching 45 after 0.1 s. Mode 2 raises the tool while turning
    // it sideways, holds it until 0.7 s, then lowers it.
    if (mode == 1) {
        *ax = (1.0f - frac(5.0f * b)) * 90.0f;
    } else if (b <= 0.4f) {
        *ax = 60.0f - (1.0f - frac(2.5f * b)) * 60.0f;
        *ay = -22.5f * b / 0.4f;
    } else if (b <= 0.7f) {
        *ax = 60.0f;
        *ay = -22.5f;
    } else {
        *ax = (1.0f - frac((b - 0.7f) / 0.3f)) * 60.0f;
        *ay = 22.5f * (b - 0.7f) / 0.4f - 22.5f;
    }
}

bool player_is_local_first_person(const Player* p) {
    return p == &players[local_player_id] && camera.mode == CAMERA_FIRST_PERSON;
}

bool player_seen_in_first_person(const Player* p) {
    // Unlike the test above, this also holds for a followed player whose eyes the camera is
    // looking through.
    return camera_viewed_player() == p;
}

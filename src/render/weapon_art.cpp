/*
 * Serves each weapon's art from a constant table through a bounds-checked lookup by weapon number.
 */
#include "render/weapon_art.h"

#include "game/rules.h"
#include "render/model.h"
#include "render/texture.h"

namespace {

// The weapon number is the row index; the assertion below catches a wrong row count, not swapped
// rows.
const WeaponArt weapon_arts[] = {
    {&model_semi, &model_semi_tracer, &model_semi_casing, &texture_gun_semi, 1.0f, &texture_ammo_semi, 0.3f},
    {&model_smg, &model_smg_tracer, &model_smg_casing, &texture_gun_smg, 0.9f, &texture_ammo_smg, 0.125f},
    {&model_shotgun, &model_shotgun_tracer, &model_shotgun_casing, &texture_gun_shotgun, 0.8f,
     &texture_ammo_shotgun, 0.75f},
};
static_assert(sizeof weapon_arts / sizeof weapon_arts[0] == WEAPON_COUNT, "one row per weapon");

}  // namespace

const WeaponArt& weapon_art(int weapon) {
    // Both -1 and WEAPON_COUNT give row 0.
    return weapon >= 0 && weapon < WEAPON_COUNT ? weapon_arts[weapon] : weapon_arts[0];
}

#include "models.h"

#include <algorithm>
#include <cmath>

namespace {

// ------------------------------------------------------------------ palette

constexpr Rgba TEAM = rgba(0, 0, 0);
constexpr Rgba SKIN = rgba(226, 178, 136);
constexpr Rgba SKIN_DARK = rgba(196, 146, 108);
constexpr Rgba EYE = rgba(40, 34, 44);
constexpr Rgba MOUTH = rgba(150, 88, 76);
constexpr Rgba TROUSERS = rgba(92, 96, 70);
constexpr Rgba TROUSERS_DARK = rgba(74, 78, 56);
constexpr Rgba BOOT = rgba(58, 44, 32);
constexpr Rgba BELT = rgba(96, 66, 36);
constexpr Rgba BUCKLE = rgba(210, 184, 72);
constexpr Rgba STRAP = rgba(78, 56, 34);
constexpr Rgba WOOD = rgba(128, 84, 46);
constexpr Rgba WOOD_DARK = rgba(98, 62, 34);
constexpr Rgba METAL = rgba(62, 64, 70);
constexpr Rgba METAL_DARK = rgba(40, 41, 46);
constexpr Rgba METAL_LIGHT = rgba(150, 152, 160);
constexpr Rgba STEEL = rgba(176, 180, 188);
constexpr Rgba LENS = rgba(90, 150, 210);
constexpr Rgba BRASS = rgba(206, 164, 64);
constexpr Rgba BRASS_DARK = rgba(160, 122, 44);

// ------------------------------------------------------------------ body parts
// Hit-box pivots are (x, y, z from the bottom); the grid takes them as they are.

VoxelGrid head() {
    VoxelGrid g(6, 6, 6);
    g.box(0, 0, 0, 6, 6, 6, SKIN);
    g.paint(0, 0, 0, 6, 6, 2, TEAM);  // helmet
    g.paint(0, 0, 2, 6, 1, 3, TEAM);  // helmet back
    g.paint(0, 0, 2, 1, 6, 3, TEAM);  // helmet sides
    g.paint(5, 0, 2, 6, 6, 3, TEAM);
    g.paint(1, 5, 2, 5, 6, 3, SKIN_DARK);  // brow shadow under the rim
    g.set(1, 5, 3, EYE);                   // the face looks along +y
    g.set(4, 5, 3, EYE);
    g.paint(2, 5, 4, 4, 6, 5, SKIN_DARK);  // nose
    g.paint(2, 5, 5, 4, 6, 6, MOUTH);
    g.pivot_from_bottom(2.5f, 2.5f, 0.5f);
    return g;
}

VoxelGrid torso() {
    VoxelGrid g(8, 4, 9);
    g.box(0, 0, 0, 8, 4, 9, TEAM);
    g.paint(0, 0, 8, 8, 4, 9, BELT);
    g.paint(3, 3, 8, 5, 4, 9, BUCKLE);
    g.paint(3, 3, 0, 5, 4, 1, SKIN);  // open collar
    for (int k = 0; k < 7; k++) {     // bandolier across the chest
        g.paint(1 + k, 3, 1 + k, 2 + k, 4, 2 + k, STRAP);
        g.paint(6 - k, 0, 1 + k, 7 - k, 1, 2 + k, STRAP);
    }
    g.pivot_from_bottom(3.5f, 1.5f, 9.5f);
    return g;
}

VoxelGrid torso_crouched() {
    // Bent forward: shoulders at the front top, hips at the back bottom.
    VoxelGrid g(8, 8, 7);
    for (int z = 0; z < 7; z++) {
        int yc = 6 - (z * 4 + 3) / 6;
        g.box(0, yc - 2, z, 8, yc + 2, z + 1, TEAM);
    }
    g.paint(0, 0, 6, 8, 8, 7, BELT);
    g.paint(3, 6, 0, 5, 8, 1, SKIN);  // collar at the front
    g.pivot_from_bottom(3.5f, 6.5f, 6.5f);
    return g;
}

VoxelGrid leg() {
    VoxelGrid g(3, 5, 12);
    g.box(0, 0, 0, 3, 4, 9, TROUSERS);
    g.paint(0, 3, 4, 3, 4, 6, TROUSERS_DARK);  // knee
    g.box(0, 0, 9, 3, 5, 12, BOOT);
    g.paint(0, 0, 9, 3, 4, 10, rgba(70, 54, 38));          // boot cuff
    g.clear(0, 4, 9), g.clear(1, 4, 9), g.clear(2, 4, 9);  // toe slopes down
    g.pivot_from_bottom(1.0f, 1.5f, 12.0f);
    return g;
}

VoxelGrid leg_crouched() {
    // Kneeling: thigh forward at the top, shin down at the front.
    VoxelGrid g(3, 7, 8);
    g.box(0, 0, 0, 3, 7, 3, TROUSERS);
    g.box(0, 4, 3, 3, 7, 6, TROUSERS);
    g.paint(0, 6, 1, 3, 7, 4, TROUSERS_DARK);  // knee
    g.box(0, 2, 6, 3, 7, 8, BOOT);
    g.pivot_from_bottom(1.0f, 1.5f, 7.0f);
    return g;
}

VoxelGrid arms() {
    // Arm A (the gun arm) and arm B (reaching across to the fore-end, turned
    // by 45 degrees), each filling its hit box. Grid cell (i, j, h) lies at
    // model x = i - 5.5, forward = j - 0.5, up = h - 5.5 (voxel units).
    VoxelGrid g(13, 12, 6);
    auto put = [&](int i, int j, int h, Rgba c) { g.set(i, j, g.zsiz - 1 - h, c); };
    for (int i = 0; i < 13; i++)
        for (int j = 0; j < 12; j++)
            for (int h = 0; h < 6; h++) {
                float X = i + 0.5f - 5.5f, Y = h + 0.5f - 5.5f, Z = j + 0.5f - 0.5f;
                bool in_a = X >= -5.5f && X <= -3.5f && Y >= -5.5f && Y <= 0.5f && Z >= 0.5f && Z <= 9.5f;
                float qx = 0.70710678f * (X + Z), qz = 0.70710678f * (Z - X);
                bool in_b =
                    qx >= 3.5f && qx <= 6.5f && Y >= -1.5f && Y <= 0.5f && qz >= -4.25f && qz <= 9.75f;
                if (in_a)
                    put(i, j, h, Z > 7.0f ? SKIN : TEAM);
                else if (in_b)
                    put(i, j, h, qz > 7.25f ? SKIN : TEAM);
            }
    g.pivot_from_bottom(5.5f, 0.5f, 5.5f);
    return g;
}

VoxelGrid dead_body() {
    // Lying on its back, feet at y = 0, head towards +y; top of the grid is up.
    VoxelGrid g(8, 27, 5);
    for (int x : {1, 2, 5, 6}) {
        g.box(x, 0, 3, x + 1, 3, 5, BOOT);  // boots, toes up
        g.box(x, 0, 1, x + 1, 2, 3, BOOT);
        g.box(x, 3, 2, x + 1, 12, 5, TROUSERS);
    }
    g.box(1, 3, 2, 7, 5, 5, TROUSERS);  // hips
    g.box(0, 12, 1, 8, 21, 5, TEAM);    // chest with the arms along it
    g.paint(1, 12, 1, 7, 13, 5, BELT);
    g.box(0, 11, 2, 1, 13, 5, SKIN);  // hands at the hips
    g.box(7, 11, 2, 8, 13, 5, SKIN);
    g.box(1, 21, 0, 7, 27, 5, SKIN);    // head
    g.paint(1, 24, 0, 7, 27, 5, TEAM);  // helmet
    g.paint(1, 21, 0, 7, 24, 1, SKIN);
    g.set(2, 23, 0, EYE), g.set(5, 23, 0, EYE);
    g.paint(3, 21, 0, 5, 22, 1, MOUTH);
    g.pivot_from_bottom(4.0f, 13.5f, 3.0f);
    return g;
}

// ------------------------------------------------------------------ objectives

VoxelGrid intel() {
    VoxelGrid g(6, 3, 5);
    g.box(0, 0, 1, 6, 3, 5, rgba(150, 152, 158));
    g.paint(0, 0, 2, 6, 3, 4, TEAM);   // team band around the case
    g.paint(1, 0, 1, 2, 3, 2, BRASS);  // latches
    g.paint(4, 0, 1, 5, 3, 2, BRASS);
    g.box(2, 1, 0, 4, 2, 1, rgba(70, 70, 76));  // handle
    g.pivot_from_bottom(3.0f, 1.5f, 0.0f);
    return g;
}

VoxelGrid tent() {
    // Ridge tent along y with team-colour canvas and a red cross on white on
    // both slopes; wooden poles stand above the ridge.
    VoxelGrid g(10, 12, 8);
    for (int z = 1; z < 8; z++) {
        float half = 0.5f + (z - 1) * 0.75f;
        for (int x = 0; x < 10; x++)
            if (std::fabs(x + 0.5f - 5.0f) <= half + 0.01f) g.box(x, 0, z, x + 1, 12, z + 1, TEAM);
    }
    for (int y : {0, 11}) {
        g.set(4, y, 0, WOOD), g.set(5, y, 0, WOOD);
        for (int z = 4; z < 8; z++)  // dark doorway at both ends
            for (int x = 3; x < 7; x++)
                if (std::fabs(x + 0.5f - 5.0f) <= (z - 3) * 0.5f + 0.6f)
                    g.paint(x, y, z, x + 1, y + 1, z + 1, rgba(46, 36, 28));
    }
    // Panels: the outermost canvas cell of each row on both slopes.
    for (int z = 2; z < 8; z++)
        for (int y = 3; y < 9; y++) {
            bool red = ((y == 5 || y == 6) && z >= 3 && z < 7) || ((z == 4 || z == 5) && y >= 4 && y < 8);
            Rgba c = red ? rgba(200, 30, 30) : rgba(235, 235, 230);
            for (int side = 0; side < 2; side++)
                for (int k = 0; k < 10; k++) {
                    int x = side ? 9 - k : k;
                    if (g.filled(x, y, z)) {
                        g.paint(x, y, z, x + 1, y + 1, z + 1, c);
                        break;
                    }
                }
        }
    g.pivot_from_bottom(5.0f, 6.0f, 0.0f);
    return g;
}

// ------------------------------------------------------------------ tools and guns
// Guns lie along +y (muzzle at the high end), x is the width, z = 0 the top.

VoxelGrid semi() {
    VoxelGrid g(3, 34, 9);
    g.box(0, 0, 2, 3, 3, 8, WOOD);          // butt
    g.box(0, 3, 3, 3, 10, 6, WOOD);         // stock
    g.box(1, 6, 6, 2, 10, 7, WOOD_DARK);    // wrist
    g.paint(0, 0, 2, 3, 1, 8, WOOD_DARK);   // butt plate
    g.box(0, 10, 2, 3, 18, 6, METAL);       // receiver
    g.box(1, 11, 6, 2, 13, 8, WOOD_DARK);   // grip
    g.box(1, 13, 6, 2, 14, 7, METAL_DARK);  // trigger
    g.box(1, 14, 6, 2, 17, 9, METAL_DARK);  // magazine
    g.box(0, 18, 3, 3, 26, 6, WOOD);        // handguard
    g.box(1, 18, 3, 2, 34, 4, METAL_DARK);  // barrel
    g.box(1, 32, 2, 2, 33, 3, METAL);       // front sight
    g.box(1, 11, 0, 2, 19, 2, METAL_DARK);  // scope tube
    g.set(1, 11, 0, LENS), g.set(1, 18, 0, LENS);
    g.box(1, 13, 1, 2, 17, 2, METAL);
    g.xpivot = 1.5f, g.ypivot = 12.0f, g.zpivot = 4.0f;
    return g;
}

VoxelGrid smg() {
    VoxelGrid g(3, 24, 10);
    g.box(1, 0, 3, 2, 1, 7, METAL_DARK);  // wire stock
    g.box(1, 0, 3, 2, 7, 4, METAL);
    g.box(1, 0, 6, 2, 7, 7, METAL);
    g.box(0, 7, 2, 3, 17, 6, METAL_DARK);  // receiver
    g.paint(0, 7, 2, 3, 17, 3, METAL);
    g.box(1, 9, 6, 2, 11, 9, WOOD_DARK);                                         // grip
    g.box(1, 11, 6, 2, 12, 7, METAL);                                            // trigger
    g.box(1, 13, 6, 2, 15, 10, METAL_DARK);                                      // magazine
    g.box(0, 17, 3, 3, 22, 5, METAL);                                            // barrel shroud
    for (int y = 18; y < 22; y += 2) g.paint(0, y, 3, 3, y + 1, 4, METAL_DARK);  // cooling holes
    g.box(1, 22, 3, 2, 24, 4, METAL_DARK);                                       // muzzle
    g.box(1, 21, 1, 2, 22, 3, METAL);                                            // front sight
    g.box(1, 8, 1, 2, 9, 2, METAL);                                              // rear sight
    g.xpivot = 1.5f, g.ypivot = 10.0f, g.zpivot = 4.0f;
    return g;
}

VoxelGrid shotgun() {
    VoxelGrid g(3, 36, 8);
    g.box(0, 0, 2, 3, 3, 8, WOOD);  // butt
    g.box(0, 3, 3, 3, 11, 6, WOOD);
    g.box(1, 7, 6, 2, 11, 7, WOOD_DARK);
    g.paint(0, 0, 2, 3, 1, 8, rgba(60, 40, 30));                                // recoil pad
    g.box(0, 11, 2, 3, 18, 6, METAL);                                           // receiver
    g.box(1, 12, 6, 2, 13, 7, METAL_DARK);                                      // trigger
    g.box(0, 18, 2, 3, 36, 4, METAL_DARK);                                      // barrel
    g.box(1, 18, 4, 2, 33, 5, METAL);                                           // magazine tube
    g.box(0, 20, 4, 3, 27, 6, WOOD);                                            // pump
    for (int y = 21; y < 27; y += 2) g.paint(0, y, 5, 3, y + 1, 6, WOOD_DARK);  // grip rings
    g.set(1, 35, 1, rgba(230, 220, 160));                                       // bead sight
    g.xpivot = 1.5f, g.ypivot = 13.0f, g.zpivot = 4.0f;
    return g;
}

VoxelGrid spade() {
    VoxelGrid g(10, 38, 4);
    g.box(2, 0, 1, 8, 1, 3, rgba(54, 44, 36));  // D grip
    g.box(2, 0, 1, 3, 4, 3, rgba(54, 44, 36));
    g.box(7, 0, 1, 8, 4, 3, rgba(54, 44, 36));
    g.box(3, 3, 1, 7, 5, 3, WOOD_DARK);
    g.box(4, 5, 1, 6, 26, 3, WOOD);           // shaft
    g.box(4, 22, 1, 6, 28, 3, METAL_LIGHT);   // socket
    g.box(0, 26, 2, 10, 35, 3, STEEL);        // blade
    g.box(0, 26, 1, 10, 27, 2, METAL_LIGHT);  // tread
    g.box(0, 26, 1, 1, 34, 2, METAL_LIGHT);   // raised edges
    g.box(9, 26, 1, 10, 34, 2, METAL_LIGHT);
    g.box(1, 35, 2, 9, 36, 3, STEEL);  // pointed tip
    g.box(2, 36, 2, 8, 37, 3, STEEL);
    g.box(4, 37, 2, 6, 38, 3, STEEL);
    g.box(0, 26, 3, 10, 34, 4, METAL_LIGHT);  // underside
    g.xpivot = 5.0f, g.ypivot = 10.0f, g.zpivot = 2.0f;
    return g;
}

VoxelGrid block() {
    // Tinted at draw time: one colour throughout, never black.
    VoxelGrid g(12, 12, 12);
    g.box(0, 0, 0, 12, 12, 12, rgba(200, 200, 200));
    g.xpivot = 6.0f, g.ypivot = 6.0f, g.zpivot = 6.0f;
    return g;
}

VoxelGrid grenade() {
    // Ten voxels tall: the frame draws a grenade 2 x zsiz voxels above its
    // physics point, which rests one block below the drawn ground, so this
    // height puts it on the ground.
    VoxelGrid g(6, 6, 10);
    const Rgba body = rgba(86, 102, 54), groove = rgba(62, 74, 38);
    for (int x = 0; x < 6; x++)
        for (int y = 0; y < 6; y++)
            for (int z = 2; z < 10; z++) {
                float dx = x + 0.5f - 3.0f, dy = y + 0.5f - 3.0f, dz = (z + 0.5f - 6.0f) * 0.75f;
                if (dx * dx + dy * dy + dz * dz <= 9.6f)
                    g.set(x, y, z, (z == 4 || z == 6 || z == 8 || x == 2 || y == 2) ? groove : body);
            }
    g.box(2, 2, 0, 4, 4, 2, METAL_LIGHT);  // fuse
    g.box(2, 4, 1, 3, 5, 6, METAL);        // lever down the side
    g.set(4, 2, 0, BRASS);                 // pin ring
    g.set(5, 2, 0, BRASS);
    g.xpivot = 3.0f, g.ypivot = 3.0f, g.zpivot = 5.0f;
    return g;
}

VoxelGrid tracer(int width, int length, Rgba head, Rgba tail) {
    VoxelGrid g(width, length, width);
    for (int y = 0; y < length; y++)
        g.box(0, y, 0, width, y + 1, width, mix(tail, head, float(y) / float(length - 1)));
    g.xpivot = width * 0.5f, g.ypivot = length * 0.5f, g.zpivot = width * 0.5f;
    return g;
}

// Round case along y; d is the diameter in voxels.
void cylinder_y(VoxelGrid& g, int d, int y0, int y1, Rgba c) {
    float r = d * 0.5f, cx = g.xsiz * 0.5f, cz = g.zsiz * 0.5f;
    for (int x = 0; x < g.xsiz; x++)
        for (int z = 0; z < g.zsiz; z++) {
            float dx = x + 0.5f - cx, dz = z + 0.5f - cz;
            if (dx * dx + dz * dz <= r * r + 0.3f) g.box(x, y0, z, x + 1, y1, z + 1, c);
        }
}

VoxelGrid casing(int d, int length, bool shell) {
    VoxelGrid g(d, length, d);
    if (shell) {
        cylinder_y(g, d, 0, length, rgba(178, 34, 30));              // plastic hull
        cylinder_y(g, d, 0, 3, BRASS);                               // brass head
        g.paint(0, length - 1, 0, d, length, d, rgba(140, 24, 22));  // crimp
    } else {
        cylinder_y(g, d, 0, length * 2 / 3, BRASS);
        cylinder_y(g, d - 2, length * 2 / 3, length, BRASS);  // neck
        g.paint(0, 0, 0, d, 1, d, BRASS_DARK);                // base with primer
        g.set(d / 2, 0, d / 2, rgba(120, 110, 100));
    }
    g.xpivot = d * 0.5f, g.ypivot = length * 0.5f, g.zpivot = d * 0.5f;
    return g;
}

}  // namespace

std::vector<ModelAsset> models_build() {
    std::vector<ModelAsset> m;
    m.push_back({"kv6/playerdead.kv6", 0.1f, 0.0f, dead_body()});
    m.push_back({"kv6/playerhead.kv6", 0.1f, 1.2f, head()});
    m.push_back({"kv6/playertorso.kv6", 0.1f, 1.8f, torso()});
    m.push_back({"kv6/playertorsoc.kv6", 0.1f, 1.6f, torso_crouched()});
    m.push_back({"kv6/playerarms.kv6", 0.1f, 2.0f, arms()});
    m.push_back({"kv6/playerleg.kv6", 0.1f, 2.0f, leg()});
    m.push_back({"kv6/playerlegc.kv6", 0.1f, 1.6f, leg_crouched()});
    m.push_back({"kv6/intel.kv6", 0.2f, 0.0f, intel()});
    m.push_back({"kv6/cp.kv6", 0.278f, 0.0f, tent()});
    m.push_back({"kv6/semi.kv6", 0.05f, 2.25f, semi()});
    m.push_back({"kv6/smg.kv6", 0.05f, 2.25f, smg()});
    m.push_back({"kv6/shotgun.kv6", 0.05f, 2.25f, shotgun()});
    m.push_back({"kv6/spade.kv6", 0.05f, 2.25f, spade()});
    m.push_back({"kv6/block.kv6", 0.05f, 2.25f, block()});
    m.push_back({"kv6/grenade.kv6", 0.05f, 2.25f, grenade()});
    m.push_back({"kv6/semitracer.kv6", 0.05f, 0.0f, tracer(2, 24, rgba(255, 250, 200), rgba(200, 150, 40))});
    m.push_back({"kv6/smgtracer.kv6", 0.05f, 0.0f, tracer(2, 16, rgba(255, 236, 150), rgba(220, 120, 30))});
    m.push_back(
        {"kv6/shotguntracer.kv6", 0.05f, 0.0f, tracer(1, 10, rgba(255, 210, 120), rgba(210, 90, 20))});
    m.push_back({"kv6/semicasing.kv6", 0.0125f, 0.0f, casing(4, 12, false)});
    m.push_back({"kv6/smgcasing.kv6", 0.0125f, 0.0f, casing(4, 8, false)});
    m.push_back({"kv6/shotguncasing.kv6", 0.0125f, 0.0f, casing(6, 14, true)});
    return m;
}

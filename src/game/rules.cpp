/*
 * Looks up weapon numbers in a constant table and walks a line of cells through the map grid. The
 * lookups check the index before it reaches the table. block_line works in map coordinates, where
 * z has 64 layers, and uses integers only, so equal ends give equal cells wherever it runs.
 */
#include "game/rules.h"

#include <cstdlib>

#include "world/map.h"

// ================================================================ weapons

static const WeaponRules weapon_table[WEAPON_COUNT] = {
    // rifle
    {10, 50, false, 2.5f, 0.5f, 1, 0.006f, 0.5f, 0.05f, 0.0001f, 50, {49, 100, 33, 33}},
    // SMG
    {30, 120, false, 2.5f, 0.1f, 1, 0.012f, 0.5f, 0.0125f, 0.00005f, 34, {29, 75, 18, 18}},
    // shotgun: shell by shell, and crouching does not narrow its spread
    {6, 48, true, 0.5f, 1.0f, 8, 0.024f, 1.0f, 0.1f, 0.0002f, 20, {27, 37, 16, 16}},
};

const WeaponRules& weapon_rules(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT ? weapon_table[weapon] : weapon_table[0];
}

int weapon_magazine_size(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT ? weapon_table[weapon].magazine : 0;
}

int weapon_reserve_size(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT ? weapon_table[weapon].reserve : 0;
}

// ================================================================ block lines

int block_line(BlockCell start, BlockCell end, BlockCell out[BLOCK_LINE_MAX]) {
    // 64-bit deltas: coordinates come from packets and may be anything.
    int64_t d[3] = {(int64_t)end.x - start.x, (int64_t)end.y - start.y,
                    (int64_t)end.z - start.z};
    int64_t ad[3] = {std::llabs(d[0]), std::llabs(d[1]), std::llabs(d[2])};
    int main_axis;
    if (ad[0] >= ad[1] && ad[0] >= ad[2])
        main_axis = 0;
    else if (ad[1] < ad[2])
        main_axis = 2;
    else
        main_axis = 1;

    // Fixed point with 10 fraction bits.
    int64_t step[3], half[3], counter[3];
    // A step is the cost of one cell on an axis, 1024 being one cell of the main axis. For a delta
    // of (4, 2, 0) the steps are 1024, 2048 and 2097151; the last keeps a flat axis from being
    // picked within 64 cells.
    for (int a = 0; a < 3; a++) {
        if (a == main_axis) {
            step[a] = 1024;
            half[a] = 512;
        } else if (d[a] != 0) {
            step[a] = std::llabs((d[main_axis] * 1024) / d[a]);
            half[a] = step[a] >> 1;
        } else {
            step[a] = 2097151;
            half[a] = 1048575;
        }
        counter[a] = d[a] < 0 ? half[a] : step[a] - half[a];
    }

    auto outside = [](const int c[3]) {
        return c[0] < 0 || c[0] >= 512 || c[1] < 0 || c[1] >= 512 || c[2] < 0 || c[2] >= 64;
    };
    int cell[3] = {start.x, start.y, start.z};
    int n = 0;
    for (;;) {
        out[n++] = {cell[0], cell[1], cell[2]};
        if (n >= BLOCK_LINE_MAX) break;
        if (cell[0] == end.x && cell[1] == end.y && cell[2] == end.z) break;
        // A start outside the map has no line beyond itself.
        if (outside(cell)) break;
        // The smallest counter moves, one axis at a time, so neighbouring cells share a face. On a
        // tie z goes first, then y. From (0, 0, 0) to (4, 2, 0) the moves are x, y, x, x, y, x,
        // which gives 7 cells.
        int a;
        if (counter[2] <= counter[0] && counter[2] <= counter[1])
            a = 2;
        else if (counter[0] < counter[1])
            a = 0;
        else
            a = 1;
        cell[a] += d[a] < 0 ? -1 : 1;
        counter[a] += step[a];
        if (outside(cell)) break;
    }
    return n;
}

// ================================================================ grenades

bool grenade_clip(int x, int y, int z) {
    return map_is_solid_clamped(x, y, z);
}

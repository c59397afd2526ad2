#include "game/weapon.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "world/map.h"

static bool inside_map(int x, int y, int z) {
    return x >= 0 && x < 512 && z >= 0 && z < 512 && y >= 0 && y < 64;
}

bool ray_cast_blocks(float ox, float oy, float oz, float dx, float dy, float dz,
                     HitResult* out) {
    float len = sqrtf(dx * dx + dy * dy + dz * dz);
    if (!(len > 0)) return false;
    if (!(fabsf(ox) < 1e6f && fabsf(oy) < 1e6f && fabsf(oz) < 1e6f)) return false;
    dx /= len;
    dy /= len;
    dz /= len;

    int cx = (int)floorf(ox), cy = (int)floorf(oy), cz = (int)floorf(oz);
    int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1, sz = dz > 0 ? 1 : -1;
    // Distance along the ray to the next cell border on each axis, and between borders.
    auto first = [](float o, int c, float d) {
        if (d == 0) return INFINITY;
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

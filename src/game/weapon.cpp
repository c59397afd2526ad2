#include "game/weapon.h"

#include <cmath>
#include <cstdlib>

#include "world/map.h"

static bool inside_map(int x, int y, int z) {
    return x >= 0 && x < 512 && z >= 0 && z < 512 && y >= 0 && y < 64;
}

bool ray_cast_blocks(float ox, float oy, float oz, float dx, float dy, float dz,
                     HitResult* out) {
    float len = sqrtf(dx * dx + dy * dy + dz * dz);
    if (!(len > 0)) return false;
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
    int d[3] = {end.x - start.x, end.y - start.y, end.z - start.z};
    int main_axis;
    if (abs(d[0]) >= abs(d[1]) && abs(d[0]) >= abs(d[2]))
        main_axis = 0;
    else if (abs(d[1]) < abs(d[2]))
        main_axis = 2;
    else
        main_axis = 1;

    // Fixed point with 10 fraction bits.
    long step[3], half[3], counter[3];
    for (int a = 0; a < 3; a++) {
        if (a == main_axis) {
            step[a] = 1024;
            half[a] = 512;
        } else if (d[a] != 0) {
            step[a] = labs(((long)d[main_axis] * 1024) / d[a]);
            half[a] = step[a] >> 1;
        } else {
            step[a] = 2097151;
            half[a] = 1048575;
        }
        counter[a] = d[a] < 0 ? half[a] : step[a] - half[a];
    }

    int cell[3] = {start.x, start.y, start.z};
    int n = 0;
    for (;;) {
        out[n++] = {cell[0], cell[1], cell[2]};
        if (n >= BLOCK_LINE_MAX) break;
        if (cell[0] == end.x && cell[1] == end.y && cell[2] == end.z) break;
        int a;
        if (counter[2] <= counter[0] && counter[2] <= counter[1])
            a = 2;
        else if (counter[0] < counter[1])
            a = 0;
        else
            a = 1;
        cell[a] += d[a] < 0 ? -1 : 1;
        counter[a] += step[a];
        if (cell[0] < 0 || cell[0] >= 512 || cell[1] < 0 || cell[1] >= 512 || cell[2] < 0 ||
            cell[2] >= 64)
            break;
    }
    return n;
}

/*
 * Builds the map in a Gen held on the stack: terrain() fills the material and surface arrays,
 * structures() then overwrites parts of material with towers and bridges, and mapgen_generate()
 * packs what is not air into a bit mask for the map store. The order matters, because towers are
 * placed and founded by the surface heights, and a later terrain pass would bury them. The store
 * calls back into color() for exposed voxels while Gen is still alive. Terrain and colours come
 * from noise hashed from the seed and position, while tower placement draws on a sequential
 * generator, so there the order of draws is part of the result.
 */
#include "world/mapgen.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"

// Heights below are levels above the bottom of the map: level 0 is map z 63.
// All noise is periodic over the map so the terrain joins across the edges.

namespace {

constexpr int W = 512, H = 512, D = 64;
constexpr int WATER_LEVELS = 2;  // levels 0 and 1 are water everywhere
constexpr int MAX_LEVEL = 60;

enum Material : uint8_t { AIR = 0, GROUND, STONE, WOOD };

// Each step can be undone, so different inputs give different outputs. Zero maps to zero, so
// callers that chain it must mix something in.
uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

struct Gen {
    uint32_t seed;
    std::vector<uint8_t> material;  // per voxel, index z + D * (x + y * W)
    // Set by terrain() and left alone by structures, so it still gives the natural ground level
    // beneath a tower or bridge.
    std::vector<int> surface;       // terrain top level per column
    uint32_t rng;

    // The added constant keeps a state of 0 from repeating for ever, as hash32(0) is 0.
    uint32_t next() {
        rng = hash32(rng + 0x9E3779B9u);
        return rng;
    }
    // Both ends are included, and hi must not be below lo: range(14, 20) takes next() modulo 7 and
    // yields 14 to 20.
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }

    float lattice(uint32_t salt, int ix, int iy, int period) const {
        // The second modulo brings negative coordinates into range: with period 4, -1 becomes 3.
        ix = ((ix % period) + period) % period;
        iy = ((iy % period) + period) % period;
        uint32_t h = hash32(seed ^ hash32(salt + hash32((uint32_t)ix * 7919u + (uint32_t)iy * 104729u)));
        return (float)(h & 0xFFFFFF) / (float)0xFFFFFF;
    }
    float lattice3(uint32_t salt, int ix, int iy, int iz, int period) const {
        return lattice(salt + (uint32_t)iz * 0x632BE5ABu, ix, iy, period);
    }

    // Eases t with zero slope at 0 and 1, so neighbouring cells meet without a crease; 0.25
    // becomes about 0.156.
    static float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

    // Value noise in [0, 1] with cells of `cell` columns, periodic over the map.
    float noise(uint32_t salt, float x, float y, int cell) const {
        // With cell 128 the period is 4, so the corner at x = 512 is corner 0 again. The same
        // period serves y, which relies on H being equal to W.
        int period = W / cell;
        float fx = x / (float)cell, fy = y / (float)cell;
        int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
        float tx = smooth(fx - (float)ix), ty = smooth(fy - (float)iy);
        float a = lattice(salt, ix, iy, period), b = lattice(salt, ix + 1, iy, period);
        float c = lattice(salt, ix, iy + 1, period), d = lattice(salt, ix + 1, iy + 1, period);
        return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
    }

    // Blends two 2D noise layers whose salts depend on iz. Only x and y are periodic; z is not.
    float noise3(uint32_t salt, float x, float y, float z, int cell) const {
        int iz = (int)std::floor(z / (float)cell);
        float tz = smooth(z / (float)cell - (float)iz);
        float lo = noise(salt + (uint32_t)iz * 0x632BE5ABu, x, y, cell);
        float hi = noise(salt + (uint32_t)(iz + 1) * 0x632BE5ABu, x, y, cell);
        return lo + (hi - lo) * tz;
    }

    // Fractal sum of octaves from `cell` down, normalised to [0, 1].
    float fbm(uint32_t salt, float x, float y, int cell, int octaves) const {
        float sum = 0, amplitude = 1, total = 0;
        // At least one octave must run, or total stays 0 and the division has no meaning. Cell 128
        // with 5 octaves uses cells 128, 64, 32, 16 and 8.
        for (int i = 0; i < octaves && cell >= 2; i++) {
            sum += noise(salt + (uint32_t)i * 31u, x, y, cell) * amplitude;
            total += amplitude;
            amplitude *= 0.5f;
            cell /= 2;
        }
        return sum / total;
    }

    // Turns a level into map z, which counts downwards. It does not wrap, so x, y and level must
    // already lie inside the map.
    uint8_t& at(int x, int y, int level) {
        return material[(size_t)(63 - level) + (size_t)D * ((size_t)x + (size_t)y * W)];
    }

    void terrain() {
        surface.assign((size_t)W * H, 0);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                float hills = fbm(1, (float)x, (float)y, 128, 5);
                // The power flattens low ground and steepens hills: hills = 0.5 gives about 21.9,
                // and 1.0 gives 58.4, which is cut to 44 below.
                float height = 4.0f + 34.0f * std::pow(hills, 1.6f) * 1.6f;
                // Terraces with cliff walls in some regions.
                float cliff = (noise(5, (float)x, (float)y, 64) - 0.5f) / 0.15f;
                cliff = cliff < 0 ? 0 : cliff > 1 ? 1 : smooth(cliff);
                if (height > 8.0f) {
                    // A height of 21.9 lies in step 3 and moves to 19 where cliff is 1; smaller
                    // cliff values move it only part of the way.
                    float terrace = std::floor(height / 6.0f) * 6.0f + 1.0f;
                    height += (terrace - height) * cliff;
                }
                // Winding valleys: where a second noise field crosses its middle.
                float river = std::fabs(fbm(2, (float)x, (float)y, 256, 4) - 0.5f);
                if (river < 0.06f) {
                    float t = river / 0.06f;
                    // Squaring t gives a flat valley floor that joins the hills at t = 1. Height
                    // 21 with river 0.03 has t = 0.5 and drops to 6; the centre line drops to 1,
                    // the upper water level.
                    height = 1.0f + (height - 1.0f) * t * t;
                }
                int top = (int)height;
                if (top < 1) top = 1;
                if (top > 44) top = 44;
                surface[(size_t)x + (size_t)y * W] = top;
                for (int level = 0; level <= top; level++) at(x, y, level) = GROUND;
                // Overhangs, arches and hollows in the hills: pockets carved
                // just under the surface, which stays as a roof.
                for (int level = top - 8 > 6 ? top - 8 : 6; level <= top - 1; level++) {
                    // Scaling level by 1.5 makes pockets flatter, as one 12-unit noise cell spans
                    // 8 levels. Carving stays at level 6 or higher and below top, so surface still
                    // names a solid voxel.
                    float n = noise3(3, (float)x, (float)y, (float)level * 1.5f, 12);
                    if (n > 0.70f) at(x, y, level) = AIR;
                }
            }
        }
    }

    // Overwrites whatever is there, wraps x and y, and silently stops at MAX_LEVEL. An empty range
    // does nothing, but from must not be negative.
    void fill_column(int x, int y, int from, int to, uint8_t m) {
        x = ((x % W) + W) % W;
        y = ((y % H) + H) % H;
        for (int level = from; level <= to && level <= MAX_LEVEL; level++) at(x, y, level) = m;
    }

    int ground_under(int x, int y) const {
        x = ((x % W) + W) % W;
        y = ((y % H) + H) % H;
        return surface[(size_t)x + (size_t)y * W];
    }

    struct Tower {
        int x, y, top;
    };

    void structures(std::vector<Tower>& towers) {
        rng = seed * 2654435761u + 12345u;
        int attempts = 0;
        // Stops at 7 towers or after 400 tries, so a map with little suitable ground may get
        // fewer.
        while (towers.size() < 7 && attempts++ < 400) {
            int x = range(8, W - 9), y = range(8, H - 9);
            int ground = ground_under(x, y);
            // Rejected tries have already used two random numbers, so changing these limits moves
            // the later towers as well.
            if (ground < 6 || ground > 30) continue;
            bool apart = true;
            for (const Tower& t : towers)
                if (std::abs(t.x - x) + std::abs(t.y - y) < 60) apart = false;
            if (!apart) continue;
            int top = ground + range(14, 20);
            if (top > MAX_LEVEL - 2) top = MAX_LEVEL - 2;
            build_tower(x, y, top);
            towers.push_back({x, y, top});
        }
        // Bridges between towers that stand near enough to each other.
        for (size_t i = 0; i < towers.size(); i++) {
            for (size_t j = i + 1; j < towers.size(); j++) {
                const Tower &a = towers[i], &b = towers[j];
                int distance = std::abs(a.x - b.x) + std::abs(a.y - b.y);
                if (distance > 150) continue;
                // The deck lies 4 below the lower roof: tops of 40 and 44 give 36. Bridges come
                // after all towers, so the deck cuts into their walls instead of being overwritten
                // by them.
                int deck = (a.top < b.top ? a.top : b.top) - 4;
                build_bridge(a.x, a.y, b.x, b.y, deck);
            }
        }
    }

    void build_tower(int cx, int cy, int top) {
        const int r = 3;
        for (int dy = -r; dy <= r; dy++) {
            for (int dx = -r; dx <= r; dx++) {
                bool wall = std::abs(dx) == r || std::abs(dy) == r;
                int x = cx + dx, y = cy + dy;
                // Starting above the water levels leaves their ground in place, which color()
                // paints as water; stone there would be painted as stone.
                int base = WATER_LEVELS;
                if (wall) {
                    fill_column(x, y, base, top, STONE);
                    // Windows: gaps in the middle of each wall on some floors.
                    if ((dx == 0 || dy == 0)) {
                        // With ground 20 and top 36, windows open at levels 24-25 and 29-30. The
                        // bound keeps the top of the wall whole.
                        for (int level = ground_under(cx, cy) + 4; level < top - 2; level += 5)
                            fill_column(x, y, level, level + 1, AIR);
                    }
                    // Battlements: every other column of the wall rises by one.
                    if (((dx + dy) & 1) == 0) fill_column(x, y, top + 1, top + 1, STONE);
                } else {
                    // The core is filled up to the ground level at the centre, closing any carved
                    // pockets, and hollow above it.
                    fill_column(x, y, base, ground_under(cx, cy), STONE);
                    fill_column(x, y, ground_under(cx, cy) + 1, top - 1, AIR);
                    fill_column(x, y, top, top, WOOD);  // roof platform
                }
            }
        }
    }

    void build_bridge(int ax, int ay, int bx, int by, int deck) {
        int dx = bx - ax, dy = by - ay;
        int steps = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
        // Two ends at the same spot would otherwise divide by zero below.
        if (steps == 0) return;
        for (int i = 0; i <= steps; i++) {
            // The longer axis advances one column per step, so the deck has no gaps: for dx = 10
            // and dy = 4, step 5 is at (5, 2).
            int x = ax + dx * i / steps, y = ay + dy * i / steps;
            for (int oy = -1; oy <= 1; oy++)
                for (int ox = -1; ox <= 1; ox++) fill_column(x + ox, y + oy, deck, deck, WOOD);
            // Railings on both sides of the deck.
            if (std::abs(dx) >= std::abs(dy)) {
                fill_column(x, y - 2, deck, deck + 1, WOOD);
                fill_column(x, y + 2, deck, deck + 1, WOOD);
            } else {
                fill_column(x - 2, y, deck, deck + 1, WOOD);
                fill_column(x + 2, y, deck, deck + 1, WOOD);
            }
        }
    }

    // Truncates and clamps each channel to 0-255, then puts blue in the low byte, the order in
    // which the store writes its colour bytes.
    static uint32_t pack(float r, float g, float b) {
        auto c = [](float v) {
            int i = (int)v;
            return (uint32_t)(i < 0 ? 0 : i > 255 ? 255 : i);
        };
        return c(b) | c(g) << 8 | c(r) << 16;
    }

    // The order of the tests matters: structures are recognised by material first, then water by
    // level, and only the remaining ground is coloured by its depth below the surface.
    uint32_t color(int x, int y, int z) {
        int level = 63 - z;
        uint8_t m = material[(size_t)z + (size_t)D * ((size_t)x + (size_t)y * W)];
        float fx = (float)x, fy = (float)y;
        float grain = noise3(7, fx, fy, (float)level, 4) - 0.5f;
        if (m == STONE) {
            // Every fourth level is 10 darker, which draws horizontal courses in the stonework.
            float v = 148.0f + grain * 30.0f + (float)(level % 4 == 0) * -10.0f;
            return pack(v, v, v + 6.0f);
        }
        if (m == WOOD) {
            float v = grain * 24.0f;
            return pack(128.0f + v, 86.0f + v, 48.0f + v * 0.5f);
        }
        if (level < WATER_LEVELS) {
            float wave = noise(8, fx, fy, 32);
            return pack(30.0f + wave * 20.0f, 80.0f + wave * 40.0f, 160.0f + wave * 40.0f);
        }
        int top = surface[(size_t)x + (size_t)y * W];
        // Never negative here, since ground is placed only up to top: 0 is grass, 1 to 3 soil, and
        // 4 or more rock.
        int below = top - level;
        float lush = fbm(9, fx, fy, 64, 3);
        if (top <= 3) {  // beaches by the water
            return pack(196.0f + grain * 20.0f, 184.0f + grain * 20.0f, 120.0f + grain * 16.0f);
        }
        if (below == 0) {
            float alt = (float)top / 44.0f;
            float r = 60.0f + lush * 90.0f + alt * 40.0f, g = 130.0f + lush * 40.0f - alt * 10.0f,
                  b = 40.0f + alt * 50.0f;
            return pack(r + grain * 16.0f, g + grain * 16.0f, b + grain * 10.0f);
        }
        if (below < 4) return pack(118.0f + grain * 20.0f, 84.0f + grain * 16.0f, 52.0f + grain * 10.0f);
        float rock = 100.0f + (float)level * 1.2f + grain * 24.0f;
        return pack(rock + 8.0f, rock, rock - 6.0f);
    }
};

}  // namespace

int mapgen_generate(MapStore* store, uint32_t seed) {
    Gen g;
    // Hashing spreads seeds that differ in few bits, such as 1 and 2, over the whole word.
    g.seed = hash32(seed ^ 0xA5A5A5A5u);
    g.material.assign((size_t)W * H * D, AIR);
    g.terrain();
    std::vector<Gen::Tower> towers;
    g.structures(towers);
    // The material index equals the store's bit index, z + depth * (x + y * width), so voxel i is
    // simply bit i and the store copies the words as they are.
    std::vector<uint32_t> solid(((size_t)W * H * D + 31) / 32, 0);
    for (size_t i = 0; i < g.material.size(); i++)
        if (g.material[i] != AIR) solid[i >> 5] |= 1u << (i & 31);
    // The lambda captures nothing, so it converts to a plain function pointer, and g travels as
    // user. The store uses it only during this call.
    int ok = mapstore_create_from_geometry(
        store, W, H, D, solid.data(),
        [](void* user, int x, int y, int z) { return ((Gen*)user)->color(x, y, z); }, &g);
    log_info("Generated map from seed %u with %zu towers", seed, towers.size());
    return ok;
}

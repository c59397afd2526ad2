/*
 * Fills voxel grids, turns them into file bytes, parses such bytes back and draws the result. The
 * encoder keeps each filled cell that has an open side and gives it face bits and the index of a
 * normal pointing towards the nearby empty space. Records do not store x or y: two count tables at
 * the end of the file carry them, so record order and tables must agree. The decoder rebuilds the
 * coordinates from those tables, and the renderer works from the decoded voxels, not from the
 * grid.
 */
#include "kv6.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const std::array<Vec3f, 256>& kv6_normal_table() {
    static const std::array<Vec3f, 256> table = [] {
        std::array<Vec3f, 256> t{};
        const double g = (3.0 - std::sqrt(5.0)) / 2.0;
        auto r5 = [](double v) { return float(std::round(v * 100000.0) / 100000.0); };
        for (int i = 0; i < 255; i++) {
            // Steps z evenly from -254/255 to 254/255, so neither pole is hit. File z points down,
            // so low indices face up.
            double z = (2.0 * i + 1.0) / 255.0 - 1.0;
            double r = std::sqrt(1.0 - z * z);
            double a = i * 2.0 * M_PI * g;
            t[i] = {r5(r * std::cos(a)), r5(r * std::sin(a)), r5(z)};
        }
        t[255] = {0.0f, 0.0f, 1.0f};
        return t;
    }();
    return table;
}

// Scans the whole table for the largest dot product; the strict comparison keeps the lowest index
// on a tie.
uint8_t kv6_nearest_normal(float x, float y, float z) {
    float len = std::sqrt(x * x + y * y + z * z);
    if (len < 1e-6f) return 0;  // no preferred direction: face up
    x /= len, y /= len, z /= len;
    const auto& t = kv6_normal_table();
    int best = 0;
    float best_dot = -2.0f;
    for (int i = 0; i < 256; i++) {
        float d = t[i].x * x + t[i].y * y + t[i].z * z;
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return uint8_t(best);
}

// Colours start as opaque black, which is also the team colour, so only solid tells whether a cell
// is in use.
VoxelGrid::VoxelGrid(int x, int y, int z)
    : xsiz(x), ysiz(y), zsiz(z), xpivot(x * 0.5f), ypivot(y * 0.5f), zpivot(z * 0.5f),
      solid(size_t(x) * y * z, 0), color(size_t(x) * y * z) {}

void VoxelGrid::set(int x, int y, int z, Rgba c) {
    if (!in(x, y, z)) return;
    solid[index(x, y, z)] = 1;
    color[index(x, y, z)] = c;
}

void VoxelGrid::clear(int x, int y, int z) {
    if (in(x, y, z)) solid[index(x, y, z)] = 0;
}

void VoxelGrid::box(int x0, int y0, int z0, int x1, int y1, int z1, Rgba c) {
    for (int x = x0; x < x1; x++)
        for (int y = y0; y < y1; y++)
            for (int z = z0; z < z1; z++) set(x, y, z, c);
}

void VoxelGrid::paint(int x0, int y0, int z0, int x1, int y1, int z1, Rgba c) {
    for (int x = x0; x < x1; x++)
        for (int y = y0; y < y1; y++)
            for (int z = z0; z < z1; z++)
                if (filled(x, y, z)) color[index(x, y, z)] = c;
}

// Flips the height to the file's downward z. A 9-layer grid with pz_bottom = 9.5 gets -0.5, half a
// voxel above the top layer: the pivot may lie outside the grid.
void VoxelGrid::pivot_from_bottom(float px, float py, float pz_bottom) {
    xpivot = px;
    ypivot = py;
    zpivot = float(zsiz) - pz_bottom;
}

int VoxelGrid::count() const {
    int n = 0;
    for (uint8_t s : solid) n += s;
    return n;
}

namespace {

void put_u32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put_f32(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put_u32(b, v);
}

// filled() is false outside the grid, so a voxel on the border has its outer side open. A result
// of 0 means all six neighbours are filled, and kv6_encode drops such a voxel.
uint8_t face_bits(const VoxelGrid& g, int x, int y, int z) {
    uint8_t f = 0;
    if (!g.filled(x - 1, y, z)) f |= KV6_FACE_XNEG;
    if (!g.filled(x + 1, y, z)) f |= KV6_FACE_XPOS;
    if (!g.filled(x, y - 1, z)) f |= KV6_FACE_YNEG;
    if (!g.filled(x, y + 1, z)) f |= KV6_FACE_YPOS;
    if (!g.filled(x, y, z - 1)) f |= KV6_FACE_TOP;
    if (!g.filled(x, y, z + 1)) f |= KV6_FACE_BOTTOM;
    return f;
}

// Outward direction of a surface voxel: the sum of the offsets to the empty
// cells around it (radius 2, nearer cells weigh more), so flat areas point
// straight out and edges and corners point diagonally. Falls back to the sum
// of the open faces when the neighbourhood is balanced (thin plates).
Vec3f outward(const VoxelGrid& g, int x, int y, int z, uint8_t faces) {
    float sx = 0, sy = 0, sz = 0;
    for (int dx = -2; dx <= 2; dx++)
        for (int dy = -2; dy <= 2; dy++)
            for (int dz = -2; dz <= 2; dz++) {
                int d2 = dx * dx + dy * dy + dz * dz;
                // The d2 limit trims the 5 x 5 x 5 cube to a rough ball: (2, 1, 1) has d2 = 6 and
                // counts, (2, 2, 0) has 8 and does not. Cells beyond the grid count as empty.
                if (d2 == 0 || d2 > 6 || g.filled(x + dx, y + dy, z + dz)) continue;
                float w = 1.0f / float(d2);
                sx += dx * w, sy += dy * w, sz += dz * w;
            }
    float fx = float(!!(faces & KV6_FACE_XPOS)) - float(!!(faces & KV6_FACE_XNEG));
    float fy = float(!!(faces & KV6_FACE_YPOS)) - float(!!(faces & KV6_FACE_YNEG));
    float fz = float(!!(faces & KV6_FACE_BOTTOM)) - float(!!(faces & KV6_FACE_TOP));
    // Keep the direction on the open side of the voxel's faces.
    if (sx * fx + sy * fy + sz * fz <= 0.0f || (sx == 0 && sy == 0 && sz == 0)) {
        // Reached when the neighbourhood sum is zero or does not lean towards the open faces. In
        // the middle of a wide one-voxel plate lying flat both sums vanish, so the choice below
        // turns the normal up.
        sx = fx, sy = fy, sz = fz;
        if (sx == 0 && sy == 0 && sz == 0) {
            // Open on opposite sides only: pick the first open face.
            if (faces & KV6_FACE_TOP)
                sz = -1;
            else if (faces & KV6_FACE_YPOS)
                sy = 1;
            else if (faces & KV6_FACE_XPOS)
                sx = 1;
            else
                sz = 1;
        }
    }
    return {sx, sy, sz};
}

}  // namespace

// Writes a 32-byte header, 8 bytes per voxel, then one u32 per x and one u16 per (x, y) column. A
// solid 12 x 12 x 12 block keeps 12^3 - 10^3 = 728 voxels and takes 32 + 5824 + 48 + 288 = 6192
// bytes.
std::vector<uint8_t> kv6_encode(const VoxelGrid& g) {
    struct Rec {
        Rgba c;
        uint16_t z;
        uint8_t faces, normal;
    };
    std::vector<Rec> recs;
    std::vector<uint32_t> xlen(g.xsiz, 0);
    std::vector<uint16_t> ylen(size_t(g.xsiz) * g.ysiz, 0);
    // The loop order is part of the format: the reader places records by counting through the
    // columns in this same order, x outermost and then y.
    for (int x = 0; x < g.xsiz; x++)
        for (int y = 0; y < g.ysiz; y++)
            for (int z = 0; z < g.zsiz; z++) {
                if (!g.filled(x, y, z)) continue;
                uint8_t f = face_bits(g, x, y, z);
                if (!f) continue;
                Vec3f n = outward(g, x, y, z, f);
                recs.push_back({g.at(x, y, z), uint16_t(z), f, kv6_nearest_normal(n.x, n.y, n.z)});
                xlen[x]++;
                ylen[size_t(x) * g.ysiz + y]++;
            }

    std::vector<uint8_t> b;
    for (char c : {'K', 'v', 'x', 'l'}) b.push_back(uint8_t(c));
    put_u32(b, uint32_t(g.xsiz));
    put_u32(b, uint32_t(g.ysiz));
    put_u32(b, uint32_t(g.zsiz));
    put_f32(b, g.xpivot);
    put_f32(b, g.ypivot);
    put_f32(b, g.zpivot);
    put_u32(b, uint32_t(recs.size()));
    for (const Rec& r : recs) {
        b.push_back(r.c.b);
        b.push_back(r.c.g);
        b.push_back(r.c.r);
        b.push_back(128);  // alpha byte: unused by the game, conventional value
        put_u16(b, r.z);
        b.push_back(r.faces);
        b.push_back(r.normal);
    }
    for (uint32_t v : xlen) put_u32(b, v);
    for (uint16_t v : ylen) put_u16(b, v);
    return b;
}

// Checks sizes and tables before reading any record. The dimensions and pivot are stored in m
// before the tables are checked, so after a false return m may be partly overwritten and must not
// be used.
bool kv6_decode(const std::vector<uint8_t>& d, Kv6File& m, std::string& why) {
    // These readers do no bounds check of their own, so the size tests below must come before the
    // reads they cover.
    auto u32 = [&](size_t o) {
        return uint32_t(d[o]) | uint32_t(d[o + 1]) << 8 | uint32_t(d[o + 2]) << 16 | uint32_t(d[o + 3]) << 24;
    };
    auto u16 = [&](size_t o) { return uint16_t(d[o] | d[o + 1] << 8); };
    auto f32 = [&](size_t o) {
        uint32_t v = u32(o);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    };
    if (d.size() < 32 || std::memcmp(d.data(), "Kvxl", 4) != 0) {
        why = "not a Kvxl file";
        return false;
    }
    uint32_t xs = u32(4), ys = u32(8), zs = u32(12), n = u32(28);
    if (xs == 0 || ys == 0 || zs == 0 || xs > 1024 || ys > 1024 || zs > 1024) {
        why = "bad size";
        return false;
    }
    // Computed in 64 bits, because 8 * n alone can pass 2^32 and would wrap in 32. Extra bytes
    // after the tables are tolerated.
    uint64_t need = 32ull + 8ull * n + 4ull * xs + 2ull * xs * ys;
    if (need > d.size()) {
        why = "counts reach beyond the file";
        return false;
    }
    m.xsiz = int(xs), m.ysiz = int(ys), m.zsiz = int(zs);
    m.xpivot = f32(16), m.ypivot = f32(20), m.zpivot = f32(24);
    m.voxels.clear();
    size_t xoff = 32 + 8ull * n, yoff = xoff + 4ull * xs;
    uint64_t xsum = 0, ysum = 0;
    for (uint32_t x = 0; x < xs; x++) {
        uint64_t col = 0;
        for (uint32_t y = 0; y < ys; y++) col += u16(yoff + 2 * (size_t(x) * ys + y));
        if (col != u32(xoff + 4 * x)) {
            why = "column table does not match its x total";
            return false;
        }
        xsum += u32(xoff + 4 * x);
        ysum += col;
    }
    // With the column counts adding up to n, v below stays under n and each record read lies
    // inside the length already checked.
    if (xsum != n || ysum != n) {
        why = "column tables do not add up to the voxel count";
        return false;
    }
    size_t v = 0;
    for (uint32_t x = 0; x < xs; x++)
        for (uint32_t y = 0; y < ys; y++) {
            int len = u16(yoff + 2 * (size_t(x) * ys + y));
            for (int k = 0; k < len; k++, v++) {
                size_t o = 32 + 8 * v;
                Kv6Voxel vox{uint16_t(x), uint16_t(y), u16(o + 4), rgba(d[o + 2], d[o + 1], d[o], d[o + 3]),
                             d[o + 6],    d[o + 7]};
                if (vox.z >= zs) {
                    why = "voxel below the model";
                    return false;
                }
                m.voxels.push_back(vox);
            }
        }
    return true;
}

// Collects shaded quads, measures their bounds, then fills them into an image of that size.
// Shading follows the cube faces; the stored normals are not used.
Image kv6_render_view(const Kv6File& m, float yaw_deg, int s, Rgba team_color) {
    // Orthographic view from 30 degrees above the horizon. Drawing axes: X =
    // file x, Y = up (zsiz - z), Z = file y. Every open face that looks towards
    // the camera becomes a shaded quad; quads are painted far to near.
    const float yaw = yaw_deg * float(M_PI) / 180.0f, pitch = 30.0f * float(M_PI) / 180.0f;
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const float ox = m.xsiz * 0.5f, oz = m.ysiz * 0.5f;
    struct V3 {
        float x, y, z;
    };
    // Centres the model in x and z, turns it by yaw, then tilts it. py is negated because image
    // rows run downwards, and depth grows towards the camera.
    auto project = [&](V3 p, float& px, float& py, float& depth) {
        float X = p.x - ox, Z = p.z - oz;
        float xr = X * cy - Z * sy, zr = X * sy + Z * cy;
        px = xr * s;
        py = -(p.y * cp - zr * sp) * s;
        depth = p.y * sp + zr * cp;
    };
    // Given in axes already turned by yaw, so the light stays put relative to the viewer while the
    // model turns.
    const V3 light = {-0.45f, 0.8f, 0.4f};
    struct Quad {
        float depth;
        float xy[8];
        Rgba c;
    };
    std::vector<Quad> quads;
    // Face bit order: -x, +x, -y, +y, top, bottom (file axes).
    const V3 normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}};
    for (const Kv6Voxel& v : m.voxels) {
        float x0 = v.x, x1 = v.x + 1.0f, z0 = v.y, z1 = v.y + 1.0f;
        float y0 = float(m.zsiz - 1 - v.z), y1 = y0 + 1.0f;
        const V3 corners[6][4] = {
            {{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}},
            {{x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}},
            {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}},
            {{x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}},
            {{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}},
            {{x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}},
        };
        Rgba base = (v.color.r | v.color.g | v.color.b) ? rgba(v.color.r, v.color.g, v.color.b) : team_color;
        for (int f = 0; f < 6; f++) {
            if (!(v.faces & (1 << f))) continue;
            V3 n = normals[f];
            float nx = n.x * cy - n.z * sy, nz = n.x * sy + n.z * cy;
            // The same projection as depth, applied to the normal: top faces give 0.5 at any yaw
            // and bottom faces -0.5, so bottoms are not drawn.
            if (n.y * sp + nz * cp <= 0.0f) continue;  // faces away from the camera
            Quad q;
            float dsum = 0;
            for (int k = 0; k < 4; k++) {
                float d;
                project(corners[f][k], q.xy[2 * k], q.xy[2 * k + 1], d);
                dsum += d;
            }
            q.depth = dsum * 0.25f;
            float lit = std::max(0.0f, nx * light.x + n.y * light.y + nz * light.z);
            // Unlit faces keep 0.55 of their colour; a top face has lit = 0.8 and gets 0.55 + 0.4
            // = 0.95.
            q.c = shade(base, 0.55f + 0.5f * lit);
            quads.push_back(q);
        }
    }
    if (quads.empty()) return Image(s * 4, s * 4, clear_px);
    float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
    for (const Quad& q : quads)
        for (int k = 0; k < 4; k++) {
            minx = std::min(minx, q.xy[2 * k]), maxx = std::max(maxx, q.xy[2 * k]);
            miny = std::min(miny, q.xy[2 * k + 1]), maxy = std::max(maxy, q.xy[2 * k + 1]);
        }
    // Far quads come first so that nearer ones cover them; the stable sort keeps equal depths in
    // voxel order, which makes the picture repeatable.
    std::stable_sort(quads.begin(), quads.end(),
                     [](const Quad& a, const Quad& b) { return a.depth < b.depth; });
    const int pad = 4;
    // The extra 1 makes up for truncation: a span of 10.7 gives 10 + 8 + 1 = 19 pixels.
    Image img(int(maxx - minx) + 2 * pad + 1, int(maxy - miny) + 2 * pad + 1, clear_px);
    for (const Quad& q : quads) {
        std::vector<float> p(q.xy, q.xy + 8);
        for (int k = 0; k < 4; k++) p[2 * k] += pad - minx, p[2 * k + 1] += pad - miny;
        img.fill_poly(p, q.c);
    }
    return img;
}

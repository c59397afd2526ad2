#include "kv6.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const std::array<Vec3f, 256>& kv6_normal_table()
{
    static const std::array<Vec3f, 256> table = [] {
        std::array<Vec3f, 256> t{};
        const double g = (3.0 - std::sqrt(5.0)) / 2.0;
        auto r5 = [](double v) { return float(std::round(v * 100000.0) / 100000.0); };
        for (int i = 0; i < 255; i++) {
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

uint8_t kv6_nearest_normal(float x, float y, float z)
{
    float len = std::sqrt(x * x + y * y + z * z);
    if (len < 1e-6f)
        return 0; // no preferred direction: face up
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

VoxelGrid::VoxelGrid(int x, int y, int z)
    : xsiz(x), ysiz(y), zsiz(z), xpivot(x * 0.5f), ypivot(y * 0.5f), zpivot(z * 0.5f),
      solid(size_t(x) * y * z, 0), color(size_t(x) * y * z)
{
}

void VoxelGrid::set(int x, int y, int z, Rgba c)
{
    if (!in(x, y, z))
        return;
    solid[index(x, y, z)] = 1;
    color[index(x, y, z)] = c;
}

void VoxelGrid::clear(int x, int y, int z)
{
    if (in(x, y, z))
        solid[index(x, y, z)] = 0;
}

void VoxelGrid::box(int x0, int y0, int z0, int x1, int y1, int z1, Rgba c)
{
    for (int x = x0; x < x1; x++)
        for (int y = y0; y < y1; y++)
            for (int z = z0; z < z1; z++)
                set(x, y, z, c);
}

void VoxelGrid::paint(int x0, int y0, int z0, int x1, int y1, int z1, Rgba c)
{
    for (int x = x0; x < x1; x++)
        for (int y = y0; y < y1; y++)
            for (int z = z0; z < z1; z++)
                if (filled(x, y, z))
                    color[index(x, y, z)] = c;
}

void VoxelGrid::pivot_from_bottom(float px, float py, float pz_bottom)
{
    xpivot = px;
    ypivot = py;
    zpivot = float(zsiz) - pz_bottom;
}

int VoxelGrid::count() const
{
    int n = 0;
    for (uint8_t s : solid)
        n += s;
    return n;
}

namespace {

void put_u32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put_f32(std::vector<uint8_t>& b, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put_u32(b, v);
}

uint8_t face_bits(const VoxelGrid& g, int x, int y, int z)
{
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
Vec3f outward(const VoxelGrid& g, int x, int y, int z, uint8_t faces)
{
    float sx = 0, sy = 0, sz = 0;
    for (int dx = -2; dx <= 2; dx++)
        for (int dy = -2; dy <= 2; dy++)
            for (int dz = -2; dz <= 2; dz++) {
                int d2 = dx * dx + dy * dy + dz * dz;
                if (d2 == 0 || d2 > 6 || g.filled(x + dx, y + dy, z + dz))
                    continue;
                float w = 1.0f / float(d2);
                sx += dx * w, sy += dy * w, sz += dz * w;
            }
    float fx = float(!!(faces & KV6_FACE_XPOS)) - float(!!(faces & KV6_FACE_XNEG));
    float fy = float(!!(faces & KV6_FACE_YPOS)) - float(!!(faces & KV6_FACE_YNEG));
    float fz = float(!!(faces & KV6_FACE_BOTTOM)) - float(!!(faces & KV6_FACE_TOP));
    // Keep the direction on the open side of the voxel's faces.
    if (sx * fx + sy * fy + sz * fz <= 0.0f || (sx == 0 && sy == 0 && sz == 0)) {
        sx = fx, sy = fy, sz = fz;
        if (sx == 0 && sy == 0 && sz == 0) {
            // Open on opposite sides only: pick the first open face.
            if (faces & KV6_FACE_TOP) sz = -1;
            else if (faces & KV6_FACE_YPOS) sy = 1;
            else if (faces & KV6_FACE_XPOS) sx = 1;
            else sz = 1;
        }
    }
    return {sx, sy, sz};
}

} // namespace

std::vector<uint8_t> kv6_encode(const VoxelGrid& g)
{
    struct Rec {
        Rgba c;
        uint16_t z;
        uint8_t faces, normal;
    };
    std::vector<Rec> recs;
    std::vector<uint32_t> xlen(g.xsiz, 0);
    std::vector<uint16_t> ylen(size_t(g.xsiz) * g.ysiz, 0);
    for (int x = 0; x < g.xsiz; x++)
        for (int y = 0; y < g.ysiz; y++)
            for (int z = 0; z < g.zsiz; z++) {
                if (!g.filled(x, y, z))
                    continue;
                uint8_t f = face_bits(g, x, y, z);
                if (!f)
                    continue;
                Vec3f n = outward(g, x, y, z, f);
                recs.push_back({g.at(x, y, z), uint16_t(z), f, kv6_nearest_normal(n.x, n.y, n.z)});
                xlen[x]++;
                ylen[size_t(x) * g.ysiz + y]++;
            }

    std::vector<uint8_t> b;
    b.insert(b.end(), {'K', 'v', 'x', 'l'});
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
        b.push_back(128); // alpha byte: unused by the game, conventional value
        put_u16(b, r.z);
        b.push_back(r.faces);
        b.push_back(r.normal);
    }
    for (uint32_t v : xlen)
        put_u32(b, v);
    for (uint16_t v : ylen)
        put_u16(b, v);
    return b;
}

bool kv6_decode(const std::vector<uint8_t>& d, Kv6File& m, std::string& why)
{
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
        for (uint32_t y = 0; y < ys; y++)
            col += u16(yoff + 2 * (size_t(x) * ys + y));
        if (col != u32(xoff + 4 * x)) {
            why = "column table does not match its x total";
            return false;
        }
        xsum += u32(xoff + 4 * x);
        ysum += col;
    }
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
                Kv6Voxel vox{uint16_t(x), uint16_t(y), u16(o + 4), rgba(d[o + 2], d[o + 1], d[o], d[o + 3]), d[o + 6],
                             d[o + 7]};
                if (vox.z >= zs) {
                    why = "voxel below the model";
                    return false;
                }
                m.voxels.push_back(vox);
            }
        }
    return true;
}

Image kv6_render_view(const Kv6File& m, float yaw_deg, int s, Rgba team_color)
{
    // Dimetric projection: screen x = rotated x, screen y from height and depth.
    float yaw = yaw_deg * float(M_PI) / 180.0f;
    float ca = std::cos(yaw), sa = std::sin(yaw);
    float cx = m.xsiz * 0.5f, cy = m.ysiz * 0.5f;
    struct P {
        float sx, sy, depth;
        Rgba c;
    };
    std::vector<P> pts;
    float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
    for (const Kv6Voxel& v : m.voxels) {
        float x = v.x + 0.5f - cx, y = v.y + 0.5f - cy, h = float(m.zsiz - v.z) - 0.5f;
        float rx = x * ca - y * sa, ry = x * sa + y * ca; // ry: towards the viewer
        float sx = rx * s, sy = -h * s * 0.87f - ry * s * 0.5f;
        Rgba c = (v.color.r | v.color.g | v.color.b) ? rgba(v.color.r, v.color.g, v.color.b) : team_color;
        pts.push_back({sx, sy, ry + h * 0.01f, c});
        minx = std::min(minx, sx), maxx = std::max(maxx, sx);
        miny = std::min(miny, sy), maxy = std::max(maxy, sy);
    }
    if (pts.empty())
        return Image(s * 4, s * 4, rgba(0, 0, 0, 0));
    std::sort(pts.begin(), pts.end(), [](const P& a, const P& b) { return a.depth < b.depth; });
    int pad = s * 2;
    Image img(int(maxx - minx) + 2 * pad, int(maxy - miny) + 2 * pad, clear_px);
    for (const P& p : pts) {
        int x = int(p.sx - minx) + pad - s / 2, y = int(p.sy - miny) + pad - s / 2;
        // A voxel as a small cube: top face light, front face dark.
        int top = std::max(1, s / 2);
        img.fill_rect(x, y - top, s, top, shade(p.c, 1.15f));
        img.fill_rect(x, y, s, s, shade(p.c, 0.8f));
        img.fill_rect(x + s - std::max(1, s / 4), y, std::max(1, s / 4), s, shade(p.c, 0.65f));
    }
    return img;
}

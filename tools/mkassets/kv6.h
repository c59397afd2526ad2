// KV6 voxel models for mkassets: a dense solid grid that the model builders
// fill voxel by voxel, the writer that turns it into a "Kvxl" file (surface
// voxels only, column tables, visible-face bits, normal indices from the
// game's 256-entry normal table), and a reader used to check what was written
// and to draw the contact sheet. Axes are the file's: x, y horizontal, z down
// (z = 0 is the top layer). Single-threaded tool code.
#pragma once

#include "image.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Face bits of a voxel record, as the client reads them.
enum : uint8_t {
    KV6_FACE_XNEG = 1,    // face at x
    KV6_FACE_XPOS = 2,    // face at x + 1
    KV6_FACE_YNEG = 4,    // face at y
    KV6_FACE_YPOS = 8,    // face at y + 1
    KV6_FACE_TOP = 16,    // face at z (up)
    KV6_FACE_BOTTOM = 32  // face at z + 1 (down)
};

struct Vec3f {
    float x, y, z;
};

// The normal table: entry i < 255 on the golden-angle spiral, 255 = (0, 0, 1),
// rounded to 5 decimals.
const std::array<Vec3f, 256>& kv6_normal_table();
// Index of the table entry closest in direction to (x, y, z) (file axes).
uint8_t kv6_nearest_normal(float x, float y, float z);

// Dense model under construction. A cell is empty or holds a colour; the
// colour (0, 0, 0) marks a team-colour voxel.
struct VoxelGrid {
    int xsiz, ysiz, zsiz;
    float xpivot, ypivot, zpivot;  // file convention: zpivot measured from the top
    std::vector<uint8_t> solid;
    std::vector<Rgba> color;

    VoxelGrid(int x, int y, int z);
    bool in(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < xsiz && y < ysiz && z < zsiz;
    }
    size_t index(int x, int y, int z) const { return (size_t(x) * ysiz + y) * zsiz + z; }
    bool filled(int x, int y, int z) const { return in(x, y, z) && solid[index(x, y, z)]; }
    Rgba at(int x, int y, int z) const { return color[index(x, y, z)]; }
    void set(int x, int y, int z, Rgba c);
    void clear(int x, int y, int z);
    // Box of cells [x0, x1) x [y0, y1) x [z0, z1), clipped to the grid.
    void box(int x0, int y0, int z0, int x1, int y1, int z1, Rgba c);
    // Recolours the solid cells of a box (shape unchanged).
    void paint(int x0, int y0, int z0, int x1, int y1, int z1, Rgba c);
    // Pivot from the hit-box convention: x, y as given, z measured from the bottom.
    void pivot_from_bottom(float px, float py, float pz_bottom);
    int count() const;
};

// Serialises the grid's surface voxels. Interior voxels (no exposed face) are
// left out, as the format expects.
std::vector<uint8_t> kv6_encode(const VoxelGrid& g);

struct Kv6Voxel {
    uint16_t x, y, z;
    Rgba color;  // alpha byte as stored
    uint8_t faces, normal;
};

struct Kv6File {
    int xsiz = 0, ysiz = 0, zsiz = 0;
    float xpivot = 0, ypivot = 0, zpivot = 0;
    std::vector<Kv6Voxel> voxels;
};

// Strict parse: magic, every count against the file length, column tables
// consistent with the voxel count. Returns false with a reason on bad input.
bool kv6_decode(const std::vector<uint8_t>& data, Kv6File& out, std::string& why);

// Orthographic picture of a model, seen from above at 30 degrees from the
// side given by yaw (degrees about the vertical); team-colour voxels drawn in
// team_color. Used by the contact sheet.
Image kv6_render_view(const Kv6File& m, float yaw_deg, int px_per_voxel, Rgba team_color);

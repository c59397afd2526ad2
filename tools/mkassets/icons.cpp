/*
 * Draws a cube with one block missing, once for each size in ICON_SIZES. Corner points are
 * fractions of the size, and three calls of face fill the visible sides cell by cell from one
 * shared random generator. The notch is painted over the finished faces and the dark outline goes
 * on last, so that it follows the final silhouette.
 */
#include "icons.h"

#include <cmath>
#include <string>

namespace {

struct Pt {
    float x, y;
};

Pt lerp(Pt a, Pt b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// A face of the cube: corners a, b, c, d in order; `cells` lines a side.
void face(Image& img, Pt a, Pt b, Pt c, Pt d, Rgba fill, Rgba seam, int cells, Rng& rng) {
    // Each voxel of the face gets its own shade, as a dug-out block would.
    for (int i = 0; i < cells; i++)
        for (int j = 0; j < cells; j++) {
            float u0 = float(i) / cells, u1 = float(i + 1) / cells;
            float v0 = float(j) / cells, v1 = float(j + 1) / cells;
            // Maps u along a to b and v along a to d, so the corners must be passed in order round
            // the face; swapping two would twist the grid.
            auto at = [&](float u, float v) { return lerp(lerp(a, b, u), lerp(d, c, u), v); };
            Pt p0 = at(u0, v0), p1 = at(u1, v0), p2 = at(u1, v1), p3 = at(u0, v1);
            // One draw per cell, in loop order. Changing the loops or the order of the faces gives
            // every later cell another shade.
            Rgba c0 = shade(fill, 0.9f + 0.2f * rng.unit());
            img.fill_poly({p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y}, c0);
        }
    if (cells < 2) return;
    for (int k = 1; k < cells; k++) {
        float t = float(k) / cells;
        Pt p = lerp(a, b, t), q = lerp(d, c, t);
        img.line(int(p.x), int(p.y), int(q.x), int(q.y), seam);
        p = lerp(a, d, t), q = lerp(b, c, t);
        img.line(int(p.x), int(p.y), int(q.x), int(q.y), seam);
    }
}

Image icon(int size) {
    Image img(size, size);
    float s = float(size);
    // An isometric cube filling the square: top, left and right faces.
    Pt top = {0.5f * s, 0.04f * s}, left = {0.06f * s, 0.28f * s}, right = {0.94f * s, 0.28f * s};
    Pt centre = {0.5f * s, 0.52f * s}, bottom_left = {0.06f * s, 0.74f * s};
    Pt bottom_right = {0.94f * s, 0.74f * s}, bottom = {0.5f * s, 0.98f * s};
    // Sizes 16 and 22 get plain faces without seams or notch, 24 and 32 get two cells a side, and
    // larger ones four.
    int cells = size >= 48 ? 4 : size >= 24 ? 2 : 1;
    Rng rng{uint64_t(size)};
    const Rgba grass = rgba(92, 170, 64), soil = rgba(150, 100, 58), stone = rgba(112, 76, 46);
    face(img, left, top, right, centre, grass, shade(grass, 0.7f), cells, rng);
    face(img, left, centre, bottom, bottom_left, soil, shade(soil, 0.7f), cells, rng);
    face(img, centre, right, bottom_right, bottom, stone, shade(stone, 0.7f), cells, rng);
    // One block quarried out of the top face's front corner, showing the
    // darker inside.
    if (cells >= 2) {
        float f = 1.0f / cells;
        Pt a = lerp(centre, left, f), b = lerp(centre, right, f);
        // The fourth corner of the parallelogram. At size 64, a is (24.96, 29.44), b is (39.04,
        // 29.44) and the centre is (32, 33.28), which puts it at (32, 25.6).
        Pt inner = {a.x + b.x - centre.x, a.y + b.y - centre.y};
        Pt down = {0, (bottom.y - centre.y) * f};
        img.fill_poly({a.x, a.y, inner.x, inner.y, b.x, b.y, centre.x, centre.y}, rgba(40, 28, 20));
        Pt a2 = {a.x + down.x, a.y + down.y}, b2 = {b.x + down.x, b.y + down.y};
        Pt c2 = {centre.x + down.x, centre.y + down.y};
        img.fill_poly({a.x, a.y, centre.x, centre.y, c2.x, c2.y, a2.x, a2.y}, shade(soil, 0.55f));
        img.fill_poly({centre.x, centre.y, b.x, b.y, b2.x, b2.y, c2.x, c2.y}, shade(stone, 0.55f));
    }
    img.outline_alpha(rgba(24, 20, 16));
    return img;
}

}  // namespace

std::vector<PictureAsset> icons_build() {
    std::vector<PictureAsset> out;
    for (int size : ICON_SIZES) {
        std::string n = std::to_string(size);
        out.push_back({"hicolor/" + n + "x" + n + "/apps/cubequarrier.png", icon(size)});
    }
    return out;
}

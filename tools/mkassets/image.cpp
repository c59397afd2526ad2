/*
 * A small software canvas: shapes, text and pasted pictures are drawn into a row-major array of
 * RGBA pixels, which png_write then saves. Shapes either clip their loops to the picture or go
 * through set and blend, which drop pixels outside it, so callers may draw over the edge. Drawing
 * overwrites the old pixel, alpha included; blending happens just in blend and in paste when asked
 * for. Discs, rings and polygons test pixel centres, which lie half a pixel from the integer
 * coordinates.
 */
#include "image.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Up to 1 the factor darkens towards black, above 1 it moves the channel towards white, which it
// reaches at 2. A channel of 100 becomes 70 at 0.7 and 178 at 1.5. Alpha is kept.
Rgba shade(Rgba c, float f) {
    auto ch = [f](uint8_t v) {
        float x = f <= 1.0f ? v * f : v + (255 - v) * (f - 1.0f);
        return uint8_t(std::clamp(int(std::lround(x)), 0, 255));
    };
    return Rgba{ch(c.r), ch(c.g), ch(c.b), c.a};
}

// Nothing is clamped here, so t must stay between 0 and 1 or a channel can leave the byte range.
// Alpha is mixed like the colours.
Rgba mix(Rgba a, Rgba b, float t) {
    auto ch = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * t)); };
    return Rgba{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

Image::Image(int width, int height, Rgba fill) : w(width), h(height), px(size_t(width) * height, fill) {}

void Image::set(int x, int y, Rgba c) {
    if (inside(x, y)) px[size_t(y) * w + x] = c;
}

void Image::blend(int x, int y, Rgba c) {
    if (!inside(x, y) || c.a == 0) return;
    Rgba& d = px[size_t(y) * w + x];
    // An opaque source hides what is below, and a fully transparent target has no colour worth
    // mixing in, so both are plain copies.
    if (c.a == 255 || d.a == 0) {
        d = c;
        return;
    }
    // Colours are stored without alpha multiplied in, so the weighted sum is divided by the
    // resulting alpha, which is above zero here. White with alpha 128 over opaque black gives grey
    // 128 with alpha 255.
    float sa = c.a / 255.0f, da = d.a / 255.0f;
    float oa = sa + da * (1.0f - sa);
    auto ch = [&](uint8_t s, uint8_t t) {
        return uint8_t(std::lround((s * sa + t * da * (1.0f - sa)) / oa));
    };
    d = Rgba{ch(c.r, d.r), ch(c.g, d.g), ch(c.b, d.b), uint8_t(std::lround(oa * 255.0f))};
}

// Clips the loop bounds instead of testing each pixel, so the direct write stays in range. A width
// or height of zero or less draws nothing.
void Image::fill_rect(int x, int y, int rw, int rh, Rgba c) {
    for (int j = std::max(0, y); j < std::min(h, y + rh); j++)
        for (int i = std::max(0, x); i < std::min(w, x + rw); i++) px[size_t(j) * w + i] = c;
}

// The frame is one pixel thick and lies inside the rectangle. Corners are painted twice, which
// does not show because fill_rect overwrites.
void Image::outline_rect(int x, int y, int rw, int rh, Rgba c) {
    fill_rect(x, y, rw, 1, c);
    fill_rect(x, y + rh - 1, rw, 1, c);
    fill_rect(x, y, 1, rh, c);
    fill_rect(x + rw - 1, y, 1, rh, c);
}

void Image::fill_disc(float cx, float cy, float r, Rgba c) {
    // The negative inner radius switches off the test for a hole.
    fill_ring(cx, cy, -1.0f, r, c);
}

void Image::fill_ring(float cx, float cy, float r_in, float r_out, Rgba c) {
    int x0 = int(std::floor(cx - r_out)), x1 = int(std::ceil(cx + r_out));
    int y0 = int(std::floor(cy - r_out)), y1 = int(std::ceil(cy + r_out));
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float d2 = dx * dx + dy * dy;
            if (d2 <= r_out * r_out && (r_in < 0 || d2 >= r_in * r_in)) set(x, y, c);
        }
}

// Bresenham's algorithm with integers only, for any direction, both ends included. `dy` is kept
// negative so that one error term serves both axes, and a pass may step in x and y at once. From
// (0,0) to (3,1) it sets (0,0), (1,0), (2,1) and (3,1).
void Image::line(int x0, int y0, int x1, int y1, Rgba c) {
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        set(x0, y0, c);
        if (x0 == x1 && y0 == y1) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Fills row by row with the even-odd rule, so areas enclosed twice by a self-crossing outline stay
// empty. Points are x, y pairs and the last joins the first; fewer than three draw nothing.
void Image::fill_poly(const std::vector<float>& xy, Rgba c) {
    size_t n = xy.size() / 2;
    if (n < 3) return;
    float ymin = xy[1], ymax = xy[1];
    for (size_t i = 0; i < n; i++) {
        ymin = std::min(ymin, xy[2 * i + 1]);
        ymax = std::max(ymax, xy[2 * i + 1]);
    }
    std::vector<float> xs;
    for (int y = std::max(0, int(std::floor(ymin))); y <= std::min(h - 1, int(std::ceil(ymax))); y++) {
        float fy = y + 0.5f;
        xs.clear();
        for (size_t i = 0; i < n; i++) {
            float ax = xy[2 * i], ay = xy[2 * i + 1];
            float bx = xy[2 * ((i + 1) % n)], by = xy[2 * ((i + 1) % n) + 1];
            // One end counts and the other does not, so a corner lying exactly on the row is not
            // counted twice and crossings come in pairs. Horizontal edges never match, which keeps
            // the division away from zero.
            if ((ay <= fy && by > fy) || (by <= fy && ay > fy))
                xs.push_back(ax + (fy - ay) / (by - ay) * (bx - ax));
        }
        std::sort(xs.begin(), xs.end());
        // Takes the pixels whose centres lie between the two crossings: 2.2 to 5.0 gives pixels 2,
        // 3 and 4.
        for (size_t k = 0; k + 1 < xs.size(); k += 2)
            for (int x = int(std::ceil(xs[k] - 0.5f)); x <= int(std::floor(xs[k + 1] - 0.5f)); x++)
                set(x, y, c);
    }
}

void Image::fill_star(float cx, float cy, float r, Rgba c, float rot) {
    std::vector<float> p;
    for (int i = 0; i < 10; i++) {
        // Ten corners, 36 degrees apart, alternate between the outer and inner radius. The quarter
        // turn taken off points the first one up, since y grows downwards.
        float a = rot + float(M_PI) * i / 5.0f - float(M_PI) / 2.0f;
        float rr = (i % 2) ? r * 0.4f : r;
        p.push_back(cx + rr * std::cos(a));
        p.push_back(cy + rr * std::sin(a));
    }
    fill_poly(p, c);
}

// Each source pixel becomes a block of scale x scale pixels. Without blending, transparent source
// pixels also overwrite the target.
void Image::paste(const Image& img, int x, int y, int scale, bool alpha_blend) {
    for (int j = 0; j < img.h * scale; j++)
        for (int i = 0; i < img.w * scale; i++) {
            Rgba c = img.px[size_t(j / scale) * img.w + i / scale];
            if (alpha_blend)
                blend(x + i, y + j, c);
            else
                set(x + i, y + j, c);
        }
}

void Image::outline_alpha(Rgba c) {
    // Neighbours are read from a copy; otherwise each new outline pixel would count as solid and
    // the outline would spread across the picture.
    Image src = *this;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (src.get(x, y).a != 0) continue;
            bool near = src.get(x - 1, y).a > 127 || src.get(x + 1, y).a > 127 || src.get(x, y - 1).a > 127 ||
                        src.get(x, y + 1).a > 127;
            if (near) set(x, y, c);
        }
}

// ------------------------------------------------------------------ font

namespace {

struct Glyph {
    char ch;
    const char* rows[7];
};

// Each row: five characters, '#' set.
const Glyph font_glyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'_', {"     ", "     ", "     ", "     ", "     ", "     ", "#####"}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'x', {"     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'\'', {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "}},
};

const Glyph* glyph_for(char c) {
    // The table has its own small 'x', so that letter keeps its case while the others use the
    // capitals.
    if (c >= 'a' && c <= 'z' && c != 'x') c = char(c - 'a' + 'A');
    for (const Glyph& g : font_glyphs)
        if (g.ch == c) return &g;
    return nullptr;
}

}  // namespace

void text_draw(Image& img, int x, int y, const std::string& s, Rgba c, int scale) {
    for (char ch : s) {
        if (const Glyph* g = glyph_for(ch))
            for (int row = 0; row < 7; row++)
                for (int col = 0; col < 5; col++)
                    if (g->rows[row][col] == '#')
                        img.fill_rect(x + col * scale, y + row * scale, scale, scale, c);
        // Five columns and a gap of one. Characters without a glyph, such as the space, draw
        // nothing but still advance.
        x += 6 * scale;
    }
}

int text_width(const std::string& s, int scale) {
    // The gap after the last character is taken off: three characters at scale 2 are 3 * 12 - 2 =
    // 34 pixels wide.
    return s.empty() ? 0 : int(s.size()) * 6 * scale - scale;
}

bool png_write(const std::string& path, const Image& img) {
    // The encoder's default input is four bytes per pixel in the order red, green, blue, alpha, so
    // the pixels are unpacked explicitly and do not depend on how Rgba is laid out.
    std::vector<unsigned char> raw(size_t(img.w) * img.h * 4);
    for (size_t i = 0; i < img.px.size(); i++) {
        raw[4 * i + 0] = img.px[i].r;
        raw[4 * i + 1] = img.px[i].g;
        raw[4 * i + 2] = img.px[i].b;
        raw[4 * i + 3] = img.px[i].a;
    }
    unsigned err = lodepng::encode(path, raw, unsigned(img.w), unsigned(img.h));
    if (err) {
        std::fprintf(stderr, "mkassets: cannot write %s: %s\n", path.c_str(), lodepng_error_text(err));
        return false;
    }
    return true;
}

// RGBA canvas for mkassets: the pictures, the flag atlas and the contact sheet
// are drawn on it and written as PNG. Plain pixel-art primitives only: no
// anti-aliasing, so every picture stays sharp under nearest filtering.
// Single-threaded tool code; no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

constexpr Rgba rgba(int r, int g, int b, int a = 255) {
    return Rgba{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
}
constexpr Rgba clear_px = {0, 0, 0, 0};

// Colour scaled towards black (f < 1) or white (f > 1), alpha kept.
Rgba shade(Rgba c, float f);
Rgba mix(Rgba a, Rgba b, float t);

struct Image {
    int w = 0, h = 0;
    std::vector<Rgba> px;  // rows top first

    Image() = default;
    Image(int width, int height, Rgba fill = clear_px);

    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    Rgba get(int x, int y) const { return inside(x, y) ? px[size_t(y) * w + x] : clear_px; }
    void set(int x, int y, Rgba c);
    // Alpha-composites c over the pixel.
    void blend(int x, int y, Rgba c);

    void fill_rect(int x, int y, int rw, int rh, Rgba c);
    void outline_rect(int x, int y, int rw, int rh, Rgba c);
    // Filled disc by pixel centres, centre and radius in pixels (fractions allowed).
    void fill_disc(float cx, float cy, float r, Rgba c);
    void fill_ring(float cx, float cy, float r_in, float r_out, Rgba c);
    void line(int x0, int y0, int x1, int y1, Rgba c);
    // Filled polygon by pixel centres (even-odd), coordinates in pixels.
    void fill_poly(const std::vector<float>& xy, Rgba c);
    void fill_star(float cx, float cy, float r, Rgba c, float rot = 0.0f);
    // Draws img with its top-left corner at (x, y), scaled by an integer factor.
    void paste(const Image& img, int x, int y, int scale = 1, bool alpha_blend = true);
    // Dark one-pixel outline around every opaque pixel (drawn into clear pixels).
    void outline_alpha(Rgba c);
};

// 5 x 7 pixel font (upper case, digits and common punctuation; lower case
// letters draw as upper case). Advance is 6 pixels per character at scale 1.
void text_draw(Image& img, int x, int y, const std::string& s, Rgba c, int scale = 1);
int text_width(const std::string& s, int scale = 1);

bool png_write(const std::string& path, const Image& img);

// Deterministic generator (xorshift64*) so the assets are the same on every run.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint32_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32);
    }
    float unit() { return float(next() >> 8) * (1.0f / 16777216.0f); }  // [0, 1)
    float signed_unit() { return unit() * 2.0f - 1.0f; }                // [-1, 1)
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
};

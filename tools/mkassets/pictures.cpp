/*
 * Draws the game's pictures in code, with no source artwork, and returns them as a list of output
 * paths and images. Each drawing function starts its own Image, lays shapes over it from back to
 * front, and returns it, so the order of calls within a function decides what covers what. Icons
 * mostly finish with outline_alpha, once the whole silhouette is there. The splash screen and the
 * background tile also draw random numbers from a local generator with a fixed seed. The drawing
 * functions in the unnamed namespace keep no state between calls, and pictures_build at the end
 * runs them and ties each result to its path.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr Rgba OUTLINE = rgba(24, 24, 28);
constexpr Rgba WHITE = rgba(255, 255, 255);

// ------------------------------------------------------------------ splash

// A blocky soldier standing with its feet at (x, ground), 8-pixel blocks split
// into 2-pixel voxels.
void soldier(Image& img, int x, int ground, Rgba team, bool facing_right) {
    // x is the left edge of the 8-pixel legs and ground is the first row below the boots, so the
    // boots fill ground - 4 to ground - 1. The torso sticks out one pixel on both sides, and the
    // whole figure is 34 pixels high.
    const Rgba skin = rgba(226, 178, 136), trousers = rgba(92, 96, 70), boot = rgba(58, 44, 32);
    img.fill_rect(x, ground - 4, 8, 4, boot);
    img.fill_rect(x, ground - 12, 8, 8, trousers);
    img.fill_rect(x + 3, ground - 12, 2, 6, shade(trousers, 0.8f));
    img.fill_rect(x - 1, ground - 24, 10, 12, team);
    img.fill_rect(x - 1, ground - 13, 10, 2, rgba(96, 66, 36));  // belt
    img.fill_rect(x + 1, ground - 32, 6, 8, skin);
    // Drawn after the head because its lowest row covers the top row of the face.
    img.fill_rect(x, ground - 34, 8, 3, team);  // helmet
    img.fill_rect(facing_right ? x + 5 : x + 1, ground - 29, 2, 2, rgba(40, 34, 44));
    // Rifle held across the chest.
    int gx = facing_right ? x + 2 : x - 10;
    // The two gun positions mirror each other about the body centre at x + 4: x + 2 to x + 17
    // facing right, x - 10 to x + 5 facing left. The wooden part below is placed at the end nearer
    // the body in both cases.
    img.fill_rect(gx, ground - 20, 16, 2, rgba(62, 64, 70));
    img.fill_rect(facing_right ? gx : gx + 10, ground - 20, 6, 3, rgba(128, 84, 46));
}

void tent_picture(Image& img, int cx, int ground, Rgba canvas) {
    // Fourteen steps of 2 pixels make a stepped roof 28 high. It widens from 4 pixels at the top
    // (half = 2) to 56 at the ground (half = 28), and gets slightly lighter on the way down.
    for (int row = 0; row < 14; row++) {
        int half = 2 + row * 2;
        img.fill_rect(cx - half, ground - 28 + row * 2, 2 * half, 2, shade(canvas, 0.9f + 0.01f * row));
    }
    img.fill_poly({float(cx - 5), float(ground), float(cx), float(ground - 14), float(cx + 5), float(ground)},
                  rgba(46, 36, 28));
    img.fill_rect(cx - 8, ground - 22, 16, 6, rgba(235, 235, 230));
    img.fill_rect(cx - 2, ground - 22, 4, 6, rgba(200, 30, 30));
    img.fill_rect(cx - 5, ground - 20, 10, 2, rgba(200, 30, 30));
    img.fill_rect(cx - 1, ground - 32, 2, 4, rgba(128, 84, 46));
}

// Painted strictly from far to near: sky, clouds, hills, terrain, trees, camps, title. The terrain
// loop must run before anything that stands on the ground, since it fills the column heights the
// later steps read.
Image splash() {
    Image img(512, 384);
    for (int y = 0; y < 384; y++)  // sky
        img.fill_rect(0, y, 512, 1, mix(rgba(70, 130, 215), rgba(200, 226, 245), std::min(1.0f, y / 260.0f)));
    // The clouds and the terrain share this generator, so one draw more or less in the cloud loop
    // changes the colours of every block below.
    Rng rng(7);
    // Clouds of blocks.
    for (int c = 0; c < 6; c++) {
        int cx = 30 + c * 85 + rng.range(-10, 10), cy = 158 + rng.range(-14, 14);
        for (int k = 0; k < 5; k++) {
            int w = 24 + rng.range(0, 16);
            // Five overlapping slabs form one cloud. The remainders stagger them: x offsets 0, 4,
            // 16, 20, 32 and rises 0, 6, 12, 0, 6 for k = 0 to 4.
            img.fill_rect(cx + k * 8 - (k % 2) * 4, cy - (k % 3) * 6, w, 10, rgba(245, 248, 252));
        }
    }
    // Distant hills, flat and hazy.
    for (int x = 0; x < 512; x += 8) {
        int h = int(40 + 14 * std::sin(x * 0.013f + 2.0f) + 8 * std::sin(x * 0.041f));
        // The height h + 96 carries each strip down to the bottom edge, so no sky can show between
        // the hills and the terrain drawn over them.
        img.fill_rect(x, 384 - 96 - h, 8, h + 96, rgba(150, 178, 200));
    }
    // Voxel terrain, 8-pixel blocks: grass, a few layers of dirt, stone below.
    const int B = 8, rows = 384 / B;
    std::vector<int> height(512 / B);
    for (int col = 0; col < 512 / B; col++) {
        float fx = float(col);
        // Three sine waves of different lengths keep the outline from looking regular. Their sum
        // stays within 13 plus or minus 8.5, so a column is 4 to 21 after truncation, well inside
        // the 48 rows.
        height[col] = int(13 + 4 * std::sin(fx * 0.21f) + 3 * std::sin(fx * 0.077f + 1.3f) +
                          1.5f * std::sin(fx * 0.5f));
        int hgt = height[col];
        for (int row = 0; row < rows; row++) {
            // Rows count down from the top of the image but heights count up from the bottom, so
            // row 47 becomes 0.
            int from_bottom = rows - 1 - row;
            Rgba c;
            if (from_bottom > hgt) {
                // Cells above the ground are left alone, keeping the sky and hills, unless they
                // are at level 9 or lower, where they become water. A column of height 5 gets
                // water at 6 to 9, grass at 5, dirt at 4 to 2 and stone at 1 and 0.
                if (from_bottom > 9) continue;
                c = rgba(60, 110, 180);  // water in the valleys
            } else if (from_bottom == hgt)
                c = rgba(96, 168, 70);
            else if (from_bottom > hgt - 4)
                c = rgba(134, 96, 60);
            else
                c = rng.range(0, 9) == 0 ? rgba(70, 70, 76) : rgba(120, 120, 126);
            c = shade(c, 0.92f + 0.16f * rng.unit());
            img.fill_rect(col * B, row * B, B, B, c);
            // The bevel order settles the corners: the right edge overwrites the bottom right
            // pixel, and the light top edge, drawn last, takes the top right one.
            img.fill_rect(col * B, row * B + B - 1, B, 1, shade(c, 0.75f));
            img.fill_rect(col * B + B - 1, row * B, 1, B, shade(c, 0.8f));
            img.fill_rect(col * B, row * B, B, 1, shade(c, 1.12f));
        }
    }
    // Gives the y of the top edge of a column's grass block, which is the ground value the figures
    // and tents expect. Height 13 gives 384 - 14 * 8 = 272.
    auto ground_y = [&](int col) { return 384 - (height[col] + 1) * B; };
    // Trees.
    for (int col : {5, 27, 58}) {
        // A tree is seven blocks high: three of trunk, a crown of three by three, and one block on
        // top. The crown reaches one column to either side.
        int base = ground_y(col);
        img.fill_rect(col * B, base - 3 * B, B, 3 * B, rgba(110, 74, 40));
        img.fill_rect(col * B - B, base - 6 * B, 3 * B, 3 * B, rgba(58, 128, 52));
        img.fill_rect(col * B, base - 7 * B, B, B, rgba(70, 140, 60));
    }
    // The two camps facing each other.
    tent_picture(img, 11 * B, ground_y(11), rgba(44, 82, 200));
    tent_picture(img, 51 * B, ground_y(51), rgba(40, 160, 60));
    // Each soldier takes its x and its ground from the same column. The legs are one block wide,
    // so the boots rest flush on that block.
    soldier(img, 15 * B, ground_y(15), rgba(44, 82, 200), true);
    soldier(img, 18 * B, ground_y(18), rgba(44, 82, 200), true);
    soldier(img, 46 * B, ground_y(46), rgba(40, 160, 60), false);
    soldier(img, 43 * B, ground_y(43), rgba(40, 160, 60), false);
    // Title with a drop shadow and an outline.
    const std::string title = "CUBEQUARRIER";
    int s = 5, tx = (512 - text_width(title, s)) / 2, ty = 46;
    // The 25 dark copies are spread 2 pixels each way and moved down by 4, so they lie 2 to 6
    // pixels below the title. The dark edge therefore shows at the sides and underneath. The gold
    // text must come after them.
    for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) text_draw(img, tx + dx, ty + dy + 4, title, rgba(30, 30, 40), s);
    text_draw(img, tx, ty, title, rgba(255, 214, 64), s);
    const std::string sub = "DIG  BUILD  FIGHT";
    int sx = (512 - text_width(sub, 2)) / 2;
    text_draw(img, sx + 2, 96 + 2, sub, rgba(30, 30, 40), 2);
    text_draw(img, sx, 96, sub, WHITE, 2);
    return img;
}

// ------------------------------------------------------------------ HUD icons (32 x 32)

Image icon_health() {
    Image img(32, 32);
    // Both white bars come before the red ones. The red bars are inset by 2 pixels, which leaves a
    // white border, and a white bar drawn later would cut through the red upright.
    img.fill_rect(11, 3, 10, 26, WHITE);
    img.fill_rect(3, 11, 26, 10, WHITE);
    img.fill_rect(13, 5, 6, 22, rgba(220, 40, 40));
    img.fill_rect(5, 13, 22, 6, rgba(220, 40, 40));
    img.outline_alpha(OUTLINE);
    return img;
}

Image icon_block() {
    // Isometric cube, three shades of grey.
    Image img(32, 32);
    // The three faces share the corner (16, 16) and reuse each other's edge points, so the cube
    // closes without gaps. Moving one point means moving it in each face that uses it.
    img.fill_poly({16, 3, 29, 9.5f, 16, 16, 3, 9.5f}, rgba(236, 236, 236));
    img.fill_poly({3, 9.5f, 16, 16, 16, 30, 3, 23.5f}, rgba(176, 176, 176));
    img.fill_poly({16, 16, 29, 9.5f, 29, 23.5f, 16, 30}, rgba(128, 128, 128));
    img.outline_alpha(OUTLINE);
    return img;
}

Image icon_grenade() {
    Image img(32, 32);
    img.fill_disc(15, 19, 10.5f, rgba(96, 118, 60));
    for (int y = 11; y <= 27; y += 4) img.fill_rect(5, y, 21, 1, rgba(66, 82, 40));
    for (int x = 9; x <= 21; x += 4) img.fill_rect(x, 9, 1, 20, rgba(66, 82, 40));
    img.fill_disc(12, 15, 2.5f, rgba(130, 152, 90));
    img.fill_rect(12, 4, 7, 6, rgba(160, 162, 170));  // fuse
    img.fill_rect(19, 5, 8, 3, rgba(140, 142, 150));  // lever
    img.fill_rect(25, 7, 2, 8, rgba(140, 142, 150));
    img.fill_ring(8.5f, 6.5f, 2.0f, 3.5f, rgba(214, 180, 70));  // pin ring
    img.outline_alpha(OUTLINE);
    return img;
}

// Upright cartridge, x centre cx, bullet tip at top.
void cartridge(Image& img, int cx, int top, int width, int case_len, int bullet_len, Rgba bullet) {
    // The cartridge takes bullet_len + case_len rows from top, and its rim is one pixel wider than
    // the case on both sides. Callers must leave room for that and for the outline.
    int x0 = cx - width / 2;
    img.fill_rect(x0, top + bullet_len, width, case_len, rgba(212, 170, 70));
    img.fill_rect(x0, top + bullet_len, 1, case_len, rgba(240, 208, 120));
    img.fill_rect(x0 + width - 1, top + bullet_len, 1, case_len, rgba(170, 130, 50));
    img.fill_rect(x0 - 1, top + bullet_len + case_len - 2, width + 2, 2, rgba(180, 140, 56));  // rim
    for (int k = 0; k < bullet_len; k++) {
        // The square root makes a rounded nose that widens fast and then levels out. With width 7
        // and length 9 the first row is 2 wide, the fourth 5 and the last 7, matching the case.
        // The lower bound of 1 keeps a long thin tip from vanishing.
        int w = std::max(1, int(std::lround(width * std::sqrt((k + 1.0f) / bullet_len))));
        img.fill_rect(cx - w / 2, top + k, w, 1, bullet);
    }
}

Image icon_semiammo() {
    Image img(32, 32);
    cartridge(img, 16, 2, 7, 18, 9, rgba(190, 110, 70));
    img.outline_alpha(OUTLINE);
    return img;
}

Image icon_smgammo() {
    Image img(32, 32);
    cartridge(img, 10, 8, 7, 13, 6, rgba(170, 170, 176));
    cartridge(img, 21, 10, 7, 13, 6, rgba(170, 170, 176));
    img.outline_alpha(OUTLINE);
    return img;
}

Image icon_shotgunammo() {
    Image img(32, 32);
    img.fill_rect(10, 3, 12, 19, rgba(200, 40, 36));
    img.fill_rect(10, 3, 2, 19, rgba(232, 90, 80));
    img.fill_rect(20, 3, 2, 19, rgba(150, 26, 24));
    img.fill_rect(11, 3, 10, 2, rgba(150, 26, 24));  // crimp
    img.fill_rect(10, 22, 12, 6, rgba(212, 170, 70));
    img.fill_rect(9, 27, 14, 2, rgba(180, 140, 56));
    img.fill_rect(10, 22, 2, 6, rgba(240, 208, 120));
    img.outline_alpha(OUTLINE);
    return img;
}

// ------------------------------------------------------------------ gun sights (256 x 256)

Image sight_semi() {
    // Telescopic sight: dark tube ring, fine cross hairs with thick outer posts.
    Image img(256, 256);
    const Rgba ink = rgba(14, 14, 16);
    // Fourteen one-pixel rings run from radius 114 to the image edge at 128, with alpha falling
    // from 255 to 203 on the way out.
    for (int r = 0; r < 14; r++) img.fill_ring(128, 128, 114 + r, 115 + r, rgba(14, 14, 16, 255 - r * 4));
    img.fill_ring(128, 128, 110, 114, rgba(40, 40, 44, 200));
    img.fill_rect(0, 127, 256, 2, ink);
    img.fill_rect(127, 0, 2, 256, ink);
    // The posts end 44 pixels from the centre on all four sides, leaving only the 2-pixel hairs in
    // the aiming area.
    img.fill_rect(14, 125, 70, 6, ink);  // posts
    img.fill_rect(172, 125, 70, 6, ink);
    img.fill_rect(125, 172, 6, 70, ink);
    img.fill_rect(125, 14, 6, 70, ink);
    // The marks fall at y = 138, 148, 158 and 168, so the fourth is the last that fits before the
    // lower post starts at 172.
    for (int k = 1; k <= 4; k++)  // range marks
        img.fill_rect(122, 128 + k * 10, 12, 1, ink);
    img.fill_disc(128, 128, 1.5f, rgba(220, 30, 30));
    return img;
}

Image sight_smg() {
    // Reflex sight: thin frame, red ring and centre dot.
    Image img(256, 256);
    img.fill_ring(128, 128, 104, 112, rgba(40, 42, 46, 230));
    img.fill_ring(128, 128, 100, 104, rgba(70, 72, 78, 200));
    img.fill_rect(92, 236, 72, 20, rgba(40, 42, 46, 230));  // mount
    img.fill_ring(128, 128, 22, 25, rgba(255, 40, 40, 230));
    img.fill_disc(128, 128, 3.0f, rgba(255, 50, 50));
    for (int k = 0; k < 4; k++) {  // ticks on the ring
        // Quarter turns put a tick to the right, below, left and above. They cover radius 28 to
        // 35, just clear of the red ring that ends at 25.
        float a = k * float(M_PI) / 2.0f;
        for (int d = 28; d < 36; d++)
            img.set(int(128 + d * std::cos(a)), int(128 + d * std::sin(a)), rgba(255, 40, 40, 230));
    }
    return img;
}

Image sight_shotgun() {
    // Ghost ring: a thick rear aperture and the front bead on its post.
    Image img(256, 256);
    img.fill_ring(128, 128, 52, 70, rgba(34, 34, 38, 240));
    img.fill_ring(128, 128, 48, 52, rgba(70, 70, 76, 220));
    img.fill_rect(96, 196, 64, 60, rgba(34, 34, 38, 240));    // rear sight body
    // The post and bead come after the rear sight so that they stand in front of it. The bead,
    // centred at y = 130, hides the top end of the post.
    img.fill_rect(122, 134, 12, 122, rgba(50, 50, 56, 250));  // front post
    img.fill_disc(128, 130, 7.0f, rgba(240, 230, 170));       // bead
    img.fill_disc(126, 128, 2.5f, rgba(255, 255, 230));
    return img;
}

// ------------------------------------------------------------------ markers

Image white() {
    return Image(4, 4, WHITE);
}

Image target() {
    // Cross hair with a gap, white with a dark outline, 16 x 16.
    Image img(16, 16);
    // The arms cover 1 to 5 and 10 to 14, which leaves a four-pixel gap in the middle and a free
    // pixel at each image edge for the outline.
    img.fill_rect(1, 7, 5, 2, WHITE);
    img.fill_rect(10, 7, 5, 2, WHITE);
    img.fill_rect(7, 1, 2, 5, WHITE);
    img.fill_rect(7, 10, 2, 5, WHITE);
    img.outline_alpha(rgba(0, 0, 0, 200));
    return img;
}

Image indicator() {
    // Red arc near the top edge pointing up, strongest in its middle, with a
    // dark rim; rotated towards the damage source at draw time.
    Image img(200, 200);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 200; x++) {
            // Adding 0.5 measures from the pixel's centre. The image centre lies between pixels 99
            // and 100, so the arc comes out symmetrical.
            float dx = x + 0.5f - 100, dy = y + 0.5f - 100, d = std::sqrt(dx * dx + dy * dy);
            // The swapped arguments measure the angle from straight up instead of from the right,
            // and -dy allows for y growing downwards. The absolute value treats both halves of the
            // arc alike.
            float ang = std::fabs(std::atan2(dx, -dy));  // 0 = up
            if (d < 70 || d > 96 || ang > 0.62f) continue;
            bool rim = d < 72 || d > 94 || ang > 0.6f;
            // Fade is 1 in the middle of the arc and 0 at its ends. Halfway, at 0.31 radians, it
            // is 0.5, which gives the red an alpha of 90 + 75 = 165.
            float fade = 1.0f - ang / 0.62f;
            img.set(x, y,
                    rim ? rgba(90, 0, 0, int(80 + 140 * fade)) : rgba(235, 36, 30, int(90 + 150 * fade)));
        }
    // The arc's top is at y = 4 and this head spans y = 1 to 16, so it overlaps the arc and has to
    // be drawn after it.
    img.fill_poly({100, 1, 113, 16, 87, 16}, rgba(240, 40, 40, 245));  // arrow head
    return img;
}

Image player_arrow() {
    Image img(16, 16);
    img.fill_poly({8, 1, 14.5f, 15, 8, 11, 1.5f, 15}, WHITE);
    img.outline_alpha(rgba(0, 0, 0, 220));
    return img;
}

Image medical() {
    // Tent with a cross, white so that it takes the team colour when tinted.
    Image img(32, 32);
    img.fill_poly({16, 3, 30, 27, 2, 27}, WHITE);
    img.fill_rect(1, 27, 30, 2, rgba(200, 200, 200));
    img.fill_rect(14, 12, 4, 12, rgba(60, 60, 60));
    img.fill_rect(10, 16, 12, 4, rgba(60, 60, 60));
    img.outline_alpha(OUTLINE);
    return img;
}

Image intel_icon() {
    Image img(32, 32);
    img.fill_rect(3, 10, 26, 18, WHITE);
    img.fill_rect(3, 17, 26, 3, rgba(170, 170, 170));  // band
    img.outline_rect(11, 5, 10, 6, rgba(200, 200, 200));
    img.outline_rect(12, 6, 8, 5, rgba(200, 200, 200));
    img.fill_rect(7, 11, 3, 3, rgba(120, 120, 120));  // latches
    img.fill_rect(22, 11, 3, 3, rgba(120, 120, 120));
    img.outline_alpha(OUTLINE);
    return img;
}

Image command() {
    // Territory marker: a banner on a pole.
    Image img(32, 32);
    img.fill_rect(6, 3, 3, 27, rgba(190, 190, 190));
    // The point (23, 10.5) lies inside the right edge and cuts the swallowtail notch into the
    // banner.
    img.fill_poly({9, 4, 29, 4, 23, 10.5f, 29, 17, 9, 17}, WHITE);
    img.fill_rect(3, 28, 9, 2, rgba(190, 190, 190));
    img.outline_alpha(OUTLINE);
    return img;
}

Image tracer_icon() {
    // A streak pointing up, bright at its head.
    Image img(16, 16);
    for (int y = 1; y < 15; y++) {
        // Alpha drops by 15 per row, from 255 at y = 1 to 60 at y = 14. The wider glow stops after
        // y = 8 and uses a third of the same value.
        int a = 255 - (y - 1) * 15;
        img.fill_rect(7, y, 2, 1, rgba(255, 250, 210, a));
        if (y < 9) img.fill_rect(6, y, 4, 1, rgba(255, 220, 120, a / 3));
    }
    return img;
}

// ------------------------------------------------------------------ user interface

Image circle_arrows(int size, Rgba c) {
    Image img(size, size);
    // All measures scale with size, so one routine serves both the 64-pixel and the 32-pixel
    // picture.
    float m = size * 0.5f, r_out = size * 0.42f, r_in = size * 0.28f;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float dx = x + 0.5f - m, dy = y + 0.5f - m, d = std::sqrt(dx * dx + dy * dy);
            // With y growing downwards, a rising angle runs clockwise on screen.
            float a = std::atan2(dy, dx);  // two arcs with gaps at the upper right and lower left
            // The second gap is the first moved by half a turn: -1.3 + 3.14 = 1.84 and -0.5 + 3.14
            // = 2.64. Keep them in step so that the arcs stay equal.
            bool gap = (a > -1.3f && a < -0.5f) || (a > 1.84f && a < 2.64f);
            if (d >= r_in && d <= r_out && !gap) img.set(x, y, c);
        }
    // Arrow heads at the end of each arc, pointing along the turn.
    // Each arc runs towards increasing angle and ends in a head wider than the ring.
    float w = (r_out - r_in) * 1.05f;
    for (int k = 0; k < 2; k++) {
        // These angles are where the gaps begin, which is where the arcs end, so they must match
        // the limits in the gap test above.
        float a = k ? 1.84f : -1.3f, ca = std::cos(a), sa = std::sin(a);
        float rm = (r_in + r_out) * 0.5f, px = m + rm * ca, py = m + rm * sa;
        // This is the ring's tangent in the direction of rising angle. The head's tip goes 1.3 * w
        // along it into the gap: at size 64 about 12 pixels, in a gap about 18 long at mid-ring.
        float tx = -sa, ty = ca;
        img.fill_poly(
            {px - ca * w, py - sa * w, px + ca * w, py + sa * w, px + tx * w * 1.3f, py + ty * w * 1.3f}, c);
    }
    return img;
}

Image ui_wait() {
    Image img = circle_arrows(64, WHITE);
    img.outline_alpha(rgba(20, 20, 24, 200));
    return img;
}

Image ui_reload() {
    Image img = circle_arrows(32, WHITE);
    img.outline_alpha(OUTLINE);
    return img;
}

Image ui_join() {
    Image img(32, 32);
    img.fill_poly({8, 4, 28, 16, 8, 28}, rgba(120, 230, 110));
    img.fill_poly({10, 8, 22, 15, 10, 15}, rgba(180, 255, 170));
    img.outline_alpha(OUTLINE);
    return img;
}

Image ui_background() {
    // Seamless tile of earth and stone blocks with bevels.
    Image img(128, 128);
    Rng rng(11);
    // The index draw below runs from 0 to 5, so its upper limit has to change together with the
    // number of colours here.
    const Rgba kinds[] = {rgba(118, 86, 58), rgba(104, 76, 52), rgba(112, 112, 118),
                          rgba(96, 98, 104), rgba(126, 94, 62), rgba(84, 122, 64)};
    for (int by = 0; by < 8; by++)
        for (int bx = 0; bx < 8; bx++) {
            Rgba c = kinds[rng.range(0, 5)];
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    // The noise is drawn even for bevel pixels that then replace it, so changing
                    // the bevel does not shift the random sequence for later blocks.
                    Rgba p = shade(c, 0.93f + 0.12f * rng.unit());
                    // Tested before the dark edge, so the top right and bottom left corners come
                    // out light. Every block carries its own full bevel and 8 blocks of 16 fill
                    // the 128 pixels exactly, which is why the tile repeats without a seam.
                    if (x == 0 || y == 0)
                        p = shade(c, 1.18f);
                    else if (x == 15 || y == 15)
                        p = shade(c, 0.7f);
                    img.set(bx * 16 + x, by * 16 + y, p);
                }
        }
    return img;
}

Image ui_input() {
    Image img(64, 16, rgba(22, 22, 26, 220));
    img.outline_rect(0, 0, 64, 16, rgba(140, 140, 150));
    img.fill_rect(1, 1, 62, 1, rgba(10, 10, 12, 230));
    return img;
}

Image ui_box(bool checked) {
    Image img(16, 16);
    img.fill_rect(1, 1, 14, 14, rgba(30, 30, 34, 220));
    img.outline_rect(1, 1, 14, 14, rgba(200, 200, 206));
    if (checked) {
        const Rgba c = rgba(120, 230, 110);
        // The short stroke ends with its 2 by 2 dot at (6, 9) and the long one starts at (7, 8).
        // The dots overlap by one pixel, so the tick has no break.
        for (int k = 0; k < 3; k++)  // short stroke down to the right
            img.fill_rect(4 + k, 7 + k, 2, 2, c);
        for (int k = 0; k < 6; k++)  // long stroke up to the right
            img.fill_rect(7 + k, 8 - k, 2, 2, c);
    }
    return img;
}

// Points down when down is true and to the right otherwise; the list below uses these for the
// expanded and the collapsed state.
Image ui_triangle(bool down) {
    Image img(16, 16);
    if (down)
        img.fill_poly({3, 5, 13, 5, 8, 11.5f}, rgba(230, 230, 230));
    else
        img.fill_poly({5, 3, 11.5f, 8, 5, 13}, rgba(230, 230, 230));
    return img;
}

Image ui_alert() {
    Image img(64, 64);
    img.fill_poly({32, 4, 61, 58, 3, 58}, rgba(250, 200, 40));
    img.fill_poly({32, 11, 54, 54, 10, 54}, rgba(255, 222, 80));
    // The stroke narrows from 6 pixels to 4 and stops at y = 42, leaving a small gap above the
    // dot, whose top is near y = 45.
    img.fill_poly({29, 22, 35, 22, 34, 42, 30, 42}, rgba(30, 24, 10));
    img.fill_disc(32, 48, 3.2f, rgba(30, 24, 10));
    img.outline_alpha(rgba(60, 40, 0));
    return img;
}

}  // namespace

// Every call builds all the pictures afresh and hands them over by value. The path is set only
// here and need not resemble the function's name, so a new picture needs an entry in this list to
// be included.
std::vector<PictureAsset> pictures_build() {
    return {
        {"png/splash.png", splash()},
        {"png/health.png", icon_health()},
        {"png/block.png", icon_block()},
        {"png/grenade.png", icon_grenade()},
        {"png/semiammo.png", icon_semiammo()},
        {"png/smgammo.png", icon_smgammo()},
        {"png/shotgunammo.png", icon_shotgunammo()},
        {"png/semi.png", sight_semi()},
        {"png/smg.png", sight_smg()},
        {"png/shotgun.png", sight_shotgun()},
        {"png/white.png", white()},
        {"png/target.png", target()},
        {"png/indicator.png", indicator()},
        {"png/player.png", player_arrow()},
        {"png/medical.png", medical()},
        {"png/intel.png", intel_icon()},
        {"png/command.png", command()},
        {"png/tracer.png", tracer_icon()},
        {"png/ui/wait.png", ui_wait()},
        {"png/ui/join.png", ui_join()},
        {"png/ui/reload.png", ui_reload()},
        {"png/ui/bg.png", ui_background()},
        {"png/ui/input.png", ui_input()},
        {"png/ui/box_empty.png", ui_box(false)},
        {"png/ui/box_check.png", ui_box(true)},
        {"png/ui/collapsed.png", ui_triangle(false)},
        {"png/ui/expanded.png", ui_triangle(true)},
        {"png/ui/flags.png", flags_build()},
        {"png/ui/alert.png", ui_alert()},
    };
}

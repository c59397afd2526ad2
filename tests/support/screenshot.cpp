/*
 * Turns PNG files and the X screen into RGBA images and answers questions about their pixels. A
 * window shot is a full screen capture cropped to the window's geometry, so whatever covers the
 * window on screen is in the picture too. The checks all read through image_pixel, which marks a
 * place outside the image with negative channels; near refuses that mark, and the checks build on
 * both.
 */
#include "screenshot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <lodepng.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "client_driver.h"

bool image_load_png(const std::string& path, Image* out, std::string* error) {
    std::vector<unsigned char> pixels;
    unsigned width = 0, height = 0;
    unsigned code = lodepng::decode(pixels, width, height, path);
    // On failure `out` keeps whatever it held before.
    if (code != 0) {
        if (error) *error = path + ": " + lodepng_error_text(code);
        return false;
    }
    out->width = width;
    out->height = height;
    out->rgba = std::move(pixels);
    return true;
}

// Reads the root window straight from the X server: a capture takes a few
// milliseconds, so tests that watch a short motion see many frames of it.
bool screenshot_screen(Image* out, std::string* error) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        if (error) *error = "cannot open the display";
        return false;
    }
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, root, &attributes))
        image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        if (error) *error = "cannot read the root window";
        XCloseDisplay(display);
        return false;
    }
    // Moves a channel's bits down to bit 0 and scales them to 0..255, so that any visual depth
    // gives comparable values. With the mask 0xF800 the shift is 11 and the mask becomes 31; a raw
    // value of 16 then gives 16 * 255 / 31 = 131. A zero mask is answered first, since the loop
    // would never find its lowest bit.
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint8_t {
        if (mask == 0) return 0;
        int shift = 0;
        while (!(mask & 1)) {
            mask >>= 1;
            shift++;
        }
        return static_cast<uint8_t>(((pixel >> shift) & mask) * 255 / mask);
    };
    out->width = static_cast<unsigned>(image->width);
    out->height = static_cast<unsigned>(image->height);
    // Filling with 255 makes every pixel opaque; the loop below writes only the three colour
    // bytes.
    out->rgba.assign(static_cast<size_t>(out->width) * out->height * 4, 255);
    for (int y = 0; y < image->height; y++)
        for (int x = 0; x < image->width; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* p = &out->rgba[(static_cast<size_t>(y) * out->width + x) * 4];
            p[0] = channel(pixel, image->red_mask);
            p[1] = channel(pixel, image->green_mask);
            p[2] = channel(pixel, image->blue_mask);
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    return true;
}

// For a window partly off the left or top edge the result starts at the screen's edge, not the
// window's: with where.x = -10, column 0 of `out` is column 10 of the window.
bool screenshot_area(const WindowGeometry& where, Image* out) {
    Image screen;
    if (!screenshot_screen(&screen)) {
        *out = Image{};
        return false;
    }
    *out = image_crop(screen, where.x, where.y, where.width, where.height);
    return !out->empty();
}

bool screenshot_window(ClientRun& client, Image* out) {
    WindowGeometry where;
    if (!client.geometry(&where)) {
        *out = Image{};
        return false;
    }
    return screenshot_area(where, out);
}

bool image_save_png(const Image& image, const std::string& path) {
    if (image.empty()) return false;
    return lodepng_encode32_file(path.c_str(), image.rgba.data(), image.width, image.height) == 0;
}

Image image_crop(const Image& image, int x, int y, int width, int height) {
    Image out;
    // Both corners are clipped before the size is taken: x = -5 with width 20 gives columns 0 to
    // 14, so 15 wide. A rectangle wholly outside leaves x1 <= x0 or y1 <= y0 and returns an empty
    // image.
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + width, static_cast<int>(image.width));
    int y1 = std::min(y + height, static_cast<int>(image.height));
    if (x1 <= x0 || y1 <= y0) return out;
    out.width = static_cast<unsigned>(x1 - x0);
    out.height = static_cast<unsigned>(y1 - y0);
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (int row = y0; row < y1; row++) {
        const uint8_t* src = &image.rgba[(static_cast<size_t>(row) * image.width + x0) * 4];
        std::copy(src, src + out.width * 4, &out.rgba[static_cast<size_t>(row - y0) * out.width * 4]);
    }
    return out;
}

// Outside the image every channel is -1, a value no real pixel has.
Rgb image_pixel(const Image& image, int x, int y) {
    if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height))
        return {-1, -1, -1};
    const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2]};
}

namespace {

// The measured pixel must be `a`: its sign is what tells a place outside the image, which fails
// here however large the tolerance is.
bool near(Rgb a, Rgb b, int tolerance) {
    return a.r >= 0 && abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance;
}

}  // namespace

bool pixel_near(const Image& image, int x, int y, Rgb expected, int tolerance, std::string* why) {
    Rgb got = image_pixel(image, x, y);
    if (near(got, expected, tolerance)) return true;
    if (why) {
        char text[160];
        snprintf(text, sizeof text, "pixel (%d, %d) of %ux%u is (%d, %d, %d), expected (%d, %d, %d) +- %d", x, y,
                 image.width, image.height, got.r, got.g, got.b, expected.r, expected.g, expected.b, tolerance);
        *why = text;
    }
    return false;
}

// Places outside the image count neither as matching nor in the total: a 10 x 10 rectangle with
// half its columns past the right edge is judged on 50 pixels. With no pixel inside, the result is
// 0.
double fraction_near(const Image& image, int x, int y, int width, int height, Rgb expected, int tolerance) {
    long total = 0, matching = 0;
    for (int row = y; row < y + height; row++)
        for (int col = x; col < x + width; col++) {
            Rgb p = image_pixel(image, col, row);
            if (p.r < 0) continue;
            total++;
            if (near(p, expected, tolerance)) matching++;
        }
    return total ? static_cast<double>(matching) / static_cast<double>(total) : 0.0;
}

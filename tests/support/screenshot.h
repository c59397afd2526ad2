// Screenshots and pixel checks for the GL tests: reads PNG files (the client's
// own screenshots or a capture of the X screen) with LodePNG and compares
// pixels with a tolerance instead of whole images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client_driver.h"

struct Image {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel

    bool empty() const { return width == 0 || height == 0; }
};

struct Rgb {
    int r, g, b;
};

// Loads a PNG as RGBA; false (with `error` set) if it cannot be read.
bool image_load_png(const std::string& path, Image* out, std::string* error = nullptr);

// Captures the whole X screen of $DISPLAY (read from the server with Xlib).
bool screenshot_screen(Image* out, std::string* error = nullptr);

// The part of a capture of the whole screen at `where` (a window's place
// read once with ClientRun::geometry). False, with `out` empty, when the screen
// cannot be read or nothing of it lies there.
bool screenshot_area(const WindowGeometry& where, Image* out);

// The client's window cut out of a capture of the whole screen, its place
// asked anew. False, with `out` empty, when either cannot be read.
bool screenshot_window(ClientRun& client, Image* out);

// Writes `image` as a PNG at `path`; false for an empty image or when the file
// cannot be written.
bool image_save_png(const Image& image, const std::string& path);

// The part of `image` at (x, y) of width x height, clipped to the image.
Image image_crop(const Image& image, int x, int y, int width, int height);

Rgb image_pixel(const Image& image, int x, int y);

// True when the pixel at (x, y) is within `tolerance` of `expected` on every
// channel. On failure `why` says what was found.
bool pixel_near(const Image& image, int x, int y, Rgb expected, int tolerance, std::string* why = nullptr);

// Fraction (0..1) of the pixels inside the rectangle that are within
// `tolerance` of `expected`.
double fraction_near(const Image& image, int x, int y, int width, int height, Rgb expected, int tolerance);

// The two font slots of the client, "fonts/Fixedsys.ttf" and
// "fonts/Terminal.ttf", are filled with free fonts from Debian packages. This
// module copies them, checks that the TrueType rasteriser the client uses can
// bake every printable glyph, and writes their licences.
#pragma once

#include <string>
#include <vector>

struct FontSource {
    std::string slot;                        // "Fixedsys.ttf" or "Terminal.ttf"
    std::string path;                        // installed font file
    std::string package;                     // Debian package that ships it
    std::string name;                        // the font's own name
    std::vector<std::string> licence_files;  // copied into LICENSES/
};

// Copies the fonts into out/fonts and their licences into out/LICENSES.
// Returns false (after a message) when a font is missing or does not bake.
bool fonts_install(const std::string& out, const std::vector<FontSource>& fonts);

// Bakes glyphs 31..254 at the given pixel height the way the client does
// (starting from a 64 x 64 bitmap and growing it) and reports whether the
// rasteriser stayed within its contract and all printable ASCII glyphs came
// out with ink.
bool font_bakes(const std::vector<unsigned char>& ttf, float pixel_height, std::string& why);

// Code points in 31..254 whose glyph is wider than 0.75 x the pixel height
// (double-width symbol boxes); a glyph wider than the client's first 64-pixel
// glyph bitmap breaks the rasteriser's bake at large sizes.
std::vector<unsigned> font_wide_glyphs(const std::vector<unsigned char>& ttf);

// Rewrites the font's character map (one Unicode BMP subtable) so that the
// given code points show the missing glyph; every other table is kept as is.
bool font_unmap(std::vector<unsigned char>& ttf, const std::vector<unsigned>& codes, std::string& why);

// The two font slots of the client, "fonts/Fixedsys.ttf" and
// "fonts/Terminal.ttf", are filled with free fonts from Debian packages. This
// module copies them, checks that the TrueType rasteriser the client uses can
// bake every printable glyph, and writes their licences.
#pragma once

#include <string>
#include <vector>

struct FontSource {
    std::string slot;          // "Fixedsys.ttf" or "Terminal.ttf"
    std::string path;          // installed font file
    std::string package;       // Debian package that ships it
    std::string name;          // the font's own name
    std::vector<std::string> licence_files; // copied into LICENSES/
};

// Copies the fonts into out/fonts and their licences into out/LICENSES.
// Returns false (after a message) when a font is missing or does not bake.
bool fonts_install(const std::string& out, const std::vector<FontSource>& fonts);

// Bakes glyphs 31..254 at the given pixel height the way the client does and
// reports whether all printable ASCII glyphs came out with ink.
bool font_bakes(const std::vector<unsigned char>& ttf, float pixel_height, std::string& why);

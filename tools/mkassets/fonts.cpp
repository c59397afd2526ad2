/*
 * Installs each listed font after proving that it bakes, and writes a README naming its origin and
 * licences. fonts_install reads a font into memory, has font_wide_glyphs list the codes with
 * over-wide boxes, lets font_unmap rebuild the file without them, then runs font_bakes on the
 * result at several heights. The bytes that passed the bake are the bytes written. The helpers in
 * the second unnamed namespace read and write big-endian values, because the font format stores
 * its numbers that way. The rasteriser reports broken assertions through one static flag, so a
 * bake must clear it before the call and read it straight after.
 */
#include "fonts.h"

// A private copy of the rasteriser: static, so it never clashes with the one
// the client links.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
// The rasteriser's own assertions are kept (not compiled out with NDEBUG) and
// turned into a reported failure: the client's bake must never trip them.
static bool stbtt_contract_broken = false;
// A failed assertion only sets the flag and execution goes on, so the result of a bake means
// nothing until the flag has been read. The flag stays set until someone clears it.
#define STBTT_assert(x) ((x) ? (void)0 : (void)(stbtt_contract_broken = true))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_truetype.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Returns false when the file cannot be opened. An empty file counts as read and leaves an empty
// vector, which the font functions test for before they touch the data.
bool read_file(const std::string& path, std::vector<unsigned char>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// Replaces an existing file. A failed open needs no test of its own: the stream stays in its
// failed state through the write, and the final conversion to bool reports it.
bool write_file(const std::string& path, const std::vector<unsigned char>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(f);
}

}  // namespace

// Tries the bake at growing bitmap sizes until all 224 glyphs fit, then adds up the pixels of the
// printable ones. On failure `why` holds a phrase that the caller puts into its message; on
// success it is left alone.
bool font_bakes(const std::vector<unsigned char>& ttf, float pixel_height, std::string& why) {
    stbtt_fontinfo info;
    // The empty test must come first, since the calls after it read the header through the
    // pointer. `info` keeps pointing into `ttf`, so the vector must not change while it is in use.
    if (ttf.empty() || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        why = "not a TrueType font";
        return false;
    }
    // Codes 33 to 126 are printable ASCII without the space, which has no ink to check. The lookup
    // gives 0 for a code the font does not map.
    for (int c = 33; c < 127; c++)
        if (!stbtt_FindGlyphIndex(&info, c)) {
            why = "no glyph for character " + std::to_string(c);
            return false;
        }
    // Same request as the client: 224 glyphs from code 31, growing the bitmap
    // until they fit.
    int w = 64, h = 64;
    // The entry for a code sits at code - 31, so 224 entries end with code 254.
    std::vector<stbtt_bakedchar> chars(224);
    std::vector<unsigned char> bitmap;
    for (;;) {
        bitmap.assign(size_t(w) * h, 0);
        // Cleared for each attempt, so that the flag speaks for this bitmap size alone.
        stbtt_contract_broken = false;
        // A positive result is the first unused row, meaning that everything fitted. Zero or a
        // negative result means that the glyphs ran out of room, and a larger bitmap is tried.
        int r = stbtt_BakeFontBitmap(ttf.data(), 0, pixel_height, bitmap.data(), w, h, 31, 224, chars.data());
        // Tested before `r`, because a broken assertion ends the check at once and is not cured by
        // growing. A glyph too wide for the first 64-pixel bitmap therefore fails the font, even
        // if a later size would hold it.
        if (stbtt_contract_broken) {
            why = "a glyph does not fit a " + std::to_string(w) + " x " + std::to_string(h) + " bitmap";
            return false;
        }
        if (r > 0) break;
        // The height doubles first and then the width catches up: 64 x 64, 64 x 128, 128 x 128 and
        // so on. The last size tried is thus exactly 4096 x 4096.
        if (w >= 4096 && h >= 4096) {
            why = "glyphs do not fit a 4096 x 4096 bitmap";
            return false;
        }
        if (w < h)
            w *= 2;
        else
            h *= 2;
    }
    for (int c = 33; c < 127; c++) {
        // 'A' is code 65 and so entry 34. The box runs from x0, y0 up to but not including x1, y1,
        // so a glyph without a box gives no ink.
        const stbtt_bakedchar& g = chars[c - 31];
        long ink = 0;
        for (int y = g.y0; y < g.y1; y++)
            for (int x = g.x0; x < g.x1; x++) ink += bitmap[size_t(y) * w + x];
        if (ink == 0 || g.xadvance <= 0) {
            why = "glyph " + std::to_string(c) + " bakes empty";
            return false;
        }
    }
    return true;
}

// Measures glyph boxes without baking anything. Data that is not a font gives an empty list, the
// same as a font with no wide glyphs, so the caller still needs font_bakes to reject it.
std::vector<unsigned> font_wide_glyphs(const std::vector<unsigned char>& ttf) {
    std::vector<unsigned> wide;
    stbtt_fontinfo info;
    if (ttf.empty() || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0)))
        return wide;
    // One height is enough because the limit is a share of it: at 64 pixels the limit is 48, so a
    // box 49 pixels wide is listed.
    const float px = 64.0f, scale = stbtt_ScaleForPixelHeight(&info, px);
    for (unsigned c = 31; c < 255; c++) {
        int x0, y0, x1, y1;
        // An unmapped code looks up glyph 0 and is measured by the box of the missing glyph.
        stbtt_GetGlyphBitmapBox(&info, stbtt_FindGlyphIndex(&info, int(c)), scale, scale, &x0, &y0, &x1, &y1);
        if (x1 - x0 > 0.75f * px) wide.push_back(c);
    }
    return wide;
}

namespace {

// Does no bounds check: o + 3 must lie inside `d`. font_unmap makes sure of this by checking the
// whole table directory first.
uint32_t be32(const std::vector<unsigned char>& d, size_t o) {
    return uint32_t(d[o]) << 24 | uint32_t(d[o + 1]) << 16 | uint32_t(d[o + 2]) << 8 | d[o + 3];
}
void put16(std::vector<unsigned char>& d, uint16_t v) {
    d.push_back(uint8_t(v >> 8));
    d.push_back(uint8_t(v));
}
void put32(std::vector<unsigned char>& d, uint32_t v) {
    put16(d, uint16_t(v >> 16));
    put16(d, uint16_t(v));
}
// Overwrites four bytes that must already exist, unlike put32, which appends. It fills in fields
// whose values are known only after later data has been placed.
void set32(std::vector<unsigned char>& d, size_t o, uint32_t v) {
    for (int i = 0; i < 4; i++) d[o + i] = uint8_t(v >> (24 - 8 * i));
}
// Sums big-endian 32-bit words, letting the total wrap, and counts bytes past the end as zero. A
// length of 5 rounds up to 8, giving two words, the second made of one real byte and three zeros.
// The sum is therefore the same before and after the padding is appended.
uint32_t table_checksum(const std::vector<unsigned char>& d, size_t o, size_t len) {
    uint32_t sum = 0;
    for (size_t i = 0; i < (len + 3) / 4 * 4; i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; k++)
            word = word << 8 | (o + i + k < d.size() && i + k < len ? d[o + i + k] : 0);
        sum += word;
    }
    return sum;
}

// A format 4 subtable for the mapping glyph[code] over the BMP: one segment
// per run of consecutive codes whose glyph ids advance with them.
std::vector<unsigned char> cmap_format4(const std::vector<uint16_t>& glyph) {
    // Covers the codes start to end, both included. The glyph id is the code plus delta, modulo
    // 65536.
    struct Seg {
        uint16_t start, end;
        int16_t delta;
    };
    std::vector<Seg> segs;
    // Walks upwards, which leaves the segments sorted by code as format 4 requires. It stops short
    // of 0xFFFF because the closing segment takes that code.
    for (uint32_t c = 0; c < 0xFFFF; c++) {
        if (!glyph[c]) continue;
        // If code 65 has glyph 36 and code 66 has glyph 37, both deltas are -29 and the codes
        // share a segment. A gap in the codes or a jump in the ids starts a new one.
        int16_t delta = int16_t(uint16_t(glyph[c] - c));
        if (!segs.empty() && segs.back().end == c - 1 && segs.back().delta == delta)
            segs.back().end = uint16_t(c);
        else
            segs.push_back({uint16_t(c), uint16_t(c), delta});
    }
    segs.push_back({0xFFFF, 0xFFFF, 1});  // required last segment, maps to glyph 0
    // `search` becomes the largest power of two not above n, and `selector` its exponent. Five
    // segments give 4 and 2, so the three search fields below hold 8, 2 and 2.
    uint16_t n = uint16_t(segs.size()), search = 1, selector = 0;
    while (search * 2 <= n) search *= 2, selector++;
    std::vector<unsigned char> t;
    put16(t, 4);
    // Fourteen bytes of header, two of padding and four 2-byte values per segment. From 8190
    // segments on the length no longer fits 16 bits, which font_unmap catches by the real size of
    // the vector.
    put16(t, uint16_t(16 + 8 * n));
    put16(t, 0);  // language
    put16(t, uint16_t(2 * n));
    put16(t, uint16_t(2 * search));
    put16(t, selector);
    put16(t, uint16_t(2 * n - 2 * search));
    // The format wants four parallel arrays, not one record per segment, hence a separate loop for
    // each.
    for (const Seg& s : segs) put16(t, s.end);
    put16(t, 0);  // reserved pad
    for (const Seg& s : segs) put16(t, s.start);
    for (const Seg& s : segs) put16(t, uint16_t(s.delta));
    for (size_t i = 0; i < segs.size(); i++) put16(t, 0);  // idRangeOffset: deltas only
    return t;
}

}  // namespace

// Builds the new file in a separate buffer and swaps it in at the very end, so `ttf` is unchanged
// whenever this returns false.
bool font_unmap(std::vector<unsigned char>& ttf, const std::vector<unsigned>& codes, std::string& why) {
    stbtt_fontinfo info;
    if (ttf.size() < 12 || !stbtt_InitFont(&info, ttf.data(), 0)) {
        why = "not a single-font TrueType/OpenType file";
        return false;
    }
    uint16_t num = uint16_t(ttf[4] << 8 | ttf[5]);
    // Each directory record takes 16 bytes after the 12-byte header. The loops below read every
    // record without further checks.
    if (12 + 16ull * num > ttf.size()) {
        why = "table directory past the end";
        return false;
    }
    std::vector<uint16_t> glyph(0x10000, 0);
    // Reads the old map through the rasteriser's own lookup, whatever subtable format the font
    // uses. Codes above 0xFFFE are not carried over.
    for (uint32_t c = 0; c < 0xFFFF; c++) glyph[c] = uint16_t(stbtt_FindGlyphIndex(&info, int(c)));
    for (unsigned c : codes)
        if (c < 0xFFFF) glyph[c] = 0;
    std::vector<unsigned char> sub = cmap_format4(glyph);
    if (sub.size() > 0xFFFF) {
        why = "character map too large for one subtable";
        return false;
    }
    std::vector<unsigned char> cmap;
    put16(cmap, 0);  // version
    put16(cmap, 1);  // one subtable: Windows, Unicode BMP
    put16(cmap, 3);
    put16(cmap, 1);
    // The subtable starts at byte 12: four bytes of cmap header and one 8-byte record.
    put32(cmap, 12);
    cmap.insert(cmap.end(), sub.begin(), sub.end());

    // Same tables in the same order, cmap replaced, offsets and checksums redone.
    struct Table {
        uint32_t tag;
        std::vector<unsigned char> data;
    };
    std::vector<Table> tables;
    for (uint16_t i = 0; i < num; i++) {
        size_t rec = 12 + 16 * size_t(i);
        uint32_t tag = be32(ttf, rec), off = be32(ttf, rec + 8), len = be32(ttf, rec + 12);
        // Added in 64 bits, because a 32-bit sum could wrap round and pass the test.
        if (uint64_t(off) + len > ttf.size()) {
            why = "table past the end";
            return false;
        }
        if (tag == 0x636D6170)  // 'cmap'
            tables.push_back({tag, cmap});
        else
            tables.push_back({tag, std::vector<unsigned char>(ttf.begin() + off, ttf.begin() + off + len)});
    }
    // The header can be copied as it is because the number of tables does not change. The
    // directory after it starts as zeros and is filled in as each table finds its place.
    std::vector<unsigned char> out(ttf.begin(), ttf.begin() + 12);
    out.resize(12 + 16 * size_t(num), 0);
    size_t head_at = 0;
    for (uint16_t i = 0; i < num; i++) {
        Table& t = tables[i];
        while (out.size() % 4) out.push_back(0);
        // Taken after the padding, so every table starts on a multiple of four. The length
        // recorded below leaves the padding out.
        size_t off = out.size(), rec = 12 + 16 * size_t(i);
        if (t.tag == 0x68656164 && t.data.size() >= 12) {  // 'head': adjustment is summed as zero
            head_at = off;
            set32(t.data, 8, 0);
        }
        out.insert(out.end(), t.data.begin(), t.data.end());
        set32(out, rec, t.tag);
        set32(out, rec + 4, table_checksum(out, off, t.data.size()));
        set32(out, rec + 8, uint32_t(off));
        set32(out, rec + 12, uint32_t(t.data.size()));
    }
    while (out.size() % 4) out.push_back(0);
    // Must come last, since the sum covers the directory and all padding. The field was zeroed
    // beforehand, so storing the difference brings the sum of the whole file to that constant.
    // Zero can stand for "no head table" because every table lies behind the directory.
    if (head_at) set32(out, head_at + 8, 0xB1B0AFBAu - table_checksum(out, 0, out.size()));
    ttf.swap(out);
    return true;
}

// Stops at the first failure and leaves the files already written in place. The README is written
// only after every font has passed.
bool fonts_install(const std::string& out, const std::vector<FontSource>& fonts) {
    fs::create_directories(out + "/fonts");
    fs::create_directories(out + "/LICENSES");
    std::string readme =
        "Cubequarrier resources\n"
        "======================\n\n"
        "Every picture (png/), voxel model (kv6/) and sound (wav/) in this tree is\n"
        "generated by this project's tools/mkassets and is part of Cubequarrier.\n\n"
        "The fonts come from Debian packages and keep their own licences:\n\n";
    for (const FontSource& f : fonts) {
        std::vector<unsigned char> data;
        if (!read_file(f.path, data)) {
            std::fprintf(stderr, "mkassets: cannot read font %s (Debian package %s)\n", f.path.c_str(),
                         f.package.c_str());
            return false;
        }
        // Symbol boxes wider than a character cell (control pictures) would
        // break the bake at large sizes; those codes show the missing glyph.
        std::vector<unsigned> wide = font_wide_glyphs(data);
        // Stays empty when the font is copied unchanged; otherwise it records the changed
        // character map in the README.
        std::string note;
        if (!wide.empty()) {
            std::string why;
            if (!font_unmap(data, wide, why)) {
                std::fprintf(stderr, "mkassets: cannot rewrite the character map of %s: %s\n", f.path.c_str(),
                             why.c_str());
                return false;
            }
            note = "  Changed by mkassets: the character map no longer maps codes";
            for (unsigned c : wide) note += " " + std::to_string(c);
            note += " (double-width symbol glyphs), which show the missing glyph instead.\n";
        }
        for (float px : {16.0f, 24.0f, 64.0f, 96.0f}) {
            std::string why;
            if (!font_bakes(data, px, why)) {
                std::fprintf(stderr, "mkassets: font %s does not bake at %.0f px: %s\n", f.path.c_str(), px,
                             why.c_str());
                return false;
            }
        }
        if (!write_file(out + "/fonts/" + f.slot, data)) return false;
        readme += "fonts/" + f.slot + ": " + f.name + ", file " + fs::path(f.path).filename().string() +
                  " of the Debian package " + f.package + ".\n  Licence:";
        for (const std::string& l : f.licence_files) {
            std::vector<unsigned char> text;
            if (!read_file(l, text)) {
                std::fprintf(stderr, "mkassets: cannot read licence %s\n", l.c_str());
                return false;
            }
            std::string name = f.slot + "." + fs::path(l).filename().string() + ".txt";
            if (!write_file(out + "/LICENSES/" + name, text)) return false;
            readme += " LICENSES/" + name;
        }
        readme += "\n" + note + "\n";
    }
    std::vector<unsigned char> r(readme.begin(), readme.end());
    return write_file(out + "/LICENSES/README.txt", r);
}

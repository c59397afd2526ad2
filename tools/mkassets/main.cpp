// mkassets: makes every asset of the game from scratch and writes the
// resources tree the client loads (png/, png/ui/, kv6/, wav/, fonts/,
// LICENSES/), plus a contact sheet for looking at the whole set. The output
// is the same, byte for byte, on every run.
//
//   mkassets --out DIR [--contact-sheet FILE] [--icons DIR]
//            --font SLOT=PATH=PACKAGE=NAME --licence SLOT=PATH ...
// --icons writes the desktop icon in the hicolor sizes (DIR/hicolor/...).
#include "contact.h"
#include "fonts.h"
#include "icons.h"
#include "kv6.h"
#include "models.h"
#include "pictures.h"
#include "sounds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The single test after the write also covers a failed open, because writing to a stream that did
// not open leaves it in the failed state.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    if (!f) {
        std::fprintf(stderr, "mkassets: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Running i up to s.size() closes the last piece, and empty pieces are kept: "a=b=" gives "a", "b"
// and "". An empty string gives one empty piece, so the result has at least one element.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++)
        if (i == s.size() || s[i] == sep) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Checks what the client will check, and what the game relies on.
bool model_ok(const ModelAsset& m, const Kv6File& back) {
    int dim = std::max({m.grid.xsiz, m.grid.ysiz, m.grid.zsiz});
    // A limit of 0 or less turns the size check off. The small slack absorbs float rounding, so 45
    // voxels at scale 0.05 still pass a limit of 2.25.
    if (m.limit > 0 && dim * m.scale > m.limit + 1e-6f) {
        std::fprintf(stderr, "mkassets: %s is %d voxels, %.3f > limit %.3f\n", m.path.c_str(), dim,
                     dim * m.scale, m.limit);
        return false;
    }
    if (back.voxels.empty()) {
        std::fprintf(stderr, "mkassets: %s has no voxels\n", m.path.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Parses the options, then builds and writes one kind of asset after another, stopping at the
// first failure. Bad arguments return 2 and a failed asset step returns 1; files written before
// the failure stay on disk.
int main(int argc, char** argv) {
    std::string out, sheet_path, icons_dir;
    std::vector<FontSource> fonts;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Looks ahead without consuming; each option that takes the value skips it with its own
        // i++. A trailing --out therefore leaves out empty and is caught after the loop.
        std::string v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--out")
            out = v, i++;
        else if (a == "--contact-sheet")
            sheet_path = v, i++;
        else if (a == "--icons")
            icons_dir = v, i++;
        else if (a == "--font") {
            auto p = split(v, '=');
            if (p.size() != 4) {
                std::fprintf(stderr, "mkassets: --font wants SLOT=PATH=PACKAGE=NAME\n");
                return 2;
            }
            fonts.push_back({p[0], p[1], p[2], p[3], {}});
            i++;
        } else if (a == "--licence") {
            auto p = split(v, '=');
            // Reading p[0] before the size check relies on split() returning at least one piece.
            // The search covers the fonts seen so far, so argument order matters.
            auto it =
                std::find_if(fonts.begin(), fonts.end(), [&](const FontSource& f) { return f.slot == p[0]; });
            if (p.size() != 2 || it == fonts.end()) {
                std::fprintf(stderr, "mkassets: --licence wants SLOT=PATH after that slot's --font\n");
                return 2;
            }
            it->licence_files.push_back(p[1]);
            i++;
        } else {
            std::fprintf(stderr,
                         "usage: mkassets --out DIR [--contact-sheet FILE] [--icons DIR] --font "
                         "SLOT=PATH=PACKAGE=NAME "
                         "[--licence SLOT=PATH]...\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "mkassets: --out is required\n");
        return 2;
    }

    std::vector<PictureAsset> pictures = pictures_build();
    for (const PictureAsset& p : pictures) {
        fs::create_directories(fs::path(out + "/" + p.path).parent_path());
        if (!png_write(out + "/" + p.path, p.image)) return 1;
    }

    std::vector<ModelView> views;
    for (const ModelAsset& m : models_build()) {
        std::vector<uint8_t> bytes = kv6_encode(m.grid);
        Kv6File back;
        std::string why;
        // Reads the bytes back before writing them, so a model that fails to parse does not reach
        // the disk. The decoded copy also feeds the contact sheet.
        if (!kv6_decode(bytes, back, why)) {
            std::fprintf(stderr, "mkassets: %s does not read back: %s\n", m.path.c_str(), why.c_str());
            return 1;
        }
        if (!model_ok(m, back) || !write_bytes(out + "/" + m.path, bytes)) return 1;
        // Drops the leading "kv6/", so "kv6/semi.kv6" becomes "semi.kv6"; a model path without
        // that prefix would lose part of its name.
        views.push_back({m.path.substr(4), back});
    }

    std::vector<SoundAsset> sounds = sounds_build();
    for (const SoundAsset& s : sounds)
        if (!write_bytes(out + "/" + s.path, wav_encode(s))) return 1;

    if (!fonts_install(out, fonts)) return 1;

    if (!icons_dir.empty())
        for (const PictureAsset& p : icons_build()) {
            fs::create_directories(fs::path(icons_dir + "/" + p.path).parent_path());
            if (!png_write(icons_dir + "/" + p.path, p.image)) return 1;
        }

    // Comes last because it needs the pictures, decoded models and sounds from above; without a
    // path the sheet is not drawn at all.
    if (!sheet_path.empty() && !png_write(sheet_path, contact_sheet(pictures, views, sounds))) return 1;
    return 0;
}

// Every PNG picture of the game: splash screen, HUD icons, gun sights,
// map markers, user-interface pieces and the country-flag atlas.
#pragma once

#include "image.h"

#include <string>
#include <vector>

struct PictureAsset {
    std::string path;  // e.g. "png/health.png"
    Image image;
};

std::vector<PictureAsset> pictures_build();

// The flag atlas: 14 cells per row, cells of FLAG_CELL_W x FLAG_CELL_H pixels in
// a FLAG_ATLAS_SIZE square; cell n of the country table at (n % 14, n / 14),
// the unknown-country flag at column 0, row 20.
constexpr int FLAG_ATLAS_SIZE = 512;
constexpr int FLAG_CELL_W = 36;  // 0.0703125 of 512
constexpr int FLAG_CELL_H = 24;  // 0.046875 of 512
Image flags_build();

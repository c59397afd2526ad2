// The application icon of the desktop entry: a quarried voxel cube, drawn
// anew at each size of the hicolor icon theme so that small sizes stay sharp
// instead of being scaled down from the large one.
#pragma once

#include "pictures.h"

#include <vector>

// The hicolor sizes, in pixels.
constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

// One picture per size, with paths "hicolor/NxN/apps/cubequarrier.png".
std::vector<PictureAsset> icons_build();

// The game's voxel models: every body part, tool, gun, objective, tracer and
// casing, built voxel by voxel. Body parts have exactly the sizes and pivots
// of the hit boxes the client tests shots against. Team-colour areas are
// black (0, 0, 0); no other voxel is pure black.
#pragma once

#include "kv6.h"

#include <string>
#include <vector>

struct ModelAsset {
    std::string path;  // relative to the resources root, e.g. "kv6/playerhead.kv6"
    float scale;       // world units per voxel at draw time
    float limit;       // largest dimension x scale allowed, 0 = none
    VoxelGrid grid;
};

std::vector<ModelAsset> models_build();

// Contact sheet: one PNG with every picture, every model seen from two sides
// and every sound as a waveform over its spectrogram, so the whole asset set
// can be checked at a glance.
#pragma once

#include "kv6.h"
#include "pictures.h"
#include "sounds.h"

#include <string>
#include <vector>

struct ModelView {
    std::string label;
    Kv6File model;  // as read back from the written file
};

Image contact_sheet(const std::vector<PictureAsset>& pictures, const std::vector<ModelView>& models,
                    const std::vector<SoundAsset>& sounds);

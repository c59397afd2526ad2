/*
 * Composes a 1600-pixel-wide sheet from pictures, rendered models and sounds. One layout routine
 * runs twice: first with no sheet, to learn how much height the cells need, then again to draw on
 * a sheet of that height. A cursor object hands out the cell positions in both runs, so measuring
 * and drawing agree only while the positions do not depend on whether a sheet was given. Sounds
 * first become strip images and are then pasted in the same way as pictures.
 */
#include "contact.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The 8-pixel squares are counted from the rectangle's own corner, so the pattern starts the same
// way wherever the cell lands.
void checkerboard(Image& img, int x, int y, int w, int h) {
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            img.set(x + i, y + j, ((i / 8 + j / 8) % 2) ? rgba(92, 92, 98) : rgba(120, 120, 126));
}

// Lays cells out left to right, wrapping at the sheet width.
struct Flow {
    // x and y are where the next cell goes, and row_h is the tallest cell in the current row so
    // far.
    int width, x = 10, y = 10, row_h = 0;
    void place(int w, int h, int& ox, int& oy) {
        // With a width of 1600 the limit is 1590: a 100-pixel cell still fits at x = 1490 but
        // wraps at 1491.
        if (x + w > width - 10) {
            x = 10;
            y += row_h + 12;
            row_h = 0;
        }
        ox = x, oy = y;
        x += w + 12;
        row_h = std::max(row_h, h);
    }
    // Clearing row_h matters, or the next wrap would add the finished row's height a second time.
    void newline(int gap) {
        y += row_h + gap;
        x = 10;
        row_h = 0;
    }
};

// Spectrogram (log frequency, 60 Hz to 10 kHz, brighter = louder) with the
// waveform's envelope drawn over it; 100 pixels per second.
Image sound_strip(const SoundAsset& s) {
    const int H = 48, N = 256;
    // Samples are interleaved, so one frame holds one value for each channel.
    size_t frames = s.samples.size() / s.channels;
    int W = std::max(40, int(frames * 100 / s.rate));
    Image img(W, H, rgba(16, 18, 24));
    auto mono = [&](size_t i) {
        float v = 0;
        for (int c = 0; c < s.channels; c++) v += s.samples[i * s.channels + c];
        return v / s.channels;
    };
    for (int x = 0; x < W; x++) {
        size_t centre = size_t(x) * s.rate / 100;
        for (int y = 0; y < H; y++) {
            // Rows are spaced evenly in pitch: the bottom row is 60 Hz, the top row 10 kHz, and
            // the middle falls near 775 Hz.
            float f = 60.0f * std::pow(10000.0f / 60.0f, float(H - 1 - y) / (H - 1));
            float re = 0, im = 0;
            for (int k = 0; k < N; k++) {
                size_t i = centre + k;
                // i runs N / 2 ahead of the real sample index, which keeps the unsigned arithmetic
                // from going below zero. Samples before the start or past the end count as
                // silence.
                if (i < N / 2 || i - N / 2 >= frames) continue;
                float w = 0.5f - 0.5f * std::cos(2.0f * float(M_PI) * k / N);
                float a = 2.0f * float(M_PI) * f * float(k) / s.rate;
                float v = mono(i - N / 2) * w;
                re += v * std::cos(a), im += v * std::sin(a);
            }
            // The window halves the average level, so a sine of amplitude 1 sums to about N / 4
            // and reads 0 dB. The small addend keeps silence away from log of zero.
            float db = 20.0f * std::log10(std::sqrt(re * re + im * im) / (N / 4) + 1e-6f);
            float t = std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
            img.set(x, y, mix(rgba(16, 18, 24), rgba(255, 170, 40), t));
        }
        float lo = 0, hi = 0;
        // A column past the end of the sound leaves lo and hi at 0 and so draws one pixel on the
        // centre row.
        for (size_t i = centre; i < std::min(frames, centre + s.rate / 100); i++)
            lo = std::min(lo, mono(i)), hi = std::max(hi, mono(i));
        for (int y = int((0.5f - hi * 0.5f) * (H - 1)); y <= int((0.5f - lo * 0.5f) * (H - 1)); y++)
            img.blend(x, y, rgba(120, 230, 140, 150));
    }
    return img;
}

}  // namespace

Image contact_sheet(const std::vector<PictureAsset>& pictures, const std::vector<ModelView>& models,
                    const std::vector<SoundAsset>& sounds) {
    const int W = 1600;
    // Two passes: measure, then draw on a sheet of the measured height.
    auto layout = [&](Image* sheet) {
        Flow f{W};
        auto label = [&](int x, int y, const std::string& s) {
            if (sheet) text_draw(*sheet, x, y, s, rgba(235, 235, 235));
        };
        label(10, f.y, "PICTURES");
        f.y += 14;
        for (const PictureAsset& p : pictures) {
            const Image& im = p.image;
            // Small pictures are enlarged by whole steps: 32 pixels gives 4, 50 gives 2, and 200
            // gives 0, which is raised to 1.
            int scale = std::max(1, std::min(4, 128 / std::max(im.w, im.h)));
            int w = im.w * scale, h = im.h * scale;
            if (std::max(im.w, im.h) > 300) w = im.w, h = im.h;
            std::string name = p.path.substr(p.path.find_last_of('/') + 1);
            int cw = std::max(w, text_width(name) + 2), ox, oy;
            f.place(cw, h + 22, ox, oy);
            if (sheet) {
                checkerboard(*sheet, ox, oy, w, h);
                sheet->paste(im, ox, oy, scale);
                label(ox, oy + h + 4, name);
                label(ox, oy + h + 13, std::to_string(im.w) + "x" + std::to_string(im.h));
            }
        }
        f.newline(24);
        label(10, f.y, "MODELS (TEAM VOXELS SHOWN BLUE AND GREEN)");
        f.y += 14;
        for (const ModelView& m : models) {
            int dim = std::max({m.model.xsiz, m.model.ysiz, m.model.zsiz});
            // A model 10 voxels across gets scale 11, one of 5 is held at 14, and one of 100 is
            // raised to 2.
            int s = std::clamp(110 / std::max(1, dim), 2, 14);
            Image a = kv6_render_view(m.model, 35.0f, s, rgba(50, 90, 220));
            Image b = kv6_render_view(m.model, 215.0f, s, rgba(40, 170, 60));
            std::string size = std::to_string(m.model.xsiz) + "x" + std::to_string(m.model.ysiz) + "x" +
                               std::to_string(m.model.zsiz);
            int w = a.w + b.w + 6, h = std::max(a.h, b.h), cw = std::max(w, text_width(m.label) + 2), ox, oy;
            f.place(cw, h + 22, ox, oy);
            if (sheet) {
                sheet->fill_rect(ox, oy, w, h, rgba(60, 64, 72));
                sheet->paste(a, ox, oy);
                sheet->paste(b, ox + a.w + 6, oy);
                label(ox, oy + h + 4, m.label);
                label(ox, oy + h + 13, size);
            }
        }
        f.newline(24);
        label(10, f.y, "SOUNDS (SPECTROGRAM 60 HZ TO 10 KHZ, WAVEFORM OVER IT, 100 PX PER SECOND)");
        f.y += 14;
        for (const SoundAsset& snd : sounds) {
            Image strip = sound_strip(snd);
            // Drops the first four characters of the path; substr throws if the path is shorter
            // than that.
            std::string name = snd.path.substr(4);
            char info[64];
            std::snprintf(info, sizeof info, "%.2fS %dHZ %s",
                          double(snd.samples.size()) / snd.channels / snd.rate, snd.rate,
                          snd.channels == 2 ? "STEREO" : "MONO");
            int cw = std::max({strip.w, text_width(name) + 2, text_width(info) + 2}), ox, oy;
            f.place(cw, strip.h + 22, ox, oy);
            if (sheet) {
                sheet->paste(strip, ox, oy);
                label(ox, oy + strip.h + 4, name);
                label(ox, oy + strip.h + 13, info);
            }
        }
        f.newline(10);
        return f.y;
    };
    int height = layout(nullptr);
    Image sheet(W, height, rgba(36, 38, 44));
    layout(&sheet);
    return sheet;
}

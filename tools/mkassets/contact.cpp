#include "contact.h"

#include <algorithm>

namespace {

void checkerboard(Image& img, int x, int y, int w, int h)
{
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            img.set(x + i, y + j, ((i / 8 + j / 8) % 2) ? rgba(92, 92, 98) : rgba(120, 120, 126));
}

// Lays cells out left to right, wrapping at the sheet width.
struct Flow {
    int width, x = 10, y = 10, row_h = 0;
    void place(int w, int h, int& ox, int& oy)
    {
        if (x + w > width - 10) {
            x = 10;
            y += row_h + 12;
            row_h = 0;
        }
        ox = x, oy = y;
        x += w + 12;
        row_h = std::max(row_h, h);
    }
    void newline(int gap)
    {
        y += row_h + gap;
        x = 10;
        row_h = 0;
    }
};

} // namespace

Image contact_sheet(const std::vector<PictureAsset>& pictures, const std::vector<ModelView>& models)
{
    const int W = 1600;
    struct Cell {
        int x, y;
    };
    // Two passes: measure, then draw on a sheet of the measured height.
    auto layout = [&](Image* sheet) {
        Flow f{W};
        auto label = [&](int x, int y, const std::string& s) {
            if (sheet)
                text_draw(*sheet, x, y, s, rgba(235, 235, 235));
        };
        label(10, f.y, "PICTURES");
        f.y += 14;
        for (const PictureAsset& p : pictures) {
            const Image& im = p.image;
            int scale = std::max(1, std::min(4, 128 / std::max(im.w, im.h)));
            int w = im.w * scale, h = im.h * scale;
            if (std::max(im.w, im.h) > 300)
                w = im.w, h = im.h;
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
            int s = std::clamp(110 / std::max(1, dim), 2, 14);
            Image a = kv6_render_view(m.model, 35.0f, s, rgba(50, 90, 220));
            Image b = kv6_render_view(m.model, 215.0f, s, rgba(40, 170, 60));
            std::string size =
                std::to_string(m.model.xsiz) + "x" + std::to_string(m.model.ysiz) + "x" + std::to_string(m.model.zsiz);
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
        f.newline(10);
        return f.y;
    };
    int height = layout(nullptr);
    Image sheet(W, height, rgba(36, 38, 44));
    layout(&sheet);
    return sheet;
}

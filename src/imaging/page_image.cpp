#include "imaging/page_image.h"

namespace qs {

int bitsPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::Bw1: return 1;
        case PixelFormat::Grey4:
        case PixelFormat::Palette4: return 4;
        case PixelFormat::Grey8:
        case PixelFormat::Palette8: return 8;
        case PixelFormat::Rgb24: return 24;
    }
    return 8;
}

PageImage::PageImage(int width, int height, PixelFormat format, int xDpi, int yDpi)
    : width_(width), height_(height), format_(format), xDpi_(xDpi), yDpi_(yDpi) {
    stride_ = (width * bitsPerPixel(format) + 7) / 8;
    data_.assign(static_cast<std::size_t>(stride_) * height, 0);
    if (format == PixelFormat::Bw1) palette_ = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
}

bool PageImage::oneIsWhite() const {
    if (palette_.size() < 2) return true;
    auto lum = [](const Rgb& c) { return c.r * 299 + c.g * 587 + c.b * 114; };
    return lum(palette_[1]) >= lum(palette_[0]);
}

}  // namespace qs

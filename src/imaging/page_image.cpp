/*
 * Gives page images their storage layout: a row width in whole bytes from the pixel format,
 * zero-filled pixel data, and a black and white palette for new 1-bit pages. clearPadding and
 * bitsPerPixel share that width formula, while oneIsWhite reads only the palette, which callers
 * may replace.
 */
#include "imaging/page_image.h"

namespace qs {

int bitsPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::Bw1:
            return 1;
        case PixelFormat::Grey4:
        case PixelFormat::Palette4:
            return 4;
        case PixelFormat::Grey8:
        case PixelFormat::Palette8:
            return 8;
        case PixelFormat::Rgb24:
            return 24;
    }
    return 8;
}

const char* pixelFormatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::Bw1:
            return "bw1";
        case PixelFormat::Grey4:
            return "grey4";
        case PixelFormat::Grey8:
            return "grey8";
        case PixelFormat::Palette4:
            return "pal4";
        case PixelFormat::Palette8:
            return "pal8";
        case PixelFormat::Rgb24:
            return "rgb24";
    }
    return "?";
}

PageImage::PageImage(int width, int height, PixelFormat format, int xDpi, int yDpi)
    : width_(width), height_(height), format_(format), xDpi_(xDpi), yDpi_(yDpi) {
    if (width <= 0 || height <= 0) width_ = height_ = 0;  // an empty page, never a negative size
    // Rounds the row up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes.
    stride_ = (width_ * bitsPerPixel(format) + 7) / 8;
    data_.assign(static_cast<std::size_t>(stride_) * height_, 0);
    if (format == PixelFormat::Bw1) palette_ = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
}

void PageImage::clearPadding() {
    int usedBits = (width_ * bitsPerPixel(format_)) % 8;
    if (usedBits == 0 || height_ == 0) return;
    // For 10 pixels of 1 bit, usedBits is 2 and the mask 0xC0 keeps the two leftmost pixels.
    std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - usedBits));
    int last = rowBytes() - 1;
    for (int y = 0; y < height_; ++y) row(y)[last] &= mask;
}

bool PageImage::oneIsWhite() const {
    if (palette_.size() < 2) return true;
    // The weights are scaled to 1000; entries of equal lightness count as 1 being white.
    auto lum = [](const Rgb& c) { return c.r * 299 + c.g * 587 + c.b * 114; };
    return lum(palette_[1]) >= lum(palette_[0]);
}

}  // namespace qs

// A page image: pixels, pixel format and resolution.
//
// Rows are stored top to bottom, each `stride` bytes long (rows start on a
// byte boundary, stride is at least the packed row width; no other padding
// is promised). In 1-bit rows the leftmost pixel is the most significant bit
// of the first byte; the two-entry palette tells what 0 and 1 mean (in a
// scanned page 1 is white). 4-bit rows hold two pixels a byte, high nibble
// first. 24-bit colour is R, G, B in that order.
#pragma once

#include <cstdint>
#include <vector>

namespace qs {

enum class PixelFormat {
    Bw1,       // 1 bit black and white, two-entry palette
    Grey4,     // 4 bit grey, 0 black .. 15 white
    Grey8,     // 8 bit grey, 0 black .. 255 white
    Palette4,  // 4 bit index into a palette of up to 16 colours
    Palette8,  // 8 bit index into a palette of up to 256 colours
    Rgb24,     // 24 bit colour, R G B
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

int bitsPerPixel(PixelFormat format);

// Short name of a pixel format for listings: "bw1", "grey4", "grey8",
// "pal4", "pal8", "rgb24".
const char* pixelFormatName(PixelFormat format);

class PageImage {
  public:
    PageImage() = default;
    // A new image filled with zero bytes; a 1-bit image gets the palette
    // {0: black, 1: white} (1 is white, as in a scan).
    PageImage(int width, int height, PixelFormat format, int xDpi = 300, int yDpi = 300);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    int xDpi() const { return xDpi_; }
    int yDpi() const { return yDpi_; }
    void setResolution(int xDpi, int yDpi) {
        xDpi_ = xDpi;
        yDpi_ = yDpi;
    }
    bool empty() const { return width_ == 0 || height_ == 0; }

    int stride() const { return stride_; }
    std::uint8_t* row(int y) { return data_.data() + static_cast<std::size_t>(y) * stride_; }
    const std::uint8_t* row(int y) const { return data_.data() + static_cast<std::size_t>(y) * stride_; }
    std::vector<std::uint8_t>& data() { return data_; }
    const std::vector<std::uint8_t>& data() const { return data_; }

    std::vector<Rgb>& palette() { return palette_; }
    const std::vector<Rgb>& palette() const { return palette_; }

    // For 1-bit images: true when the pixel value 1 is the lighter entry of
    // the palette (white), as in a scanned page.
    bool oneIsWhite() const;

    // Number of bytes of a row that hold pixels ((width * bits + 7) / 8).
    int rowBytes() const { return (width_ * bitsPerPixel(format_) + 7) / 8; }
    // Sets the unused low bits of the last byte of every 1-bit or 4-bit row
    // to zero, so that equal pages have equal bytes.
    void clearPadding();

  private:
    int width_ = 0, height_ = 0;
    PixelFormat format_ = PixelFormat::Bw1;
    int xDpi_ = 300, yDpi_ = 300;
    int stride_ = 0;
    std::vector<std::uint8_t> data_;
    std::vector<Rgb> palette_;
};

}  // namespace qs

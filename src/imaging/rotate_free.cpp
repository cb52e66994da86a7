// Free rotation; the mapping is described in rotate_free.h.
//
// 1-bit pages: for one output row the source column is x + d and the source
// row is r, where d and r are floors of linear functions of x that change
// only every 1 / (1 - cos) and 1 / sin pixels. The row is therefore built
// from runs, each a bit-shifted copy of a stretch of one source row; the
// next change of d or r is found by integer division, so the runs follow
// the per-pixel mapping exactly.
#include "imaging/rotate_free.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace qs {

namespace {

using i64 = std::int64_t;

constexpr i64 kM = RotationGeometry::kTwoOne;  // fixed-point unit of the doubled coordinates

i64 CeilDiv(i64 a, i64 b) {
    return -RotationGeometry::FloorDiv(-a, b);
}

// Smallest t >= 1 at which floor((a + t*d) / kM) differs from its value at
// t = 0; "never" when d is 0.
i64 NextChange(i64 a, i64 d) {
    if (d == 0) return std::numeric_limits<i64>::max();
    const i64 v = RotationGeometry::FloorDiv(a, kM);
    if (d > 0) return CeilDiv((v + 1) * kM - a, d);
    return RotationGeometry::FloorDiv(a - v * kM, -d) + 1;
}

int Luminance(Rgb c) {
    return (c.r * 299 + c.g * 587 + c.b * 114 + 500) / 1000;
}

// The 1-bit value whose palette colour is nearer to the background.
int BackgroundBit(const PageImage& page, Rgb background) {
    const int lum = Luminance(background);
    if (page.palette().size() < 2) return lum >= 128 ? 1 : 0;
    const int d0 = std::abs(Luminance(page.palette()[0]) - lum);
    const int d1 = std::abs(Luminance(page.palette()[1]) - lum);
    if (d0 != d1) return d1 < d0 ? 1 : 0;
    return page.oneIsWhite() == (lum >= 128) ? 1 : 0;
}

int NearestPaletteIndex(const std::vector<Rgb>& palette, Rgb c) {
    int best = 0;
    long bestDist = std::numeric_limits<long>::max();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const long dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
        const long dist = dr * dr + dg * dg + db * db;
        if (dist < bestDist) {
            bestDist = dist;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Copies n pixels of a 1-bit row: src columns sx.. to dst columns dx...
// The source row must stay readable one byte before and after its end.
void CopyBits(std::uint8_t* dst, int dx, const std::uint8_t* src, int sx, int n) {
    const int firstByte = dx >> 3, lastByte = (dx + n - 1) >> 3;
    const int offset = sx - dx;
    const int shift = offset & 7;
    const int byteOffset = offset >> 3;  // floor
    for (int jb = firstByte; jb <= lastByte; ++jb) {
        const std::uint8_t* s = src + jb + byteOffset;
        const std::uint8_t v = static_cast<std::uint8_t>(((s[0] << 8) | s[1]) >> (8 - shift));
        std::uint8_t mask = 0xFF;
        if (jb == firstByte) mask &= static_cast<std::uint8_t>(0xFFu >> (dx & 7));
        if (jb == lastByte) mask &= static_cast<std::uint8_t>(~(0xFFu >> (((dx + n - 1) & 7) + 1)));
        dst[jb] = static_cast<std::uint8_t>((dst[jb] & ~mask) | (v & mask));
    }
}

PageImage RotateBilevel(const PageImage& src, const RotationGeometry& g, Rgb background) {
    PageImage dst(g.Width, g.Height, PixelFormat::Bw1, src.xDpi(), src.yDpi());
    dst.palette() = src.palette();
    const int bgBit = BackgroundBit(src, background);
    const int W = src.width(), H = src.height();

    // Source rows with a guard byte on each side so that shifted reads at
    // the row ends stay inside the buffer.
    const int rowBytes = (W + 7) / 8;
    const int padded = rowBytes + 2;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(padded) * H, 0);
    for (int y = 0; y < H; ++y)
        std::memcpy(source.data() + static_cast<std::size_t>(y) * padded + 1, src.row(y), rowBytes);

    const int outBytes = (g.Width + 7) / 8;
    const std::uint8_t tailMask =
        (g.Width & 7) ? static_cast<std::uint8_t>(~(0xFFu >> (g.Width & 7))) : std::uint8_t{0xFF};
    const i64 dOffset = g.StepXPerColumn() - kM;  // change of (source column - x) per column, scaled
    const i64 dRow = g.StepYPerColumn();
    for (int y = 0; y < g.Height; ++y) {
        std::uint8_t* out = dst.row(y);
        std::memset(out, bgBit ? 0xFF : 0x00, outBytes);
        int x = 0;
        while (x < g.Width) {
            const i64 ax = g.SourceX2(x, y), ay = g.SourceY2(x, y);
            const i64 limit = g.Width - x;
            const i64 run = std::min({NextChange(ax, dOffset), NextChange(ay, dRow), limit});
            const i64 sx = RotationGeometry::FloorDiv(ax, kM);
            const i64 sy = RotationGeometry::FloorDiv(ay, kM);
            if (sy >= 0 && sy < H) {
                const i64 lo = std::max<i64>(0, -sx);
                const i64 hi = std::min<i64>(run, W - sx);
                if (lo < hi) {
                    const std::uint8_t* srow = source.data() + static_cast<std::size_t>(sy) * padded + 1;
                    CopyBits(out, static_cast<int>(x + lo), srow, static_cast<int>(sx + lo),
                             static_cast<int>(hi - lo));
                }
            }
            x += static_cast<int>(run);
        }
        out[outBytes - 1] &= tailMask;
    }
    return dst;
}

// 8-bit grey (channels 1) or 24-bit colour (channels 3), bilinear; source
// neighbours outside the page count as background.
PageImage RotateBilinear(const PageImage& src, const RotationGeometry& g, const std::uint8_t* bg,
                         int channels) {
    PageImage dst(g.Width, g.Height, src.format(), src.xDpi(), src.yDpi());
    dst.palette() = src.palette();
    const int W = src.width(), H = src.height();
    constexpr int kSubBits = 8;  // 1/256 pixel
    constexpr i64 kSubUnit = kM >> kSubBits;
    const i64 half = RotationGeometry::kOne;  // half a pixel in doubled units
    for (int y = 0; y < g.Height; ++y) {
        std::uint8_t* out = dst.row(y);
        i64 ax = g.SourceX2(0, y) - half, ay = g.SourceY2(0, y) - half;
        for (int x = 0; x < g.Width; ++x, ax += g.StepXPerColumn(), ay += g.StepYPerColumn()) {
            const i64 px = RotationGeometry::FloorDiv(ax, kSubUnit);
            const i64 py = RotationGeometry::FloorDiv(ay, kSubUnit);
            const i64 x0 = px >> kSubBits, y0 = py >> kSubBits;
            const int fx = static_cast<int>(px & 255), fy = static_cast<int>(py & 255);
            std::uint8_t* o = out + static_cast<std::ptrdiff_t>(x) * channels;
            if (x0 < -1 || y0 < -1 || x0 >= W || y0 >= H) {
                std::memcpy(o, bg, channels);
                continue;
            }
            const bool in00 = x0 >= 0 && y0 >= 0, in10 = x0 + 1 < W && y0 >= 0;
            const bool in01 = x0 >= 0 && y0 + 1 < H, in11 = x0 + 1 < W && y0 + 1 < H;
            const std::uint8_t* r0 = y0 >= 0 ? src.row(static_cast<int>(y0)) : nullptr;
            const std::uint8_t* r1 = y0 + 1 < H ? src.row(static_cast<int>(y0 + 1)) : nullptr;
            const int w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy,
                      w11 = fx * fy;
            for (int c = 0; c < channels; ++c) {
                const int p00 = in00 ? r0[x0 * channels + c] : bg[c];
                const int p10 = in10 ? r0[(x0 + 1) * channels + c] : bg[c];
                const int p01 = in01 ? r1[x0 * channels + c] : bg[c];
                const int p11 = in11 ? r1[(x0 + 1) * channels + c] : bg[c];
                o[c] =
                    static_cast<std::uint8_t>((p00 * w00 + p10 * w10 + p01 * w01 + p11 * w11 + 32768) >> 16);
            }
        }
    }
    return dst;
}

// 4-bit and palette pages: nearest pixel, values kept as they are.
PageImage RotateNearest(const PageImage& src, const RotationGeometry& g, int bgValue) {
    PageImage dst(g.Width, g.Height, src.format(), src.xDpi(), src.yDpi());
    dst.palette() = src.palette();
    const int bits = bitsPerPixel(src.format());
    const int W = src.width(), H = src.height();
    for (int y = 0; y < g.Height; ++y) {
        std::uint8_t* out = dst.row(y);
        for (int x = 0; x < g.Width; ++x) {
            int sx, sy;
            g.SourcePixel(x, y, sx, sy);
            int v = bgValue;
            if (sx >= 0 && sy >= 0 && sx < W && sy < H) {
                const std::uint8_t* r = src.row(sy);
                v = bits == 8 ? r[sx] : ((sx & 1) ? (r[sx >> 1] & 0x0F) : (r[sx >> 1] >> 4));
            }
            if (bits == 8) {
                out[x] = static_cast<std::uint8_t>(v);
            } else if (x & 1) {
                out[x >> 1] = static_cast<std::uint8_t>((out[x >> 1] & 0xF0) | v);
            } else {
                out[x >> 1] = static_cast<std::uint8_t>((out[x >> 1] & 0x0F) | (v << 4));
            }
        }
    }
    return dst;
}

}  // namespace

RotationGeometry::RotationGeometry(int width, int height, double degreesClockwise, bool expand) {
    const double radians = std::fmod(degreesClockwise, 360.0) * (M_PI / 180.0);
    const i64 c = std::llround(std::cos(radians) * static_cast<double>(kOne));
    const i64 s = std::llround(std::sin(radians) * static_cast<double>(kOne));
    const i64 ac = c < 0 ? -c : c, as = s < 0 ? -s : s;
    const i64 W = width, H = height;
    CanvasWidth = static_cast<int>(CeilDiv(W * ac + H * as, kOne));
    CanvasHeight = static_cast<int>(CeilDiv(W * as + H * ac, kOne));
    if (expand) {
        Width = CanvasWidth;
        Height = CanvasHeight;
    } else {
        Left = (CanvasWidth - width) / 2;  // truncating division, as "div"
        Top = (CanvasHeight - height) / 2;
        Width = width;
        Height = height;
    }
    // Doubled source coordinates of canvas pixel (xc, yc) times kOne:
    //   X2 = W*kOne + (2xc + 1 - CW)*c + (2yc + 1 - CH)*s
    //   Y2 = H*kOne - (2xc + 1 - CW)*s + (2yc + 1 - CH)*c
    // with xc = x + Left, yc = y + Top.
    const i64 cw = CanvasWidth, ch = CanvasHeight, left = Left, top = Top;
    dxx_ = 2 * c;
    dxy_ = 2 * s;
    x0_ = W * kOne + (1 - cw + 2 * left) * c + (1 - ch + 2 * top) * s;
    dyx_ = -2 * s;
    dyy_ = 2 * c;
    y0_ = H * kOne - (1 - cw + 2 * left) * s + (1 - ch + 2 * top) * c;
}

PageImage rotateFree(const PageImage& source, double degreesClockwise, bool expand, Rgb background) {
    if (source.empty() || std::fmod(degreesClockwise, 360.0) == 0.0) return source;
    const RotationGeometry g(source.width(), source.height(), degreesClockwise, expand);
    switch (source.format()) {
        case PixelFormat::Bw1:
            return RotateBilevel(source, g, background);
        case PixelFormat::Grey8: {
            const std::uint8_t bg = static_cast<std::uint8_t>(Luminance(background));
            return RotateBilinear(source, g, &bg, 1);
        }
        case PixelFormat::Rgb24: {
            const std::uint8_t bg[3] = {background.r, background.g, background.b};
            return RotateBilinear(source, g, bg, 3);
        }
        case PixelFormat::Grey4:
            return RotateNearest(source, g, (Luminance(background) + 8) / 17);
        case PixelFormat::Palette4:
        case PixelFormat::Palette8:
            return RotateNearest(source, g, NearestPaletteIndex(source.palette(), background));
    }
    return source;
}

}  // namespace qs

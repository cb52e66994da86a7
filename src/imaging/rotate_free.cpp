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

constexpr int kUnitBits = RotationGeometry::kFractionBits + 1;  // kM = 2^kUnitBits
static_assert(kM == (i64{1} << kUnitBits));

// floor(a / kM): the unit is a power of two.
inline i64 Units(i64 a) {
    return a >> kUnitBits;
}

// Steps t >= 1 until floor((a + t*d) / kM) changes, d != 0.
inline i64 StepsToChange(i64 a, i64 d) {
    const std::uint64_t r = static_cast<std::uint64_t>(a & (kM - 1));  // a - floor(a / kM) * kM
    if (d > 0) {
        const std::uint64_t ud = static_cast<std::uint64_t>(d);
        return static_cast<i64>((static_cast<std::uint64_t>(kM) - r + ud - 1) / ud);
    }
    return static_cast<i64>(r / static_cast<std::uint64_t>(-d)) + 1;
}

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void StoreBigEndian64(std::uint8_t* p, std::uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

constexpr int kGuard = 8;  // writable bytes after the end of the output line

// 64 source pixels from column q on (q >= -7); bytes outside the row read
// as 0.
inline std::uint64_t SourceBits(const std::uint8_t* row, int rowBytes, int q) {
    const int qb = q >> 3, sh = q & 7;
    if (qb >= 0 && qb + 9 <= rowBytes) {
        std::uint64_t w = LoadBigEndian64(row + qb) << sh;
        if (sh) w |= static_cast<std::uint64_t>(row[qb + 8]) >> (8 - sh);
        return w;
    }
    std::uint8_t bytes[9];
    for (int i = 0; i < 9; ++i) bytes[i] = qb + i >= 0 && qb + i < rowBytes ? row[qb + i] : 0;
    std::uint64_t w = LoadBigEndian64(bytes) << sh;
    if (sh) w |= static_cast<std::uint64_t>(bytes[8]) >> (8 - sh);
    return w;
}

// Copies n >= 1 pixels of a 1-bit row, 64 at a time: source columns sx..
// (inside the row) to destination columns dx..; the destination must stay
// writable kGuard bytes beyond its end.
void CopyBits(std::uint8_t* dst, int dx, const std::uint8_t* src, int srcBytes, int sx, int n) {
    const int end = dx + n;  // one past the last destination column
    for (int at = dx & ~7; at < end; at += 64) {
        const std::uint64_t w = SourceBits(src, srcBytes, at + (sx - dx));
        std::uint64_t mask = ~std::uint64_t{0};
        if (at < dx) mask >>= dx - at;
        if (end - at < 64) mask &= ~(~std::uint64_t{0} >> (end - at));
        std::uint8_t* d = dst + (at >> 3);
        StoreBigEndian64(d, (LoadBigEndian64(d) & ~mask) | (w & mask));
    }
}

PageImage RotateBilevel(const PageImage& src, const RotationGeometry& g, Rgb background) {
    PageImage dst(g.Width, g.Height, PixelFormat::Bw1, src.xDpi(), src.yDpi());
    dst.palette() = src.palette();
    const std::uint8_t fill = BackgroundBit(src, background) ? 0xFF : 0x00;
    const int W = src.width(), H = src.height();

    const int rowBytes = (W + 7) / 8;
    const int outBytes = (g.Width + 7) / 8;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(outBytes) + kGuard, 0);
    const std::uint8_t tailMask =
        (g.Width & 7) ? static_cast<std::uint8_t>(~(0xFFu >> (g.Width & 7))) : std::uint8_t{0xFF};

    // Along a row, the source column is x + d(x) and the source row r(x),
    // with d(x) = floor((ax + x*dd) / kM), r(x) = floor((ay + x*dr) / kM).
    const i64 dd = g.StepXPerColumn() - kM;
    const i64 dr = g.StepYPerColumn();
    constexpr i64 kNever = std::numeric_limits<int>::max();
    for (int y = 0; y < g.Height; ++y) {
        std::memset(line.data(), fill, outBytes);
        i64 ax = g.SourceX2(0, y), ay = g.SourceY2(0, y);
        i64 nextD = dd ? StepsToChange(ax, dd) : kNever;  // columns until d changes
        int x = 0;
        while (x < g.Width) {
            const i64 nextR = dr ? StepsToChange(ay, dr) : kNever;
            const i64 run = std::min({nextD, nextR, static_cast<i64>(g.Width - x)});
            const i64 sy = Units(ay);
            if (sy >= 0 && sy < H) {
                const i64 sx = Units(ax) + x;
                const i64 lo = std::max<i64>(0, -sx);
                const i64 hi = std::min<i64>(run, W - sx);
                if (lo < hi) {
                    CopyBits(line.data(), static_cast<int>(x + lo), src.row(static_cast<int>(sy)), rowBytes,
                             static_cast<int>(sx + lo), static_cast<int>(hi - lo));
                }
            }
            x += static_cast<int>(run);
            ax += run * dd;
            ay += run * dr;
            nextD -= run;
            if (nextD == 0) nextD = StepsToChange(ax, dd);
        }
        line[outBytes - 1] &= tailMask;
        std::memcpy(dst.row(y), line.data(), outBytes);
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

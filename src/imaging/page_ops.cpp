// Generic page operations; see page_ops.h for the methods. All loops run on
// packed bytes or plain byte rows through pointers; per-pixel work uses
// look-up tables prepared once per call.
#include "imaging/page_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/rotate_free.h"
#include "support/error.h"

namespace qs {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Rec. 601 luma in 16.16 fixed point; the weights add up to 65536, so a grey
// colour keeps its level exactly.
inline std::uint8_t luma(unsigned r, unsigned g, unsigned b) {
    // Adding 32768, half of 65536, rounds to nearest instead of down. White gives 255 x 65536 +
    // 32768, which still fits in 32 bits and shifts down to 255, so no clamp is needed.
    return static_cast<std::uint8_t>((r * 19595u + g * 38470u + b * 7471u + 32768u) >> 16);
}

// The colour of every possible pixel value of a 1/4/8-bit page (grey levels
// for grey formats, palette entries for the others; missing entries black).
std::array<Rgb, 256> colourTable(const PageImage& page) {
    std::array<Rgb, 256> t{};
    switch (page.format()) {
        case PixelFormat::Bw1:
            if (page.palette().size() >= 2) {
                t[0] = page.palette()[0];
                t[1] = page.palette()[1];
            } else {
                t[0] = Rgb{0, 0, 0};
                t[1] = Rgb{255, 255, 255};
            }
            break;
        case PixelFormat::Grey4:
            for (int i = 0; i < 16; ++i) {
                // The factor 17 spreads 0..15 evenly over 0..255: level 5 becomes 85 and level 15
                // becomes 255.
                auto v = static_cast<std::uint8_t>(i * 17);
                t[static_cast<std::size_t>(i)] = Rgb{v, v, v};
            }
            break;
        case PixelFormat::Grey8:
            for (int i = 0; i < 256; ++i) {
                auto v = static_cast<std::uint8_t>(i);
                t[static_cast<std::size_t>(i)] = Rgb{v, v, v};
            }
            break;
        default:
            // The bound of 256 keeps an oversized palette from writing past the table.
            for (std::size_t i = 0; i < page.palette().size() && i < 256; ++i) t[i] = page.palette()[i];
            break;
    }
    return t;
}

// Turns every possible pixel value into its luma once, so the row loops need a single look-up per
// pixel, whatever the palette holds.
std::array<std::uint8_t, 256> greyTable(const PageImage& page) {
    std::array<std::uint8_t, 256> g{};
    auto colours = colourTable(page);
    for (std::size_t i = 0; i < 256; ++i) g[i] = luma(colours[i].r, colours[i].g, colours[i].b);
    return g;
}

// Pixel values of one row of a 1/4/8-bit page, one byte each.
void unpackRow(const PageImage& page, int y, std::uint8_t* out) {
    // Writes width bytes to out. The values are raw indices or levels, not yet colours; callers
    // map them through colourTable or greyTable. The default branch copies one byte a pixel, so
    // 24-bit rows have to be handled by the caller.
    const std::uint8_t* src = page.row(y);
    const int w = page.width();
    switch (page.format()) {
        case PixelFormat::Bw1:
            for (int x = 0; x < w; ++x) out[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case PixelFormat::Grey4:
        case PixelFormat::Palette4:
            for (int x = 0; x < w; ++x) out[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
            break;
        default:
            std::memcpy(out, src, static_cast<std::size_t>(w));
            break;
    }
}

// The reverse of the 4-bit case in unpackRow; values must lie in 0..15. With an odd width the last
// pixel goes to the high nibble and the unused low nibble becomes zero.
void packRow4(const std::uint8_t* values, int w, std::uint8_t* out) {
    for (int x = 0; x + 1 < w; x += 2)
        out[x >> 1] = static_cast<std::uint8_t>((values[x] << 4) | (values[x + 1] & 0x0F));
    if (w & 1) out[w >> 1] = static_cast<std::uint8_t>(values[w - 1] << 4);
}

// Packs grey levels into a 1-bit row: level >= threshold -> 1 (white).
void packRowBw(const std::uint8_t* grey, int w, int threshold, std::uint8_t* out) {
    int x = 0, i = 0;
    for (; x + 8 <= w; x += 8, ++i) {
        unsigned b = 0;
        for (int k = 0; k < 8; ++k) b = (b << 1) | (grey[x + k] >= threshold ? 1u : 0u);
        out[i] = static_cast<std::uint8_t>(b);
    }
    // The last 1 to 7 pixels are moved up to the high bits, since the leftmost pixel is the most
    // significant. With w = 10, two pixels remain, k ends at 2 and the shift by 6 leaves six zero
    // padding bits.
    if (x < w) {
        unsigned b = 0;
        int k = 0;
        for (; x < w; ++x, ++k) b = (b << 1) | (grey[x] >= threshold ? 1u : 0u);
        out[i] = static_cast<std::uint8_t>(b << (8 - k));
    }
}

// Makes a zero-filled page with the resolution of the given one. The palette is carried over only
// when the format stays the same, because indices of one format mean nothing in another; a
// conversion to 1 bit gets the constructor's black and white palette.
PageImage sameShape(const PageImage& page, int w, int h, PixelFormat format) {
    PageImage out(w, h, format, page.xDpi(), page.yDpi());
    if (format == page.format() && format != PixelFormat::Bw1) out.palette() = page.palette();
    if (format == PixelFormat::Bw1 && page.format() == PixelFormat::Bw1) out.palette() = page.palette();
    return out;
}

// ---- 1-bit helpers ----------------------------------------------------------

std::array<std::uint8_t, 256> makeBitReverse() {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        // Bit k moves to bit 7 - k, so 0x06 becomes 0x60.
        unsigned r = 0;
        for (int k = 0; k < 8; ++k)
            if (i & (1 << k)) r |= 1u << (7 - k);
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
    }
    return t;
}
const std::array<std::uint8_t, 256> kBitReverse = makeBitReverse();

// Shifts a packed row left by `shift` bits (0..7) into out (outBytes long);
// bits from beyond the end of `in` are zero.
void shiftRowLeft(const std::uint8_t* in, int inBytes, int shift, std::uint8_t* out, int outBytes) {
    // With no shift only the bytes both rows have are copied; output bytes beyond the input keep
    // what they held. In crop and mirrorBw the output is never longer than the input in this case.
    if (shift == 0) {
        std::memcpy(out, in, static_cast<std::size_t>(std::min(inBytes, outBytes)));
        return;
    }
    for (int i = 0; i < outBytes; ++i) {
        unsigned hi = i < inBytes ? in[i] : 0u;
        unsigned lo = i + 1 < inBytes ? in[i + 1] : 0u;
        // Each output byte joins the low bits of one input byte with the top bits of the next.
        // With a shift of 3, five bits come from in[i] and three from in[i + 1].
        out[i] = static_cast<std::uint8_t>((hi << shift) | (lo >> (8 - shift)));
    }
}

// Mirrors every 1-bit row left to right.
void mirrorBw(PageImage& page) {
    page.clearPadding();
    const int n = page.rowBytes();
    // Reversing the bytes and the bits in each byte mirrors the whole row, but the padding then
    // stands in front of the pixels. Shifting left by pad drops it: 10 pixels take 2 bytes, so pad
    // is 6 and the first pixel returns to the top bit.
    const int pad = n * 8 - page.width();
    Bytes rev(static_cast<std::size_t>(n));
    for (int y = 0; y < page.height(); ++y) {
        std::uint8_t* row = page.row(y);
        for (int i = 0; i < n; ++i) rev[static_cast<std::size_t>(i)] = kBitReverse[row[n - 1 - i]];
        shiftRowLeft(rev.data(), n, pad, row, n);
    }
}

// Swaps rows from the outside in, in place; the middle row of an odd height stays where it is.
void flipRows(PageImage& page) {
    const auto n = static_cast<std::size_t>(page.rowBytes());
    for (int top = 0, bottom = page.height() - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(page.row(top), page.row(top) + n, page.row(bottom));
}

// Transposes an 8x8 bit block held as eight bytes, row 0 in the top byte,
// column 0 in the most significant bit of each byte.
inline std::uint64_t transpose8x8(std::uint64_t x) {
    std::uint64_t t;
    // Each step swaps pairs across the diagonal with XOR: t marks the bits in which the two
    // partners differ, and applying it to both exchanges them. The three steps swap single bits
    // within 2x2 blocks, then 2x2 blocks within 4x4 blocks, then the two 4x4 blocks off the
    // diagonal.
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x = x ^ t ^ (t << 28);
    return x;
}

// Result pixel (x, y) = source pixel (y, x).
PageImage transposeBw(const PageImage& src) {
    // Width and height trade places, and so do the two resolutions, so that the page keeps its
    // physical size when xDpi and yDpi differ.
    PageImage dst(src.height(), src.width(), PixelFormat::Bw1, src.yDpi(), src.xDpi());
    dst.palette() = src.palette();
    const int w = src.width(), h = src.height(), n = src.rowBytes();
    for (int by = 0; by < h; by += 8) {
        const int rows = std::min(8, h - by);
        for (int bx = 0; bx < n; ++bx) {
            std::uint64_t block = 0;
            // The eight rows are always shifted in, with zeros below the last one, so that row 0
            // ends up in the top byte even in a short final band. That is the layout transpose8x8
            // expects.
            for (int k = 0; k < 8; ++k) block = (block << 8) | (k < rows ? src.row(by + k)[bx] : 0u);
            if (block == 0) continue;  // dst starts zeroed
            block = transpose8x8(block);
            // After the transpose, byte j from the top holds source column x0 + j over eight
            // source rows. It therefore belongs in target row x0 + j, at byte by / 8.
            const int x0 = bx * 8;
            for (int j = 0; j < 8 && x0 + j < w; ++j)
                dst.row(x0 + j)[by >> 3] = static_cast<std::uint8_t>(block >> (8 * (7 - j)));
        }
    }
    // The source's padding bits would land in rows beyond the width; rows
    // below the height were read as zero, so the padding stays clear.
    return dst;
}

constexpr int kQuarterTurnBand = 32;  // target columns per band

// Quarter turns of byte formats (8 and 24 bits): dst(x, y) from a source
// position computed per row.
PageImage turnBytes(const PageImage& src, int quarter) {
    const int w = src.width(), h = src.height();
    const int bpp = src.format() == PixelFormat::Rgb24 ? 3 : 1;
    // A half turn keeps the page's shape; quarter 1 (clockwise) and quarter 3 (anticlockwise)
    // exchange width and height, and with them the resolutions.
    const bool swap = quarter != 2;
    PageImage dst = sameShape(src, swap ? h : w, swap ? w : h, src.format());
    if (swap) dst.setResolution(src.yDpi(), src.xDpi());
    const int stride = src.stride();
    const std::uint8_t* base = src.data().data();
    // Quarter turns read the source down its columns; bands of kQuarterTurnBand
    // target columns keep those reads within a few cache lines per row.
    const int band = quarter == 2 ? dst.width() : kQuarterTurnBand;
    // The band width affects only the order of the reads, not the result. A half turn reads along
    // source rows, so it takes the full width as one band.
    for (int x0 = 0; x0 < dst.width(); x0 += band) {
        const int x1 = std::min(dst.width(), x0 + band);
        for (int y = 0; y < dst.height(); ++y) {
            std::uint8_t* out = dst.row(y) + static_cast<std::ptrdiff_t>(x0) * bpp;
            // Source of dst(x0, y) and the step per dst column, in bytes.
            std::ptrdiff_t start = 0, step = 0;
            // Clockwise, the left edge of the target is the bottom row of the source: dst(0, 0) is
            // src(0, h - 1), and each step to the right climbs one source row.
            if (quarter == 1) {  // dst(x, y) = src(y, h - 1 - x)
                start = static_cast<std::ptrdiff_t>(h - 1 - x0) * stride + y * bpp;
                step = -stride;
            } else if (quarter == 3) {  // dst(x, y) = src(w - 1 - y, x)
                // Anticlockwise, dst(0, 0) is src(w - 1, 0), the top right pixel, and each step to
                // the right goes down one source row.
                start = static_cast<std::ptrdiff_t>(x0) * stride + (w - 1 - y) * bpp;
                step = stride;
            } else {  // dst(x, y) = src(w - 1 - x, h - 1 - y)
                start = static_cast<std::ptrdiff_t>(h - 1 - y) * stride + (w - 1 - x0) * bpp;
                step = -bpp;
            }
            // The start is an offset from the first byte of the data, counted in strides, so rows
            // may be longer than their pixels need.
            const std::uint8_t* p = base + start;
            if (bpp == 1) {
                for (int x = x0; x < x1; ++x, p += step) *out++ = *p;
            } else {
                for (int x = x0; x < x1; ++x, p += step, out += 3) {
                    out[0] = p[0];
                    out[1] = p[1];
                    out[2] = p[2];
                }
            }
        }
    }
    return dst;
}

// Chooses the method by pixel packing: 1-bit pages are turned as bits, 4-bit pages pass through a
// byte page, and the rest go straight to turnBytes. quarter must be 1, 2 or 3, counted clockwise;
// rotate handles a zero turn before it gets here.
PageImage turnQuarter(const PageImage& src, int quarter) {
    switch (src.format()) {
        case PixelFormat::Bw1: {
            if (quarter == 2) {
                PageImage out = src;
                // Mirroring left to right and flipping top to bottom together make a half turn, so
                // no transposed copy is needed.
                mirrorBw(out);
                flipRows(out);
                return out;
            }
            PageImage t = transposeBw(src);
            if (quarter == 1)
                mirrorBw(t);  // clockwise: transpose, then mirror left-right
            else
                flipRows(t);  // anticlockwise: transpose, then flip top-bottom
            return t;
        }
        case PixelFormat::Grey4:
        case PixelFormat::Palette4: {
            // Unpack to one byte a pixel, turn, pack again.
            PageImage wide = sameShape(src, src.width(), src.height(), PixelFormat::Grey8);
            // The byte page serves only as a carrier: for a palette page it holds indices, not
            // grey levels. The palette is taken from src again when the packed page is made.
            for (int y = 0; y < src.height(); ++y) unpackRow(src, y, wide.row(y));
            PageImage turned = turnBytes(wide, quarter);
            PageImage out = sameShape(src, turned.width(), turned.height(), src.format());
            // sameShape copied the resolution of the unturned page; turnBytes has already
            // exchanged the two values where the turn needs it.
            out.setResolution(turned.xDpi(), turned.yDpi());
            for (int y = 0; y < out.height(); ++y) packRow4(turned.row(y), out.width(), out.row(y));
            return out;
        }
        default:
            return turnBytes(src, quarter);
    }
}

// ---- resampling ---------------------------------------------------------------

constexpr int kWeightBits = 16;
// The fixed-point value of 1.0; the weights of every target pixel add up to this.
constexpr std::int32_t kWeightOne = 1 << kWeightBits;

// The filter for one direction. Target index d reads source samples first[d] up to first[d] +
// count[d] - 1, with weights starting at weights[offset[d]]. One flat weight list serves targets
// with differing numbers of samples.
struct Axis {
    std::vector<int> first, count;  // per target index
    std::vector<std::int32_t> weights;
    std::vector<int> offset;  // into weights
};

// Area filter when reducing, bilinear when enlarging (pixel centres aligned).
Axis buildAxis(int srcN, int dstN) {
    Axis a;
    a.first.resize(static_cast<std::size_t>(dstN));
    a.count.resize(static_cast<std::size_t>(dstN));
    a.offset.resize(static_cast<std::size_t>(dstN));
    // Source samples per target sample: above 1 when reducing. srcN and dstN must be at least 1,
    // which resize makes sure of by rejecting sizes below 1 and returning early for empty pages.
    const double scale = static_cast<double>(srcN) / dstN;
    std::vector<double> taps;
    for (int d = 0; d < dstN; ++d) {
        taps.clear();
        int first = 0;
        if (dstN < srcN) {
            // Each target covers the source span start..end, and a sample weighs as much as the
            // part of it inside. From 5 to 2 samples, scale is 2.5; target 0 covers 0..2.5 and
            // gets the weights 0.4, 0.4 and 0.2, target 1 gets 0.2, 0.4 and 0.4.
            const double start = d * scale, end = (d + 1) * scale;
            first = static_cast<int>(std::floor(start));
            // The clamp keeps a rounding error in end from adding a sample past the last one.
            int last = std::min(srcN - 1, static_cast<int>(std::ceil(end)) - 1);
            for (int i = first; i <= last; ++i)
                taps.push_back((std::min<double>(i + 1, end) - std::max<double>(i, start)) / scale);
        } else {
            // The half-pixel terms line up pixel centres. From 2 to 4 samples, target 1 lies at
            // 1.5 x 0.5 - 0.5 = 0.25, so it takes 0.75 of sample 0 and 0.25 of sample 1.
            const double centre = (d + 0.5) * scale - 0.5;
            int i0 = static_cast<int>(std::floor(centre));
            double f = centre - i0;
            // Targets outside the outermost centres repeat the edge sample. Setting f to 0 also
            // drops the second tap, which at the right end would read past the source.
            if (i0 < 0) i0 = 0, f = 0;
            if (i0 >= srcN - 1) i0 = srcN - 1, f = 0;
            first = i0;
            taps.push_back(1.0 - f);
            if (f > 0) taps.push_back(f);
        }
        a.first[static_cast<std::size_t>(d)] = first;
        a.count[static_cast<std::size_t>(d)] = static_cast<int>(taps.size());
        a.offset[static_cast<std::size_t>(d)] = static_cast<int>(a.weights.size());
        std::int32_t sum = 0;
        std::size_t biggest = a.weights.size();
        for (double t : taps) {
            auto w = static_cast<std::int32_t>(std::lround(t * kWeightOne));
            // biggest starts one past the list, where the first tap of this target will go;
            // comparing with -1 until then makes that tap the first candidate. Among equal weights
            // the earliest stays.
            if (w > (biggest < a.weights.size() ? a.weights[biggest] : -1)) biggest = a.weights.size();
            a.weights.push_back(w);
            sum += w;
        }
        // Rounding can leave the sum slightly off. Three taps of 1/3 give 21845 each, 65535
        // together; the missing 1 goes to the largest weight, where it matters least. Without it a
        // plain white area could come out darker than white.
        a.weights[biggest] += kWeightOne - sum;  // weights add up to exactly one
    }
    return a;
}

// Resamples interleaved 8-bit samples (channels per pixel) from sw x sh to
// dw x dh. The intermediate keeps 8 extra fraction bits.
void resampleSamples(const PageImage& src, int channels, PageImage& dst) {
    // Works in two passes: each source row is first brought to the target width in tmp, then the
    // rows of tmp are blended to the target height. Both pages must hold one byte per channel, and
    // dst must already have its final size.
    const int sw = src.width(), sh = src.height(), dw = dst.width(), dh = dst.height();
    const Axis ax = buildAxis(sw, dw), ay = buildAxis(sh, dh);
    const std::size_t tmpRow = static_cast<std::size_t>(dw) * channels;
    std::vector<std::uint16_t> tmp(tmpRow * static_cast<std::size_t>(sh));
    for (int y = 0; y < sh; ++y) {
        const std::uint8_t* in = src.row(y);
        std::uint16_t* out = tmp.data() + tmpRow * static_cast<std::size_t>(y);
        for (int x = 0; x < dw; ++x) {
            const std::int32_t* w = ax.weights.data() + ax.offset[static_cast<std::size_t>(x)];
            const std::uint8_t* p =
                in + static_cast<std::size_t>(ax.first[static_cast<std::size_t>(x)]) * channels;
            const int n = ax.count[static_cast<std::size_t>(x)];
            for (int c = 0; c < channels; ++c) {
                // The sum is at most 255 x 65536. Shifting by 8 instead of 16 leaves the level
                // times 256, at most 65280, which fits the 16-bit buffer and avoids rounding to
                // whole levels twice.
                std::int64_t acc = 0;
                for (int k = 0; k < n; ++k) acc += static_cast<std::int64_t>(w[k]) * p[k * channels + c];
                *out++ = static_cast<std::uint16_t>((acc + (1 << 7)) >> 8);  // value * 256
            }
        }
    }
    // One running sum per sample of a target row, cleared for each row. White reaches 65280 x
    // 65536, more than a signed 32-bit sum can hold.
    std::vector<std::int64_t> acc(tmpRow);
    for (int y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0);
        const std::int32_t* w = ay.weights.data() + ay.offset[static_cast<std::size_t>(y)];
        for (int k = 0; k < ay.count[static_cast<std::size_t>(y)]; ++k) {
            const std::uint16_t* in =
                tmp.data() + tmpRow * static_cast<std::size_t>(ay.first[static_cast<std::size_t>(y)] + k);
            const std::int64_t wk = w[k];
            for (std::size_t i = 0; i < tmpRow; ++i) acc[i] += wk * in[i];
        }
        std::uint8_t* out = dst.row(y);
        // Removes both scalings at once: 16 weight bits and the 8 fraction bits kept in tmp.
        constexpr int shift = kWeightBits + 8;
        for (std::size_t i = 0; i < tmpRow; ++i)
            out[i] = static_cast<std::uint8_t>(
                std::clamp<std::int64_t>((acc[i] + (std::int64_t{1} << (shift - 1))) >> shift, 0, 255));
    }
}

// 1-bit and 4-bit grey pages become 8-bit grey, palette pages 8-bit grey or
// 24-bit colour; byte formats stay.
void toByteFormat(PageImage& page) {
    // Run before any averaging, because blending palette indices would yield unrelated colours. A
    // page with a grey palette needs just one channel; other palettes need three.
    switch (page.format()) {
        case PixelFormat::Grey8:
        case PixelFormat::Rgb24:
            return;
        case PixelFormat::Palette4:
        case PixelFormat::Palette8:
            if (paletteIsGrey(page))
                toGrey(page);
            else
                toTrueColour(page);
            return;
        default:
            toGrey(page);
            return;
    }
}

}  // namespace

// Checks all entries, including ones no pixel uses. An empty palette counts as grey.
bool paletteIsGrey(const PageImage& page) {
    for (const Rgb& c : page.palette())
        if (c.r != c.g || c.g != c.b) return false;
    return true;
}

// Brings the angle into one full turn, then takes the exact pixel-moving path for quarter turns
// and rotateFree for the others. An empty page or a non-finite angle leaves the page as it is.
void rotate(PageImage& page, double degreesClockwise) {
    if (page.empty() || !std::isfinite(degreesClockwise)) return;
    double a = std::fmod(degreesClockwise, 360.0);
    // fmod keeps the sign of its argument, so -90 becomes 270, which is quarter 3.
    if (a < 0) a += 360.0;
    if (a == 0) return;
    // The comparison is exact: an angle such as 90.001 is not treated as a quarter turn and is
    // resampled by rotateFree.
    if (a == 90 || a == 180 || a == 270) {
        page = turnQuarter(page, static_cast<int>(a / 90));
        return;
    }
    page = rotateFree(page, degreesClockwise, true, Rgb{255, 255, 255});
}

void invert(PageImage& page) {
    // Only the colours of a palette page are inverted. Flipping its indices would select other
    // entries, not the opposite colours.
    if (page.format() == PixelFormat::Palette4 || page.format() == PixelFormat::Palette8) {
        for (Rgb& c : page.palette())
            c = Rgb{static_cast<std::uint8_t>(255 - c.r), static_cast<std::uint8_t>(255 - c.g),
                    static_cast<std::uint8_t>(255 - c.b)};
        return;
    }
    // For 1, 4 and 8 bits and colour alike: v -> max - v is a bitwise NOT.
    for (auto& b : page.data()) b = static_cast<std::uint8_t>(~b);
    // The NOT also set the unused bits at the row ends, which have to be zero for equal pages to
    // have equal bytes.
    page.clearPadding();
}

// Replaces the page by an 8-bit grey copy, with a separate path for colour, 1-bit and the
// remaining formats. The new page is built in full before it is moved over the old one, since the
// rows are still being read until then.
void toGrey(PageImage& page) {
    if (page.format() == PixelFormat::Grey8) return;
    PageImage out = sameShape(page, page.width(), page.height(), PixelFormat::Grey8);
    if (page.format() == PixelFormat::Rgb24) {
        for (int y = 0; y < page.height(); ++y) {
            const std::uint8_t* in = page.row(y);
            std::uint8_t* o = out.row(y);
            for (int x = 0; x < page.width(); ++x, in += 3) o[x] = luma(in[0], in[1], in[2]);
        }
    } else if (page.format() == PixelFormat::Bw1) {
        // Eight output bytes per source byte from a table.
        const auto grey = greyTable(page);
        // For each byte value the eight grey levels of its pixels, leftmost first. They come from
        // the palette, so either palette order gives the right greys.
        std::array<std::array<std::uint8_t, 8>, 256> expand{};
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 8; ++k)
                expand[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)] = grey[(v >> (7 - k)) & 1];
        const int full = page.width() / 8, rest = page.width() % 8;
        for (int y = 0; y < page.height(); ++y) {
            const std::uint8_t* in = page.row(y);
            std::uint8_t* o = out.row(y);
            for (int i = 0; i < full; ++i, o += 8) std::memcpy(o, expand[in[i]].data(), 8);
            // The last source byte is only partly used, so just the remaining levels are copied;
            // all eight would run past the pixels of the output row.
            if (rest) std::memcpy(o, expand[in[full]].data(), static_cast<std::size_t>(rest));
        }
    } else {
        const auto grey = greyTable(page);
        for (int y = 0; y < page.height(); ++y) {
            std::uint8_t* o = out.row(y);
            // The output row first takes the raw pixel values and is then mapped in place, which
            // saves a row buffer.
            unpackRow(page, y, o);
            for (int x = 0; x < page.width(); ++x) o[x] = grey[o[x]];
        }
    }
    page = std::move(out);
}

// Looks up each pixel's raw value in the colour table. The table has an entry for every byte
// value, so an index beyond the palette gives black instead of reading out of bounds.
void toTrueColour(PageImage& page) {
    if (page.format() == PixelFormat::Rgb24) return;
    PageImage out = sameShape(page, page.width(), page.height(), PixelFormat::Rgb24);
    const auto colours = colourTable(page);
    Bytes values(static_cast<std::size_t>(page.width()));
    for (int y = 0; y < page.height(); ++y) {
        unpackRow(page, y, values.data());
        std::uint8_t* o = out.row(y);
        for (int x = 0; x < page.width(); ++x, o += 3) {
            const Rgb& c = colours[values[static_cast<std::size_t>(x)]];
            o[0] = c.r;
            o[1] = c.g;
            o[2] = c.b;
        }
    }
    page = std::move(out);
}

// Always ends with a 1-bit page in which 1 is white. A page that is already 1-bit keeps its
// pixels, apart from a NOT when its palette has the lighter colour at 0; other formats are
// compared with a fixed threshold.
void toBlackWhite(PageImage& page) {
    if (page.format() == PixelFormat::Bw1) {
        if (!page.oneIsWhite()) {
            for (auto& b : page.data()) b = static_cast<std::uint8_t>(~b);
            page.clearPadding();
        }
        // Set after the palette order was tested. Entries of other colours become plain black and
        // white here too.
        page.palette() = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
        return;
    }
    // Row by row through one grey row, without a grey copy of the page.
    PageImage out = sameShape(page, page.width(), page.height(), PixelFormat::Bw1);
    const auto grey = greyTable(page);
    Bytes levels(static_cast<std::size_t>(page.width()));
    for (int y = 0; y < page.height(); ++y) {
        if (page.format() == PixelFormat::Rgb24) {
            const std::uint8_t* in = page.row(y);
            for (int x = 0; x < page.width(); ++x, in += 3)
                levels[static_cast<std::size_t>(x)] = luma(in[0], in[1], in[2]);
        } else {
            unpackRow(page, y, levels.data());
            // Raw values become grey levels in the same buffer, so packRowBw sees luma for every
            // source format.
            for (auto& v : levels) v = grey[v];
        }
        packRowBw(levels.data(), page.width(), kBwThreshold, out.row(y));
    }
    page = std::move(out);
}

// Keeps the area from left and top up to, but not including, right and bottom. Parts outside the
// page are cut off; if nothing remains, the result is a 0 x 0 page of the same format and
// resolution.
void crop(PageImage& page, int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, page.width());
    bottom = std::min(bottom, page.height());
    if (right <= left || bottom <= top) {
        page = sameShape(page, 0, 0, page.format());
        return;
    }
    PageImage out = sameShape(page, right - left, bottom - top, page.format());
    // Counting the offset in bits lets one loop serve every format. On a 1-bit page left = 13
    // means byte 1 and a shift of 5; on a 4-bit page left = 3 means byte 1 and a shift of 4. Byte
    // formats have no shift and are copied.
    const long long startBit = static_cast<long long>(left) * bitsPerPixel(page.format());
    const int byteOffset = static_cast<int>(startBit / 8), shift = static_cast<int>(startBit % 8);
    // Counts only the bytes from the offset to the row's end, so the shift takes zeros there
    // instead of reading into the next row.
    const int inBytes = page.rowBytes() - byteOffset, outBytes = out.rowBytes();
    for (int y = top; y < bottom; ++y)
        shiftRowLeft(page.row(y) + byteOffset, inBytes, shift, out.row(y - top), outBytes);
    // The last byte of a row can still hold pixels from the right of the cropped area.
    out.clearPadding();
    page = std::move(out);
}

// Scales the pixels and leaves the resolution values alone. The size is checked before the page,
// so a size below 1 throws even for an empty page. Palette pages come back as 8-bit grey or 24-bit
// colour unless the size is unchanged; 4-bit grey pages are packed again.
void resize(PageImage& page, int width, int height) {
    if (width < 1 || height < 1)
        throw Error("cannot resize a page to " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels");
    if (page.empty() || (width == page.width() && height == page.height())) return;
    // Remembered because toByteFormat changes the format, and the end of the method must know
    // whether to pack back to 4 bits.
    const PixelFormat original = page.format();
    if (original == PixelFormat::Bw1) {
        // White coverage: white 254, black 0, so that a target pixel comes
        // out white (>= 128) only when more than half of it is white.
        PageImage coverage = sameShape(page, page.width(), page.height(), PixelFormat::Grey8);
        const bool oneWhite = page.oneIsWhite();
        // A target that is exactly half white gets 127 with these values; with 255 it would round
        // up to 128 and count as white.
        const std::uint8_t v0 = oneWhite ? 0 : 254, v1 = oneWhite ? 254 : 0;
        for (int y = 0; y < page.height(); ++y) {
            const std::uint8_t* in = page.row(y);
            std::uint8_t* o = coverage.row(y);
            for (int x = 0; x < page.width(); ++x) o[x] = ((in[x >> 3] >> (7 - (x & 7))) & 1) ? v1 : v0;
        }
        PageImage scaled = sameShape(page, width, height, PixelFormat::Grey8);
        resampleSamples(coverage, 1, scaled);
        PageImage out = sameShape(page, width, height, PixelFormat::Bw1);
        for (int y = 0; y < height; ++y) packRowBw(scaled.row(y), width, kBwThreshold, out.row(y));
        page = std::move(out);
        return;
    }
    toByteFormat(page);
    const int channels = page.format() == PixelFormat::Rgb24 ? 3 : 1;
    PageImage out = sameShape(page, width, height, page.format());
    resampleSamples(page, channels, out);
    if (original == PixelFormat::Grey4) {
        PageImage packed = sameShape(out, width, height, PixelFormat::Grey4);
        Bytes levels(static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
            // Adding 8 before dividing by 17 picks the nearest of the 16 levels: 127 becomes 7 and
            // 128 becomes 8. The highest result is (255 + 8) / 17 = 15, so it fits a nibble.
            for (int x = 0; x < width; ++x)
                levels[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((out.row(y)[x] + 8) / 17);
            packRow4(levels.data(), width, packed.row(y));
        }
        out = std::move(packed);
    }
    page = std::move(out);
}

// Derives a new pixel size from the two resolutions, resizes, then records dpi for both
// directions. The physical size is kept up to rounding. Each axis has its own ratio: a 600 x 300
// dpi page set to 300 dpi halves its width and keeps its height.
void SetPageResolution(PageImage& page, int dpi, bool onlyReduce) {
    if (dpi < 1) throw Error("cannot set a page to " + std::to_string(dpi) + " dpi");
    if (page.empty()) return;
    if (page.xDpi() < 1 || page.yDpi() < 1)
        throw Error("cannot change the resolution of a page without one (" + std::to_string(page.xDpi()) +
                    "x" + std::to_string(page.yDpi()) + " dpi)");
    // The page stays untouched as soon as one axis is at or below the wanted value, even if the
    // other is above it: a 300 x 200 dpi page is not reduced to 200 dpi.
    if (onlyReduce && (dpi >= page.xDpi() || dpi >= page.yDpi())) return;
    // 2480 pixels at 300 dpi become 2480 x 150 / 300 = 1240 at 150 dpi. The product is formed in
    // 64 bits because width times dpi can exceed an int.
    const long long w = divRoundHalfEven(static_cast<long long>(page.width()) * dpi, page.xDpi());
    const long long h = divRoundHalfEven(static_cast<long long>(page.height()) * dpi, page.yDpi());
    // At most 1048576 pixels a side; tested before the casts to int, which could otherwise cut off
    // a large value.
    constexpr long long kMaxSide = 1 << 20;
    if (w > kMaxSide || h > kMaxSide)
        throw Error("cannot set the page to " + std::to_string(dpi) + " dpi: too large");
    // A very small page may round to zero pixels, which resize would reject, so at least one is
    // kept.
    resize(page, static_cast<int>(std::max(1LL, w)), static_cast<int>(std::max(1LL, h)));
    // Has to follow the resize: the size above is computed from the old values, and resize gives
    // its new page the old resolution.
    page.setResolution(dpi, dpi);
}

// Replaces each sample by the mean of its 3 x 3 neighbourhood. Only byte formats can be averaged,
// so a 1-bit or 4-bit page comes out as 8-bit grey or, with a coloured palette, as 24-bit colour.
void smooth(PageImage& page) {
    if (page.empty()) return;
    toByteFormat(page);
    const int ch = page.format() == PixelFormat::Rgb24 ? 3 : 1;
    const int w = page.width(), h = page.height();
    const std::size_t rowLen = static_cast<std::size_t>(w) * ch;
    // Horizontal sums of three (edges repeat), then vertical sums of three.
    std::vector<std::uint16_t> sums(rowLen * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = page.row(y);
        std::uint16_t* s = sums.data() + rowLen * static_cast<std::size_t>(y);
        for (int x = 0; x < w; ++x) {
            // Offsets of the left, centre and right pixel. At an edge the missing neighbour is
            // replaced by the edge pixel itself, so every sum has three terms.
            const int l = std::max(x - 1, 0) * ch, c = x * ch, r = std::min(x + 1, w - 1) * ch;
            for (int k = 0; k < ch; ++k)
                s[c + k] = static_cast<std::uint16_t>(in[l + k] + in[c + k] + in[r + k]);
        }
    }
    for (int y = 0; y < h; ++y) {
        const std::uint16_t* up = sums.data() + rowLen * static_cast<std::size_t>(std::max(y - 1, 0));
        const std::uint16_t* mid = sums.data() + rowLen * static_cast<std::size_t>(y);
        const std::uint16_t* down = sums.data() + rowLen * static_cast<std::size_t>(std::min(y + 1, h - 1));
        std::uint8_t* out = page.row(y);
        // Adding 4 rounds the division by 9 to nearest: a lone 255 among zeros gives 259 / 9 = 28,
        // and nine samples of 100 stay 100.
        for (std::size_t i = 0; i < rowLen; ++i)
            out[i] = static_cast<std::uint8_t>((up[i] + mid[i] + down[i] + 4) / 9);
    }
}

}  // namespace qs

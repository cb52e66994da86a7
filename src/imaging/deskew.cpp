// Skew estimation by the spread of slanted line counts.
//
// For every candidate offset s (a multiple of Step up to MaxShift, the
// vertical offset across the page width at MaxSkewAngle) the page width is
// cut into s + 1 segments of Seg = W div (s + 1) columns. A slanted line
// starting at row t takes segment k from row t + k (falling to the right)
// or segment k counted from the right edge (rising to the right). Lines
// start every Band rows (half a millimetre). When s matches the skew of the
// text, the lines run along text rows and gaps alike, so their dark counts
// differ most: the spread (sum of squared deviations from the truncated
// mean) is largest. Ties keep the smaller offset and the falling direction.
//
// The counting is done row by row: a row holds, for each offset, the
// segments k = k0, k0 + Band, ... (k0 = row mod Band) of consecutive lines.
// For each row one prefix-count table (set pixels left of every column,
// built a byte at a time) turns each segment into two look-ups; the sums
// are exactly those of counting every segment on its own.
//
// The spreads are summed in 64-bit integers. Their value fits 32 bits on
// ordinary pages, but for wide high-resolution pages with large dark areas
// it does not, and a wrapped sum would pick an arbitrary angle.
#include "imaging/deskew.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/bit_count.h"
#include "imaging/rotate_free.h"
#include "support/error.h"

namespace qs {

namespace {

constexpr double kMinSkewAngle = 1.0;   // degrees
constexpr double kMaxSkewAngle = 45.0;  // degrees
constexpr int kMinBand = 2;             // rows between examined lines, at least

// Round to the nearest integer, halves to the even neighbour.
long RoundHalfEven(double v) {
    return std::lrint(v);
}

// kBytePrefix[b][t]: set pixels among the t leftmost pixels of byte b.
constexpr auto kBytePrefix = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int b = 0; b < 256; ++b)
        for (int t = 0; t < 8; ++t)
            table[b][t] =
                static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(b >> (8 - t))) * (t > 0));
    return table;
}();

struct ShiftPlan {
    int s = 0;                           // vertical offset across the width
    int seg = 0;                         // segment width
    int lines = 0;                       // lines that fit
    std::vector<std::int32_t> down, up;  // set-pixel counts per line
};

// Fills prefix[x] = set pixels in columns 0 .. x-1 for x = 0 .. width.
template <typename Count>
void BuildPrefix(const std::uint8_t* row, int width, Count* prefix) {
    const int fullBytes = width >> 3;
    Count base = 0;
    for (int j = 0; j < fullBytes; ++j) {
        const std::uint8_t b = row[j];
        const auto& t = kBytePrefix[b];
        Count* p = prefix + 8 * j;
        for (int i = 0; i < 8; ++i) p[i] = static_cast<Count>(base + t[i]);
        base = static_cast<Count>(base + std::popcount(static_cast<unsigned>(b)));
    }
    const int rest = width & 7;
    if (rest) {
        const std::uint8_t b = row[fullBytes] & PixelMask(0, rest);
        const auto& t = kBytePrefix[b];
        for (int i = 0; i < rest; ++i) prefix[8 * fullBytes + i] = static_cast<Count>(base + t[i]);
        base = static_cast<Count>(base + std::popcount(static_cast<unsigned>(b)));
    }
    prefix[width] = base;
}

template <typename Count>
void CountLines(const PageImage& page, int firstRow, int rows, int band, std::vector<ShiftPlan>& plans) {
    const int W = page.width();
    std::vector<Count> prefix(static_cast<std::size_t>(W) + 8);
    for (int q = 0; q < rows; ++q) {
        BuildPrefix(page.row(firstRow + q), W, prefix.data());
        const Count* P = prefix.data();
        const int k0 = q % band, i0 = q / band;
        for (ShiftPlan& plan : plans) {
            if (plan.lines <= 0) break;  // later offsets fit even fewer lines
            if (k0 > plan.s) continue;
            // Segment k = k0 + m*band of this row belongs to line i0 - m.
            const int mMax = std::min(i0, (plan.s - k0) / band);
            const int mMin = std::max(0, i0 - plan.lines + 1);
            const int seg = plan.seg;
            std::int32_t* down = plan.down.data();
            std::int32_t* up = plan.up.data();
            for (int m = mMin; m <= mMax; ++m) {
                const int a = (k0 + m * band) * seg, b = a + seg;
                const int i = i0 - m;
                down[i] += static_cast<std::int32_t>(P[b] - P[a]);
                up[i] += static_cast<std::int32_t>(P[W - a] - P[W - b]);
            }
        }
    }
}

// Sum of squared deviations of the lines' dark counts from their mean, the
// mean truncated to an integer.
std::int64_t Spread(const std::vector<std::int32_t>& setCounts, int lines, bool darkIsSet, int width) {
    if (lines <= 0) return 0;
    std::int64_t sum = 0;
    for (int i = 0; i < lines; ++i) sum += darkIsSet ? setCounts[i] : width - setCounts[i];
    const std::int64_t mean = sum / lines;
    std::int64_t spread = 0;
    for (int i = 0; i < lines; ++i) {
        const std::int64_t d = (darkIsSet ? setCounts[i] : width - setCounts[i]) - mean;
        spread += d * d;
    }
    return spread;
}

}  // namespace

void TDeskewTransform::SetMaxSkewAngle(double degrees) {
    double v = std::fabs(degrees);
    if (v > kMaxSkewAngle) v = kMaxSkewAngle;
    if (!(v >= kMinSkewAngle)) v = kMinSkewAngle;  // also catches NaN
    maxSkewAngle_ = v;
}

SkewEstimate TDeskewTransform::EstimateSkewDetail(const PageImage& page) const {
    if (page.format() != PixelFormat::Bw1)
        throw Error("skew estimation needs a black-and-white (1-bit) page");
    SkewEstimate result;
    const int W = page.width(), H = page.height();
    result.MaxShift = static_cast<int>(RoundHalfEven(W * std::sin(maxSkewAngle_ * M_PI / 180.0)));
    result.Step = result.MaxShift / static_cast<int>(RoundHalfEven(maxSkewAngle_ * 10.0));
    if (result.Step == 0) result.Step = 1;
    result.Band = static_cast<int>(RoundHalfEven(page.yDpi() / 2.54 / 20.0));  // rows in half a millimetre
    if (result.Band < kMinBand) result.Band = kMinBand;
    if (page.empty()) return result;

    // Dark pixels are the set bits when the first palette entry is not
    // black, the clear bits otherwise.
    const auto& palette = page.palette();
    const bool darkIsSet = !palette.empty() && (palette[0].r || palette[0].g || palette[0].b);
    const int firstRow = fastEstimation_ ? H >> 2 : 0;
    const int rows = fastEstimation_ ? H / 2 : H;

    std::vector<ShiftPlan> plans;
    for (int s = 0; s <= result.MaxShift; s += result.Step) {
        ShiftPlan plan;
        plan.s = s;
        plan.seg = W / (s + 1);
        plan.lines = (rows - s) / result.Band;
        if (plan.lines > 0) {
            plan.down.assign(plan.lines, 0);
            plan.up.assign(plan.lines, 0);
        }
        plans.push_back(std::move(plan));
    }
    if (W <= 0xFFFF)
        CountLines<std::uint16_t>(page, firstRow, rows, result.Band, plans);
    else
        CountLines<std::uint32_t>(page, firstRow, rows, result.Band, plans);

    std::int64_t best = 0;
    for (const ShiftPlan& plan : plans) {
        const std::int64_t down = Spread(plan.down, plan.lines, darkIsSet, W);
        if (down > best) {
            best = down;
            result.Shift = -plan.s;
        }
        const std::int64_t up = Spread(plan.up, plan.lines, darkIsSet, W);
        if (up > best) {
            best = up;
            result.Shift = plan.s;
        }
    }
    const double degrees = std::asin(static_cast<double>(result.Shift) / W) * 180.0 / M_PI;
    result.Angle = static_cast<double>(RoundHalfEven(degrees * 100.0)) / 100.0 + 0.0;  // no "-0.00"
    return result;
}

void TDeskewTransform::Apply(const PageImage& source, PageImage& destination) const {
    if (source.empty() || source.format() != PixelFormat::Bw1) {
        destination = source;
        return;
    }
    const double angle = EstimateSkew(source);
    if (angle == 0.0) {
        destination = source;
        return;
    }
    destination = rotateFree(source, angle, imageExpansion_, BackgroundColor);
}

void TDeskewTransform::Apply(PageImage& image) const {
    if (image.empty() || image.format() != PixelFormat::Bw1) return;
    PageImage result;
    Apply(image, result);
    image = std::move(result);
}

}  // namespace qs

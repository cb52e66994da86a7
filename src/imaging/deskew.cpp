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
// Counting. A segment's count is the difference of two "set pixels left of
// column x" values of its row. Segment k of every line lies in a row of the
// same phase (row mod Band), at a fixed row distance from the line's start,
// so for one offset and one k the segments of all lines come from
// consecutive rows of one phase at the same two columns.
// - Vector kernel (AVX2): each phase is transposed into tables indexed
//   [byte column][row of the phase] holding the byte and the set pixels
//   left of it; 32 lines then take one segment in a few vector operations
//   (the pixels of the end byte left of the column through a 16-entry
//   look-up on each nibble).
// - Portable kernel: row by row, one prefix table per row (built a byte at
//   a time), two look-ups per segment.
// Both give exactly the sums of counting every segment on its own.
//
// The spreads are summed in 64-bit integers. Their value fits 32 bits on
// ordinary pages, but for wide high-resolution pages with large dark areas
// it does not, and a wrapped sum would pick an arbitrary angle.
#include "imaging/deskew.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/bit_count.h"
#include "imaging/rotate_free.h"
#include "support/error.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QS_SKEW_VECTOR_COUNTING 1
#endif

namespace qs {

namespace {

constexpr double kMinSkewAngle = 1.0;   // degrees
constexpr double kMaxSkewAngle = 45.0;  // degrees
constexpr int kMinBand = 2;             // rows between examined lines, at least
constexpr double kRefineRange = 0.35;   // degrees either side of the slanted lines' winner

// Round to the nearest integer, halves to the even neighbour.
long RoundHalfEven(double v) {
    return std::lrint(v);
}

// kBytePrefix[b][t]: set pixels among the t leftmost pixels of byte b.
constexpr auto kBytePrefix = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int b = 0; b < 256; ++b)
        for (int t = 1; t < 8; ++t)
            table[b][t] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(b >> (8 - t))));
    return table;
}();

struct ShiftPlan {
    int s = 0;             // vertical offset across the width
    int seg = 0;           // segment width
    int lines = 0;         // lines that fit (0 or less: none)
    std::size_t at = 0;    // first down count in the count arena; the up counts follow
    std::size_t span = 0;  // counts per direction, padded
};

// ---- portable kernel ----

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
void CountLinesPortable(const PageImage& page, int firstRow, int rows, int band,
                        const std::vector<ShiftPlan>& plans, std::uint32_t* counts) {
    const int W = page.width();
    std::vector<Count> prefix(static_cast<std::size_t>(W) + 8);
    for (int q = 0; q < rows; ++q) {
        BuildPrefix(page.row(firstRow + q), W, prefix.data());
        const Count* P = prefix.data();
        const int k0 = q % band, i0 = q / band;
        for (const ShiftPlan& plan : plans) {
            if (plan.lines <= 0) break;  // later offsets fit even fewer lines
            if (k0 > plan.s) continue;
            // Segment k = k0 + m*band of this row belongs to line i0 - m.
            const int mMax = std::min(i0, (plan.s - k0) / band);
            const int mMin = std::max(0, i0 - plan.lines + 1);
            const int seg = plan.seg;
            std::uint32_t* down = counts + plan.at;
            std::uint32_t* up = down + plan.span;
            for (int m = mMin; m <= mMax; ++m) {
                const int a = (k0 + m * band) * seg, b = a + seg;
                const int i = i0 - m;
                down[i] += static_cast<std::uint32_t>(P[b] - P[a]);
                up[i] += static_cast<std::uint32_t>(P[W - a] - P[W - b]);
            }
        }
    }
}

// ---- vector kernel ----

#ifdef QS_SKEW_VECTOR_COUNTING

constexpr int kLanes = 32;  // lines per vector step

// Set pixels among the top o bits of a byte = kHigh[o][high nibble] +
// kLow[o][low nibble].
alignas(16) constexpr auto kHigh = [] {
    std::array<std::array<std::uint8_t, 16>, 8> t{};
    for (int o = 0; o < 8; ++o)
        for (int n = 0; n < 16; ++n)
            t[o][n] =
                static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(o >= 4 ? n : n >> (4 - o))));
    return t;
}();
alignas(16) constexpr auto kLow = [] {
    std::array<std::array<std::uint8_t, 16>, 8> t{};
    for (int o = 5; o < 8; ++o)
        for (int n = 0; n < 16; ++n)
            t[o][n] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(n >> (8 - o))));
    return t;
}();

// 16 rows of 16 bytes in, 16 columns of 16 rows out (SSE2 unpacking).
inline void Transpose16(const __m128i in[16], __m128i out[16]) {
    __m128i y[16], z[16], w[16];
    for (int i = 0; i < 8; ++i) {
        y[i] = _mm_unpacklo_epi8(in[2 * i], in[2 * i + 1]);      // rows 2i, 2i+1; columns 0..7
        y[i + 8] = _mm_unpackhi_epi8(in[2 * i], in[2 * i + 1]);  // columns 8..15
    }
    for (int i = 0; i < 4; ++i) {
        z[i] = _mm_unpacklo_epi16(y[2 * i], y[2 * i + 1]);  // rows 4i..4i+3; columns 0..3
        z[i + 4] = _mm_unpackhi_epi16(y[2 * i], y[2 * i + 1]);
        z[i + 8] = _mm_unpacklo_epi16(y[2 * i + 8], y[2 * i + 9]);
        z[i + 12] = _mm_unpackhi_epi16(y[2 * i + 8], y[2 * i + 9]);
    }
    for (int cq = 0; cq < 4; ++cq)
        for (int i = 0; i < 2; ++i) {
            w[cq * 4 + i] =
                _mm_unpacklo_epi32(z[4 * cq + 2 * i], z[4 * cq + 2 * i + 1]);  // rows 8i..; columns 4cq, +1
            w[cq * 4 + 2 + i] =
                _mm_unpackhi_epi32(z[4 * cq + 2 * i], z[4 * cq + 2 * i + 1]);  // columns 4cq+2, +3
        }
    for (int cq = 0; cq < 4; ++cq)
        for (int p = 0; p < 2; ++p) {
            out[4 * cq + 2 * p] = _mm_unpacklo_epi64(w[cq * 4 + 2 * p], w[cq * 4 + 2 * p + 1]);
            out[4 * cq + 2 * p + 1] = _mm_unpackhi_epi64(w[cq * 4 + 2 * p], w[cq * 4 + 2 * p + 1]);
        }
}

// A 16-entry table in both halves of a vector, for byte look-ups.
__attribute__((target("avx2"))) inline __m256i Table(const std::array<std::uint8_t, 16>& t) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.data())));
}

class VectorCounter {
  public:
    // maxOffset: the largest row distance (in rows of a phase) between a
    // line's first row and one of its segments, MaxShift div Band.
    VectorCounter(const PageImage& page, int firstRow, int rows, int band, int maxOffset, int mostLines)
        : page_(page), first_(firstRow), rows_(rows), band_(band), W_(page.width()) {
        columns_ = (W_ >> 3) + 1;
        // Blocks of about kBlockLines lines, all of one size, each at least
        // twice the overlap its tables need.
        const int blocks = std::max(1, (mostLines + kBlockLines / 2) / kBlockLines);
        block_ = ((mostLines + blocks - 1) / blocks + kLanes - 1) / kLanes * kLanes;
        block_ = std::max(block_, (2 * maxOffset + kLanes - 1) / kLanes * kLanes);
        pitch_ = (block_ + maxOffset + kLanes - 1) / kLanes * kLanes;
        const std::size_t size = static_cast<std::size_t>(columns_) * pitch_;
        bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        before_ = std::make_unique_for_overwrite<std::uint16_t[]>(size);
        zeroRow_.assign(static_cast<std::size_t>(columns_) + 16, 0);
    }

    // Adds every segment count to `counts` (laid out as the plans say).
    // Lines are taken in blocks of block_ per phase, so that the tables
    // (block_ + maxOffset rows of the phase) stay small and in the cache.
    __attribute__((target("avx2"))) void Count(const std::vector<ShiftPlan>& plans, std::uint16_t* counts) {
        const int mostLines = plans.empty() ? 0 : plans.front().lines;
        for (int phase = 0; phase < band_ && phase < rows_; ++phase)
            for (int first = 0; first < mostLines; first += block_) {
                Transpose(phase, first);
                for (const ShiftPlan& plan : plans) {
                    if (plan.lines <= first) break;  // later offsets fit even fewer lines
                    const int count = std::min(block_, plan.lines - first);
                    std::uint16_t* down = counts + plan.at + first;
                    std::uint16_t* up = down + plan.span;
                    for (int k = phase; k <= plan.s; k += band_) {
                        const int a = k * plan.seg, b = a + plan.seg, offset = k / band_;
                        AddSegment(down, count, offset, a, b);
                        AddSegment(up, count, offset, W_ - b, W_ - a);
                    }
                }
            }
    }

  private:
    static constexpr int kBlockLines = 256;

    // Fills the tables with pitch_ rows of the phase from row index `first`
    // on (rows phase + (first + r) * band); rows past the page read as empty.
    __attribute__((target("avx2"))) void Transpose(int phase, int first) {
        const int fullBytes = W_ >> 3, rest = W_ & 7;
        const std::uint8_t lastMask = PixelMask(0, rest);
        const int groupRows = (rows_ - phase + band_ - 1) / band_;
        const int vectorColumns = fullBytes / 16 * 16;
        for (int block = 0; block < pitch_ / 16; ++block) {
            const std::uint8_t* rows[16];
            for (int u = 0; u < 16; ++u) {
                const int index = first + block * 16 + u;
                rows[u] = index < groupRows ? page_.row(first_ + phase + index * band_) : zeroRow_.data();
            }
            std::uint8_t* dst = bytes_.get() + block * 16;
            for (int j = 0; j < vectorColumns; j += 16) {
                __m128i in[16], out[16];
                for (int u = 0; u < 16; ++u)
                    in[u] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[u] + j));
                Transpose16(in, out);
                for (int c = 0; c < 16; ++c)
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(j + c) * pitch_), out[c]);
            }
            for (int j = vectorColumns; j < columns_; ++j)
                for (int u = 0; u < 16; ++u) {
                    std::uint8_t v = 0;
                    if (j < fullBytes)
                        v = rows[u][j];
                    else if (j == fullBytes && rest)
                        v = static_cast<std::uint8_t>(rows[u][j] & lastMask);
                    dst[static_cast<std::size_t>(j) * pitch_ + u] = v;
                }
        }
        // Set pixels left of each byte column, 32 rows at a time.
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i popcount = Table(kHigh[4]);
        for (int r = 0; r < pitch_; r += kLanes) {
            __m256i count0 = _mm256_setzero_si256(), count1 = _mm256_setzero_si256();
            for (int j = 0; j < columns_; ++j) {
                const std::size_t at = static_cast<std::size_t>(j) * pitch_ + r;
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(before_.get() + at), count0);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(before_.get() + at + 16), count1);
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes_.get() + at));
                const __m256i n = _mm256_add_epi8(
                    _mm256_shuffle_epi8(popcount, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)),
                    _mm256_shuffle_epi8(popcount, _mm256_and_si256(v, nibble)));
                count0 = _mm256_add_epi16(count0, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(n)));
                count1 = _mm256_add_epi16(count1, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(n, 1)));
            }
        }
    }

    // Adds the set pixels of columns a .. b-1 of the phase's rows offset + i
    // to lines[i], i = 0 .. count-1 (in steps of 32; the padding lanes of
    // `lines` take whatever the padding rows hold).
    __attribute__((target("avx2"))) void AddSegment(std::uint16_t* lines, int count, int offset, int a,
                                                    int b) {
        const int ja = a >> 3, oa = a & 7, jb = b >> 3, ob = b & 7;
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i highA = Table(kHigh[oa]), lowA = Table(kLow[oa]);
        const __m256i highB = Table(kHigh[ob]), lowB = Table(kLow[ob]);
        const std::uint8_t* bytesA = bytes_.get() + static_cast<std::size_t>(ja) * pitch_ + offset;
        const std::uint8_t* bytesB = bytes_.get() + static_cast<std::size_t>(jb) * pitch_ + offset;
        const std::uint16_t* beforeA = before_.get() + static_cast<std::size_t>(ja) * pitch_ + offset;
        const std::uint16_t* beforeB = before_.get() + static_cast<std::size_t>(jb) * pitch_ + offset;
        for (int i = 0; i < count; i += kLanes) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytesA + i));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytesB + i));
            const __m256i partA = _mm256_add_epi8(
                _mm256_shuffle_epi8(highA, _mm256_and_si256(_mm256_srli_epi16(va, 4), nibble)),
                _mm256_shuffle_epi8(lowA, _mm256_and_si256(va, nibble)));
            const __m256i partB = _mm256_add_epi8(
                _mm256_shuffle_epi8(highB, _mm256_and_si256(_mm256_srli_epi16(vb, 4), nibble)),
                _mm256_shuffle_epi8(lowB, _mm256_and_si256(vb, nibble)));
            // End-byte difference, -8 .. 8, widened with its sign.
            const __m256i part = _mm256_sub_epi8(partB, partA);
            const __m256i part0 = _mm256_cvtepi8_epi16(_mm256_castsi256_si128(part));
            const __m256i part1 = _mm256_cvtepi8_epi16(_mm256_extracti128_si256(part, 1));
            const __m256i before0 =
                _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(beforeB + i)),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(beforeA + i)));
            const __m256i before1 =
                _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(beforeB + i + 16)),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(beforeA + i + 16)));
            __m256i* out0 = reinterpret_cast<__m256i*>(lines + i);
            __m256i* out1 = reinterpret_cast<__m256i*>(lines + i + 16);
            _mm256_storeu_si256(out0,
                                _mm256_add_epi16(_mm256_loadu_si256(out0), _mm256_add_epi16(before0, part0)));
            _mm256_storeu_si256(out1,
                                _mm256_add_epi16(_mm256_loadu_si256(out1), _mm256_add_epi16(before1, part1)));
        }
    }

    const PageImage& page_;
    int first_, rows_, band_, W_;
    int columns_ = 0;                          // byte columns, the last one partial or empty
    int block_ = 0;                            // lines per block
    int pitch_ = 0;                            // entries per byte column: rows of a phase in the tables
    std::unique_ptr<std::uint8_t[]> bytes_;    // [byte column][row of the phase]
    std::unique_ptr<std::uint16_t[]> before_;  // set pixels left of that byte
    std::vector<std::uint8_t> zeroRow_;        // stands in for rows past the end
};

bool VectorCountingAvailable() {
    return __builtin_cpu_supports("avx2");
}

#else
bool VectorCountingAvailable() {
    return false;
}
#endif

// ---- black border ----

// Dark pixels of byte j of a row as set bits (padding bits past the width clear).
inline std::uint8_t DarkByte(const std::uint8_t* row, int j, bool darkIsSet, int width) {
    std::uint8_t b = darkIsSet ? row[j] : static_cast<std::uint8_t>(~row[j]);
    if (j == (width - 1) >> 3) b &= PixelMask(0, ((width - 1) & 7) + 1);
    return b;
}

// Dark pixels in a row from the left edge (fromRight false) or from the
// right edge, before the first light one.
int DarkRunFromEdge(const std::uint8_t* row, int width, bool darkIsSet, bool fromRight) {
    const int bytes = (width + 7) >> 3;
    int run = 0;
    if (!fromRight) {
        for (int j = 0; j < bytes; ++j) {
            const std::uint8_t b = DarkByte(row, j, darkIsSet, width);
            if (b != 0xFF) return std::min(width, run + std::countl_one(b));
            run += 8;
        }
        return width;
    }
    const int pad = bytes * 8 - width;  // clear padding bits at the right end
    for (int j = bytes - 1; j >= 0; --j) {
        std::uint8_t b = DarkByte(row, j, darkIsSet, width);
        int skip = 0;
        if (j == bytes - 1 && pad) {
            b = static_cast<std::uint8_t>(b | ((1u << pad) - 1));
            skip = pad;
        }
        if (b != 0xFF) return std::min(width, run + std::countr_one(b) - skip);
        run += 8 - skip;
    }
    return width;
}

// Depth of a black band along the top (or bottom) edge: the rows from the
// edge inward while a run of dark pixels from the edge continues in some
// columns. A band counts only when at least a quarter of the columns are
// dark for `solid` rows from the edge; it then reaches as deep as its
// deepest columns, up to `limit`.
int BandDepth(const PageImage& page, bool darkIsSet, bool fromBottom, int solid, int limit) {
    const int W = page.width(), H = page.height(), bytes = (W + 7) >> 3;
    std::vector<std::uint8_t> run(static_cast<std::size_t>(bytes), 0xFF);
    int depth = 0;
    for (int i = 0; i < std::min(limit, H); ++i) {
        const std::uint8_t* row = page.row(fromBottom ? H - 1 - i : i);
        int still = 0;
        for (int j = 0; j < bytes; ++j) {
            run[static_cast<std::size_t>(j)] &= DarkByte(row, j, darkIsSet, W);
            still += std::popcount(static_cast<unsigned>(run[static_cast<std::size_t>(j)]));
        }
        if (i < solid && 4 * still < W) return 0;
        if (still == 0) break;
        depth = i + 1;
    }
    return depth;
}

// Depth of a black band along the left (or right) edge, judged on rows
// `first` .. `last` - 1: the deepest run of dark pixels from the edge (up to
// `limit`) once at least a quarter of those rows are dark for `solid`
// pixels from the edge.
int SideDepth(const PageImage& page, bool darkIsSet, bool fromRight, int first, int last, int solid,
              int limit) {
    int startDark = 0, deepest = 0;
    for (int y = first; y < last; ++y) {
        const int run = DarkRunFromEdge(page.row(y), page.width(), darkIsSet, fromRight);
        if (run >= solid) ++startDark;
        if (run <= limit) deepest = std::max(deepest, run);
    }
    return 4 * startDark >= last - first && last > first ? deepest : 0;
}

// The black border a scanner leaves around a sheet, as the depth of the
// band along each edge; all 0 when there is none.
struct BorderBands {
    int top = 0, bottom = 0, left = 0, right = 0;
    bool any() const { return top || bottom || left || right; }
};

// A band is at least half a millimetre deep where it is solid and is looked
// for up to half an inch from the edge.
BorderBands FindBorderBands(const PageImage& page, bool darkIsSet) {
    BorderBands b;
    const int xDpi = page.xDpi() > 0 ? page.xDpi() : 300, yDpi = page.yDpi() > 0 ? page.yDpi() : 300;
    const int solidX = std::max(2, static_cast<int>(RoundHalfEven(xDpi / 50.8)));
    const int solidY = std::max(2, static_cast<int>(RoundHalfEven(yDpi / 50.8)));
    b.top = BandDepth(page, darkIsSet, false, solidY, yDpi / 2);
    b.bottom = BandDepth(page, darkIsSet, true, solidY, yDpi / 2);
    const int first = b.top, last = page.height() - b.bottom;
    b.left = SideDepth(page, darkIsSet, false, first, last, solidX, xDpi / 2);
    b.right = SideDepth(page, darkIsSet, true, first, last, solidX, xDpi / 2);
    return b;
}

// A copy of the page with the border bands (and a few pixels more) light.
PageImage WithoutBorder(const PageImage& page, const BorderBands& b, bool darkIsSet) {
    constexpr int kMargin = 3;
    PageImage copy = page;
    const int W = page.width(), H = page.height();
    const std::uint8_t light = darkIsSet ? 0x00 : 0xFF;
    const int top = b.top ? std::min(H, b.top + kMargin) : 0;
    const int bottom = b.bottom ? std::max(top, H - b.bottom - kMargin) : H;
    for (int y = 0; y < top; ++y) std::memset(copy.row(y), light, static_cast<std::size_t>(copy.rowBytes()));
    for (int y = bottom; y < H; ++y) std::memset(copy.row(y), light, static_cast<std::size_t>(copy.rowBytes()));
    const int left = b.left ? std::min(W, b.left + kMargin) : 0;
    const int right = b.right ? std::max(left, W - b.right - kMargin) : W;
    auto paint = [&](std::uint8_t* row, int from, int to) {
        for (int x = from; x < to;) {
            if ((x & 7) == 0 && x + 8 <= to) {
                row[x >> 3] = light;
                x += 8;
                continue;
            }
            const auto bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
            row[x >> 3] = darkIsSet ? static_cast<std::uint8_t>(row[x >> 3] & ~bit)
                                    : static_cast<std::uint8_t>(row[x >> 3] | bit);
            ++x;
        }
    };
    if (left || right < W)
        for (int y = top; y < bottom; ++y) {
            paint(copy.row(y), 0, left);
            paint(copy.row(y), right, W);
        }
    copy.clearPadding();
    return copy;
}

// ---- refinement ----

// Dark pixels of the page in vertical strips of 64 columns, row by row:
// strips[j * rows + r]. Columns past the last whole strip are left out.
struct StripProfiles {
    int strips = 0, rows = 0;
    std::vector<std::int16_t> dark;
};

StripProfiles MakeStripProfiles(const PageImage& page, int firstRow, int rows, bool darkIsSet) {
    StripProfiles p;
    p.strips = page.width() / 64;
    p.rows = rows;
    p.dark.assign(static_cast<std::size_t>(p.strips) * static_cast<std::size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = page.row(firstRow + r);
        for (int j = 0; j < p.strips; ++j) {
            std::uint64_t word;
            std::memcpy(&word, row + 8 * j, 8);
            const int set = std::popcount(word);
            p.dark[static_cast<std::size_t>(j) * rows + r] = static_cast<std::int16_t>(darkIsSet ? set : 64 - set);
        }
    }
    return p;
}

// Sharpness of the row profile of the page turned by `degrees` (positive:
// lines rising to the right are made level): each strip's profile is moved
// by the rise of a line at the strip's centre, the moved profiles are added
// and the sum of squares of the result is taken over the rows that every
// strip covers (`pad` rows are left at both ends).
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#endif
void AddProfile(std::int32_t* out, const std::int16_t* src, int rows) {
    for (int r = 0; r < rows; ++r) out[r] += src[r];
}

#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#endif
std::int64_t SumOfSquares(const std::int32_t* v, int rows) {
    std::int64_t sharp = 0;
    for (int r = 0; r < rows; ++r) sharp += static_cast<std::int64_t>(v[r]) * v[r];
    return sharp;
}

std::int64_t ProfileSharpness(const StripProfiles& p, double degrees, int pad, std::vector<std::int32_t>& sum) {
    const int rows = p.rows - 2 * pad;
    if (rows <= 0 || p.strips == 0) return 0;
    sum.assign(static_cast<std::size_t>(rows), 0);
    const double t = std::tan(degrees * M_PI / 180.0);
    const double centre = p.strips * 64 / 2.0;
    for (int j = 0; j < p.strips; ++j) {
        // A line rising to the right lies higher (smaller rows) at larger x.
        const int d = static_cast<int>(std::lround((j * 64 + 32 - centre) * t));
        AddProfile(sum.data(), p.dark.data() + static_cast<std::size_t>(j) * p.rows + pad - d, rows);
    }
    return SumOfSquares(sum.data(), rows);
}

// The angle near `coarse` (degrees, within `range`) at which the row
// profile is sharpest: a sweep in steps of kRefineStep, then one of a
// fifth of that around the best.
double RefineAngle(const StripProfiles& p, double coarse, double range) {
    constexpr double kRefineStep = 0.05;
    const double reach = std::fabs(coarse) + range;
    const int pad = static_cast<int>(std::ceil(p.strips * 64 / 2.0 * std::tan(reach * M_PI / 180.0))) + 1;
    std::vector<std::int32_t> sum;
    double best = coarse;
    std::int64_t bestSharp = ProfileSharpness(p, coarse, pad, sum);
    auto sweep = [&](double from, double to, double step) {
        for (double a = from; a <= to + 1e-9; a += step) {
            const std::int64_t s = ProfileSharpness(p, a, pad, sum);
            if (s > bestSharp) {
                bestSharp = s;
                best = a;
            }
        }
    };
    sweep(coarse - range, coarse + range, kRefineStep);
    const double centre = best;
    sweep(centre - kRefineStep, centre + kRefineStep, kRefineStep / 5);
    return best;
}

// Sum of squared deviations of the lines' dark counts from their mean, the
// mean truncated to an integer.
template <typename Count>
std::int64_t Spread(const Count* setCounts, int lines, bool darkIsSet, int width) {
    if (lines <= 0) return 0;
    auto dark = [&](int i) -> std::int64_t {
        return darkIsSet ? setCounts[i] : width - std::int64_t{setCounts[i]};
    };
    std::int64_t sum = 0;
    for (int i = 0; i < lines; ++i) sum += dark(i);
    const std::int64_t mean = sum / lines;
    std::int64_t spread = 0;
    for (int i = 0; i < lines; ++i) {
        const std::int64_t d = dark(i) - mean;
        spread += d * d;
    }
    return spread;
}

template <typename Count>
void PickBest(const std::vector<ShiftPlan>& plans, const Count* counts, bool darkIsSet, int width,
              int& shift, std::vector<std::int64_t>& spreads) {
    std::int64_t best = 0;
    spreads.clear();
    for (const ShiftPlan& plan : plans) {
        const std::int64_t down = Spread(counts + plan.at, plan.lines, darkIsSet, width);
        const std::int64_t up = Spread(counts + plan.at + plan.span, plan.lines, darkIsSet, width);
        spreads.push_back(down);
        spreads.push_back(up);
        if (down > best) {
            best = down;
            shift = -plan.s;
        }
        if (up > best) {
            best = up;
            shift = plan.s;
        }
    }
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

    // A black band along an edge is one long straight line of its own: it
    // would hold the estimate at the page's edges, not at its text. The
    // estimate runs on a copy whose bands are light.
    PageImage withoutBorder;
    const BorderBands bands = rawSearch_ ? BorderBands{} : FindBorderBands(page, darkIsSet);
    if (bands.any()) withoutBorder = WithoutBorder(page, bands, darkIsSet);
    const PageImage& source = bands.any() ? withoutBorder : page;

    // One arena for the counts of all offsets, down and up, each run padded
    // to whole vector steps.
    std::vector<ShiftPlan> plans;
    std::vector<std::int64_t> spreads;
    std::size_t arena = 0;
    for (int s = 0; s <= result.MaxShift; s += result.Step) {
        ShiftPlan plan;
        plan.s = s;
        plan.seg = W / (s + 1);
        plan.lines = (rows - s) / result.Band;
        plan.at = arena;
        plan.span = plan.lines > 0 ? (static_cast<std::size_t>(plan.lines) + 31) / 32 * 32 : 0;
        arena += 2 * plan.span;
        plans.push_back(plan);
    }

#ifdef QS_SKEW_VECTOR_COUNTING
    // Line counts stay below 65536 when the width does.
    if (W <= 0xFFFF && counting_ != SkewCounting::Portable && VectorCountingAvailable()) {
        std::vector<std::uint16_t> counts(arena, 0);
        if (plans.front().lines > 0)
            VectorCounter(source, firstRow, rows, result.Band, result.MaxShift / result.Band,
                          plans.front().lines)
                .Count(plans, counts.data());
        PickBest(plans, counts.data(), darkIsSet, W, result.Shift, spreads);
    } else
#endif
    {
        std::vector<std::uint32_t> counts(arena, 0);
        if (W <= 0xFFFF)
            CountLinesPortable<std::uint16_t>(source, firstRow, rows, result.Band, plans, counts.data());
        else
            CountLinesPortable<std::uint32_t>(source, firstRow, rows, result.Band, plans, counts.data());
        PickBest(plans, counts.data(), darkIsSet, W, result.Shift, spreads);
    }

    // Confidence: the winning spread against the median spread of all the
    // offsets tried. Text lines give a sharp peak; a page with too little
    // to go by (a page number, dust, noise) spreads about as much at every
    // offset, and its winner is chance, so it keeps its angle of 0.
    if (!spreads.empty()) {
        const std::int64_t best = *std::max_element(spreads.begin(), spreads.end());
        auto middle = spreads.begin() + static_cast<std::ptrdiff_t>(spreads.size() / 2);
        std::nth_element(spreads.begin(), middle, spreads.end());
        result.Confidence = best <= 0 ? 0.0 : static_cast<double>(best) / static_cast<double>(std::max<std::int64_t>(*middle, 1));
    }
    double degrees = std::asin(static_cast<double>(result.Shift) / W) * 180.0 / M_PI;
    if (!rawSearch_ && result.Confidence < kMinSkewConfidence) {
        degrees = 0.0;
    } else if (!rawSearch_) {
        // The slanted lines step a row per segment and start every Band
        // rows, so their winner can lie a few steps off on ragged text. The
        // angle is refined on the row profile of strips of the page within
        // a few steps of the winner.
        const double step = std::asin(static_cast<double>(result.Step) / W) * 180.0 / M_PI;
        const StripProfiles strips = MakeStripProfiles(source, firstRow, rows, darkIsSet);
        degrees = RefineAngle(strips, degrees, std::max(kRefineRange, 1.5 * step));
    }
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

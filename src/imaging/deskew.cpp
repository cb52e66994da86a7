// Skew estimation by the sharpness of the page's row profile.
//
// Profile search (EstimateSkew). The page is cut into vertical strips of
// 32 columns and each strip's dark pixels are counted row by row: one
// popcount of a 32-bit word per row and strip, the only pass over the
// pixels. (Within a strip a tilted line still drifts by the strip's width
// times the slope; wider strips blur thin lines such as box edges enough to
// pull the estimate of a sparse page off by tenths of a degree.) Turning the page's lines level by an angle
// moves each strip's profile up or down by the rise of such a line at the strip's centre; the moved profiles
// are added into the page's row profile at that angle. Text lines that run level in it pile up into high rows
// with light rows between, so the rows change sharply; at any other angle a line is spread over the rows of
// its neighbours and the profile is smooth. The sharpness is the edge energy of the profile, the sum of the
// squared differences of neighbouring rows. Unlike the profile's spread it does not grow with how the dark
// rows are spread down the page (a block of text in the top third, two columns whose lines do not line up, a
// few lines beside boxes): only the level lines make edges, wherever they are.
// - Coarse sweep: over the whole range of MaxSkewAngle on a copy with rows
//   of about a fiftieth of an inch (kCoarseDpi), in steps that move the page's ends by
//   kCoarseRowsAtEnds of its rows, comparing rows kCoarseLagMm apart.
// - Confidence. The energy of the added profiles is the strips' own
//   energies, the same at every angle, plus what strips whose edges fall on
//   the same rows add to it. That excess at the best angle, over the
//   strips' own energy, says how many strips agree: text lines and boxes
//   run through many strips and agree in all of them; a page number spans
//   one or two strips, dust and noise agree nowhere. Below
//   kMinSkewConfidence the winner is chance and the page keeps an angle of
//   0.
// - Fine sweep on the full rows around the winner, in a quarter of the
//   coarse step; each strip is moved by its rise to a sixteenth of a row
//   (the two rows it falls between, blended), so that the sharpness changes
//   smoothly with the angle instead of in steps of whole rows, and the
//   angle is the peak of the parabola through the sharpest step and its
//   neighbours.
// The estimate stays within MaxSkewAngle and is rounded to two decimals;
// FastEstimation looks at the middle half of the rows only.
// A black band along an edge (the scanner's border around the sheet) is one
// long straight line of its own that would hold the estimate at the page's
// edges; its pixels, and a few more, count as light.
//
// Raw search (SetRawSearch): the slanted-line search, kept for comparison.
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

constexpr double kMinSkewAngle = 1.0;      // degrees
constexpr double kMaxSkewAngle = 45.0;     // degrees
constexpr int kMinBand = 2;                // rows between examined lines, at least
constexpr double kCoarseDpi = 50.0;        // rows per inch of the coarse sweep's profiles
constexpr double kCoarseLagMm = 0.5;       // distance of the compared rows in the coarse sweep
constexpr double kCoarseRowsAtEnds = 1.5;  // coarse rows one step moves the page's ends by
constexpr int kFineLag = 1;                // rows between the compared rows of the fine sweep
constexpr int kBlendUnit = 16;             // a row's share when a strip moves by a fraction of a row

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

// ---- profile search ----

constexpr int kStripWidth = 32;   // columns of one strip: one 32-bit word of a row
constexpr int kBorderMargin = 3;  // pixels left out past a black band's deepest point

// Dark pixels of the page in vertical strips of kStripWidth columns, row by
// row, each strip's profile with `pad` empty entries before and after it.
// `rowScale` page rows make one profile row.
struct StripProfiles {
    int strips = 0, rows = 0, pad = 0;
    int rowScale = 1, stripWidth = kStripWidth;
    std::vector<std::int16_t> dark;
    std::size_t pitch() const { return static_cast<std::size_t>(rows) + 2 * static_cast<std::size_t>(pad); }
    const std::int16_t* strip(int j) const {
        return dark.data() + static_cast<std::size_t>(j) * pitch() + pad;
    }
    std::int16_t* strip(int j) { return dark.data() + static_cast<std::size_t>(j) * pitch() + pad; }
};

// The strips of rows firstRow .. firstRow + rows - 1, with the black border
// bands (and kBorderMargin more) counted as light. A strip of 64 columns
// is one popcount a row.
StripProfiles MakeStripProfiles(const PageImage& page, int firstRow, int rows, bool darkIsSet,
                                const BorderBands& bands, int pad) {
    const int W = page.width(), H = page.height();
    StripProfiles p;
    p.strips = (W + kStripWidth - 1) / kStripWidth;
    p.rows = rows;
    p.pad = pad;
    p.dark.assign(static_cast<std::size_t>(p.strips) * p.pitch(), 0);
    // Columns that count: inside the side bands and the page width.
    const int left = bands.left ? std::min(W, bands.left + kBorderMargin) : 0;
    const int right = bands.right ? std::max(left, W - bands.right - kBorderMargin) : W;
    const std::size_t wordBytes = static_cast<std::size_t>(p.strips) * 4 + 8;
    std::vector<std::uint8_t> mask(wordBytes, 0), line(wordBytes, 0);
    for (int x = left; x < right; ++x)
        mask[static_cast<std::size_t>(x >> 3)] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    const int top = bands.top ? std::min(H, bands.top + kBorderMargin) : 0;
    const int bottom = bands.bottom ? std::max(top, H - bands.bottom - kBorderMargin) : H;
    const std::size_t rowBytes = static_cast<std::size_t>(page.rowBytes());
    const std::uint32_t flip = darkIsSet ? 0 : ~std::uint32_t{0};
    for (int r = 0; r < rows; ++r) {
        const int y = firstRow + r;
        if (y < top || y >= bottom) continue;
        std::memcpy(line.data(), page.row(y), rowBytes);
        for (int j = 0; j < p.strips; ++j) {
            std::uint32_t word, m;
            std::memcpy(&word, line.data() + 4 * j, 4);
            std::memcpy(&m, mask.data() + 4 * j, 4);
            p.strip(j)[r] = static_cast<std::int16_t>(std::popcount((word ^ flip) & m));
        }
    }
    return p;
}

// A coarser copy: `rowFactor` rows added into one.
StripProfiles Reduce(const StripProfiles& fine, int rowFactor) {
    StripProfiles p;
    p.strips = fine.strips;
    p.rows = (fine.rows + rowFactor - 1) / rowFactor;
    p.pad = (fine.pad + rowFactor - 1) / rowFactor;
    p.rowScale = fine.rowScale * rowFactor;
    p.dark.assign(static_cast<std::size_t>(p.strips) * p.pitch(), 0);
    for (int j = 0; j < fine.strips; ++j) {
        const std::int16_t* src = fine.strip(j);
        std::int16_t* dst = p.strip(j);
        for (int r = 0; r < fine.rows; ++r)
            dst[r / rowFactor] = static_cast<std::int16_t>(dst[r / rowFactor] + src[r]);
    }
    return p;
}

#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#endif
void AddProfile(std::int32_t* out, const std::int16_t* src, int rows) {
    for (int r = 0; r < rows; ++r) out[r] += src[r];
}

// out[r] += a * src[r] + b * src[r - 1].
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#endif
void AddBlended(std::int32_t* out, const std::int16_t* src, int a, int b, int rows) {
    for (int r = 0; r < rows; ++r) out[r] += a * src[r] + b * src[r - 1];
}

// Sum of the squared differences between rows `lag` apart.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#endif
std::int64_t
EdgeEnergy(const std::int32_t* v, int rows, int lag) {
    std::int64_t energy = 0;
    for (int r = 0; r + lag < rows; ++r) {
        const std::int64_t d = v[r + lag] - v[r];
        energy += d * d;
    }
    return energy;
}

// Sharpness of the row profile of the page as it would be with its lines
// turned level from `degrees` (positive: lines rising to the right): each
// strip's profile is moved by the rise of such a line at the strip's
// centre, the moved profiles are added, and the edge energy of the sum is
// taken.
std::int64_t Sharpness(const StripProfiles& p, double degrees, int width, int lag, bool blend,
                       std::vector<std::int32_t>& sum) {
    sum.assign(static_cast<std::size_t>(p.rows), 0);
    const double t = std::tan(degrees * M_PI / 180.0) / p.rowScale;
    const double centre = width / 2.0;
    for (int j = 0; j < p.strips; ++j) {
        const double x = (j * p.stripWidth + std::min(width, (j + 1) * p.stripWidth)) / 2.0;
        // A line rising to the right lies higher (smaller rows) at larger x.
        const double rise = std::clamp((x - centre) * t, -p.pad + 1.0, p.pad - 1.0);
        if (!blend) {
            AddProfile(sum.data(), p.strip(j) - static_cast<int>(std::lround(rise)), p.rows);
            continue;
        }
        // Moved by a fraction of a row: the two rows it lies between, in
        // shares of kBlendUnit.
        const int d = static_cast<int>(std::floor(rise));
        const int upper = static_cast<int>(std::lround((rise - d) * kBlendUnit));
        AddBlended(sum.data(), p.strip(j) - d, kBlendUnit - upper, upper, p.rows);
    }
    return EdgeEnergy(sum.data(), p.rows, lag);
}

// The part of the edge energy that does not depend on the angle: the sum of
// every strip's own edge energy. What the sum of the strips has beyond it
// comes from strips whose edges fall on the same rows.
std::int64_t SelfEnergy(const StripProfiles& p, int lag) {
    std::int64_t energy = 0;
    for (int j = 0; j < p.strips; ++j) {
        const std::int16_t* v = p.strip(j);
        for (int r = 0; r + lag < p.rows; ++r) {
            const std::int64_t d = v[r + lag] - v[r];
            energy += d * d;
        }
    }
    return energy;
}

struct SweepResult {
    double angle = 0.0;
    std::int64_t best = 0;
    double peak = 0.0;  // vertex of the parabola through the winner and its neighbours
};

// Angles from `from` to `to` in `step`s; the sharpest wins (ties: the one
// nearest 0).
SweepResult Sweep(const StripProfiles& p, int width, int lag, bool blend, double from, double to,
                  double step) {
    SweepResult s;
    std::vector<std::int32_t> sum;
    const int n = static_cast<int>(std::floor((to - from) / step + 1e-9));
    std::vector<std::int64_t> energy(static_cast<std::size_t>(n) + 1);
    int at = 0;
    for (int i = 0; i <= n; ++i) {
        const double a = from + i * step;
        energy[static_cast<std::size_t>(i)] = Sharpness(p, a, width, lag, blend, sum);
        if (i == 0 || energy[static_cast<std::size_t>(i)] > s.best ||
            (energy[static_cast<std::size_t>(i)] == s.best && std::fabs(a) < std::fabs(s.angle))) {
            s.best = energy[static_cast<std::size_t>(i)];
            s.angle = a;
            at = i;
        }
    }
    s.peak = s.angle;
    if (at > 0 && at < n) {
        const double l = static_cast<double>(energy[static_cast<std::size_t>(at - 1)]);
        const double c = static_cast<double>(s.best);
        const double r = static_cast<double>(energy[static_cast<std::size_t>(at + 1)]);
        const double curve = l - 2 * c + r;
        if (curve < 0) s.peak += std::clamp(0.5 * (l - r) / curve, -0.5, 0.5) * step;
    }
    return s;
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
void PickBest(const std::vector<ShiftPlan>& plans, const Count* counts, bool darkIsSet, int width, int& shift,
              std::vector<std::int64_t>& spreads) {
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

    double degrees = 0.0;
    if (rawSearch_) {
        SlantedLineSearch(page, darkIsSet, firstRow, rows, result);
        degrees = std::asin(static_cast<double>(result.Shift) / W) * 180.0 / M_PI;
    } else {
        degrees = ProfileSearch(page, darkIsSet, firstRow, rows, result);
    }
    result.Angle = static_cast<double>(RoundHalfEven(degrees * 100.0)) / 100.0 + 0.0;  // no "-0.00"
    return result;
}

void TDeskewTransform::SlantedLineSearch(const PageImage& page, bool darkIsSet, int firstRow, int rows,
                                         SkewEstimate& result) const {
    const int W = page.width();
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
            VectorCounter(page, firstRow, rows, result.Band, result.MaxShift / result.Band,
                          plans.front().lines)
                .Count(plans, counts.data());
        PickBest(plans, counts.data(), darkIsSet, W, result.Shift, spreads);
        return;
    }
#endif
    std::vector<std::uint32_t> counts(arena, 0);
    if (W <= 0xFFFF)
        CountLinesPortable<std::uint16_t>(page, firstRow, rows, result.Band, plans, counts.data());
    else
        CountLinesPortable<std::uint32_t>(page, firstRow, rows, result.Band, plans, counts.data());
    PickBest(plans, counts.data(), darkIsSet, W, result.Shift, spreads);
}

double TDeskewTransform::ProfileSearch(const PageImage& page, bool darkIsSet, int firstRow, int rows,
                                       SkewEstimate& result) const {
    const int W = page.width();
    // A black band along an edge is one long straight line of its own: it
    // would hold the estimate at the page's edges, not at its text. Its
    // pixels count as light.
    const BorderBands bands = FindBorderBands(page, darkIsSet);
    const int yDpi = page.yDpi() > 0 ? page.yDpi() : 300;
    const int pad = static_cast<int>(std::ceil(W / 2.0 * std::tan(maxSkewAngle_ * M_PI / 180.0))) + 2;
    const StripProfiles fine = MakeStripProfiles(page, firstRow, rows, darkIsSet, bands, pad);
    const int rowFactor = std::max(1, static_cast<int>(RoundHalfEven(yDpi / kCoarseDpi)));
    const StripProfiles coarse = Reduce(fine, rowFactor);

    // Coarse sweep over the whole range: a step moves the page's ends by
    // kCoarseRowsAtEnds coarse rows.
    const double coarseStep = std::atan(kCoarseRowsAtEnds * rowFactor / (W / 2.0)) * 180.0 / M_PI;
    const double reach = std::ceil(maxSkewAngle_ / coarseStep) * coarseStep;
    const int coarseLag =
        std::max(1, static_cast<int>(RoundHalfEven(kCoarseLagMm / 25.4 * yDpi / rowFactor)));
    const SweepResult swept = Sweep(coarse, W, coarseLag, false, -reach, reach, coarseStep);
    const std::int64_t self = SelfEnergy(coarse, coarseLag);
    result.Confidence = self <= 0 ? 0.0 : static_cast<double>(swept.best - self) / static_cast<double>(self);
    if (result.Confidence < kMinSkewConfidence) return 0.0;

    // Then on the full rows, in a quarter of the coarse step around the
    // winner; the sharpness changes smoothly there, and the peak of the
    // parabola through the best and its neighbours lies between the steps.
    const double angle = std::clamp(
        Sweep(fine, W, kFineLag, true, swept.angle - coarseStep, swept.angle + coarseStep, coarseStep / 4)
            .peak,
        -maxSkewAngle_, maxSkewAngle_);
    result.Shift = static_cast<int>(RoundHalfEven(W * std::sin(angle * M_PI / 180.0)));
    return angle;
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

// Form line removal and mark counting.
//
// RemoveFormLines reads the page as it came and erases on a copy, so the
// vertical pass still sees the lines the horizontal pass erased. Along each
// row (column) a position is dark when it or one of its two neighbours
// across the line is black, which keeps a line that wavers by a pixel in one
// run. A run is erased when it is long (kLongRun), or of box-side length
// (kShortRun .. kLongRun) with white within kThinReach on both sides of its
// middle part (thin) and the box's sides continuing from both its ends
// (joined: at most `sensitivity` of the kJoinReach lines next to each end
// are white there). Rows are walked over packed bytes; the vertical pass
// sweeps the rows once and follows the dark state of every column, so it
// never walks down a column.
#include "imaging/marks.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "imaging/barcode/scan_line.h"
#include "imaging/bit_count.h"
#include "imaging/image_file.h"
#include "imaging/page_ops.h"
#include "support/string_utils.h"

namespace qs {
namespace {

constexpr int kEdge = 8;            // rows (columns) this close to the page edge are not examined
constexpr int kFirstPosition = 2;   // positions along a line start here
constexpr int kLongRun = 90;        // longer runs are lines whatever their shape
constexpr int kShortRun = 25;       // shorter runs are kept
constexpr int kOpenRun = 20;        // a run reaching the page edge is a line above this
constexpr int kThinInsetHead = 10;  // thinness is judged on s + 10 .. e - 9
constexpr int kThinInsetTail = 9;
constexpr int kOpenInsetHead = 8;  // and for runs reaching the edge on s + 8 .. e - 7
constexpr int kOpenInsetTail = 7;
constexpr int kThinReach = 7;   // white needed within this many lines on both sides
constexpr int kJoinReach = 25;  // lines examined beyond each end
constexpr int kRowPen = 8;      // width of the white line erasing a row run
constexpr int kColumnPen = 6;   // and a column run

class LineEraser {
  public:
    LineEraser(const PageImage& in, PageImage& out, int sensitivity)
        : in_(in), out_(out), w_(in.width()), h_(in.height()), sensitivity_(sensitivity) {}

    void RowPass();
    void ColumnPass();

  private:
    bool White(int x, int y) const {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return true;
        return (in_.row(y)[x >> 3] >> (7 - (x & 7))) & 1u;
    }
    // Row y white over columns a .. c (an empty range is white).
    bool RowWhite(int y, int a, int c) const {
        a = std::max(a, 0);
        c = std::min(c, w_ - 1);
        if (a > c || y < 0 || y >= h_) return true;
        return CountRunPixels(in_.row(y), a, c - a + 1) == c - a + 1;
    }
    bool ColumnWhite(int x, int a, int c) const {
        for (int y = std::max(a, 0); y <= std::min(c, h_ - 1); ++y)
            if (!White(x, y)) return false;
        return true;
    }
    bool ThinRow(int y, int a, int c) const;
    bool ThinColumn(int x, int a, int c) const;
    bool JoinedRow(int y, int p, int q) const;
    bool JoinedColumn(int x, int p, int q) const;
    void EraseRow(int y, int from, int to);     // columns from .. to
    void EraseColumn(int x, int from, int to);  // rows from .. to

    const PageImage& in_;
    PageImage& out_;
    int w_, h_;
    int sensitivity_;
};

bool LineEraser::ThinRow(int y, int a, int c) const {
    bool above = false, below = false;
    for (int k = 1; k <= kThinReach && !above; ++k) above = RowWhite(y - k, a, c);
    for (int k = 1; k <= kThinReach && !below; ++k) below = RowWhite(y + k, a, c);
    return above && below;
}

bool LineEraser::ThinColumn(int x, int a, int c) const {
    bool left = false, right = false;
    for (int k = 1; k <= kThinReach && !left; ++k) left = ColumnWhite(x - k, a, c);
    for (int k = 1; k <= kThinReach && !right; ++k) right = ColumnWhite(x + k, a, c);
    return left && right;
}

bool LineEraser::JoinedRow(int y, int p, int q) const {
    auto openRows = [&](int at, int dir) {
        int n = 0;
        for (int k = 1; k <= kJoinReach; ++k) {
            bool white = true;
            for (int x = at - 2; x <= at + 2 && white; ++x) white = White(x, y + dir * k);
            n += white;
        }
        return n;
    };
    return (openRows(p, 1) <= sensitivity_ && openRows(q, 1) <= sensitivity_) ||
           (openRows(p, -1) <= sensitivity_ && openRows(q, -1) <= sensitivity_);
}

bool LineEraser::JoinedColumn(int x, int p, int q) const {
    auto openColumns = [&](int at, int dir) {
        int n = 0;
        for (int k = 1; k <= kJoinReach; ++k) {
            bool white = true;
            for (int y = at - 2; y <= at + 2 && white; ++y) white = White(x + dir * k, y);
            n += white;
        }
        return n;
    };
    return (openColumns(p, 1) <= sensitivity_ && openColumns(q, 1) <= sensitivity_) ||
           (openColumns(p, -1) <= sensitivity_ && openColumns(q, -1) <= sensitivity_);
}

void LineEraser::EraseRow(int y, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, w_ - 1);
    for (int r = std::max(y - kRowPen / 2, 0); r < std::min(y + kRowPen / 2, h_); ++r) {
        std::uint8_t* row = out_.row(r);
        for (int x = from; x <= to; ++x) row[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
}

void LineEraser::EraseColumn(int x, int from, int to) {
    const int left = std::max(x - kColumnPen / 2, 0), right = std::min(x + kColumnPen / 2, w_);
    for (int r = std::max(from, 0); r <= std::min(to, h_ - 1); ++r) {
        std::uint8_t* row = out_.row(r);
        for (int c = left; c < right; ++c) row[c >> 3] |= static_cast<std::uint8_t>(0x80u >> (c & 7));
    }
}

void LineEraser::RowPass() {
    const int bytes = in_.rowBytes();
    std::vector<std::uint8_t> light(static_cast<std::size_t>(bytes) + 1, 0xFF);
    for (int y = kEdge; y <= h_ - kEdge; ++y) {
        if (y - 1 < 0 || y + 1 >= h_) continue;
        const std::uint8_t *a = in_.row(y - 1), *b = in_.row(y), *c = in_.row(y + 1);
        for (int i = 0; i < bytes; ++i) light[static_cast<std::size_t>(i)] = a[i] & b[i] & c[i];
        int pos = kFirstPosition;
        while (pos < w_) {
            const int s = barcode::NextChange(light.data(), pos, w_, true);
            if (s >= w_) break;
            int e = barcode::NextChange(light.data(), s, w_, false);
            if (e >= w_) {  // still open at the end of the row
                e = w_ - 1;
                if (e - s > kOpenRun && ThinRow(y, s + kOpenInsetHead, e - kOpenInsetTail)) EraseRow(y, s, e);
                break;
            }
            const int len = e - s;
            if (len > kLongRun || (len > kShortRun && ThinRow(y, s + kThinInsetHead, e - kThinInsetTail) &&
                                   JoinedRow(y, s, e - 1)))
                EraseRow(y, s, e - 1);
            pos = e;
        }
    }
}

void LineEraser::ColumnPass() {
    if (w_ < 2 * kEdge + 1 || h_ <= kFirstPosition) return;
    const int bytes = in_.rowBytes();
    const std::size_t n = static_cast<std::size_t>(bytes);
    // Columns kEdge .. w - kEdge are examined.
    std::vector<std::uint8_t> examined(n, 0), dark(n, 0), before(n, 0);
    for (int x = kEdge; x <= w_ - kEdge; ++x)
        examined[static_cast<std::size_t>(x >> 3)] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    const int usedBits = w_ % 8;
    const std::uint8_t pad = usedBits ? static_cast<std::uint8_t>(0xFFu >> usedBits) : 0;
    std::vector<int> runStart(static_cast<std::size_t>(w_), -1);
    std::vector<std::uint8_t> cur(n + 2, 0xFF);  // the row with white on both sides and in the padding

    auto endRun = [&](int x, int s, int e) {
        const int len = e - s;
        if (len > kLongRun || (len > kShortRun && ThinColumn(x, s + kThinInsetHead, e - kThinInsetTail) &&
                               JoinedColumn(x, s, e - 1)))
            EraseColumn(x, s, e - 1);
    };

    for (int y = kFirstPosition; y < h_; ++y) {
        std::memcpy(cur.data() + 1, in_.row(y), n);
        if (pad) cur[n] |= pad;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned c = cur[i + 1];
            const unsigned nextPixel = ((c << 1) | (cur[i + 2] >> 7)) & 0xFFu;  // pixel x + 1 at x
            const unsigned prevPixel = ((c >> 1) | (cur[i] << 7)) & 0xFFu;      // pixel x - 1 at x
            dark[i] = static_cast<std::uint8_t>(~(c & nextPixel & prevPixel) & examined[i]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            unsigned changed = static_cast<std::uint8_t>(dark[i] ^ before[i]);
            while (changed) {
                const int bit = std::countl_zero(static_cast<std::uint8_t>(changed));
                changed &= ~(0x80u >> bit);
                const int x = static_cast<int>(i) * 8 + bit;
                int& start = runStart[static_cast<std::size_t>(x)];
                if ((dark[i] >> (7 - bit)) & 1u) {
                    start = y;
                } else {
                    endRun(x, start, y);
                    start = -1;
                }
            }
        }
        dark.swap(before);
    }
    // Runs still open at the bottom edge: e = h - 1, no thinness test.
    for (int x = 0; x < w_; ++x) {
        const int s = runStart[static_cast<std::size_t>(x)];
        if (s >= 0 && (h_ - 1) - s > kOpenRun) EraseColumn(x, s, h_ - 1);
    }
}

}  // namespace

void RemoveFormLines(PageImage& page, int sensitivity) {
    if (page.format() != PixelFormat::Bw1 || page.empty()) return;
    PageImage out = page;
    LineEraser eraser(page, out, sensitivity);
    eraser.RowPass();
    eraser.ColumnPass();
    page = std::move(out);
}

void MarkCounter::Clear() {
    file_.clear();
    cleaned_ = PageImage();
}

void MarkCounter::SetPage(const std::filesystem::path& name, const PageImage& page, int sensitivity) {
    Clear();
    PageImage bw = page;
    toBlackWhite(bw);  // quantisation without dithering; a 1-bit page only gets the usual palette
    RemoveFormLines(bw, sensitivity);
    cleaned_ = std::move(bw);
    file_ = name;
}

long MarkCounter::CountMarkPixels(const std::filesystem::path& pageFile, std::string_view site,
                                  int sensitivity, ImagePoint topLeft, std::string* diagnostic) {
    if (!pageFile.empty() && pageFile != file_) {
        Clear();
        SetPage(pageFile, loadImage(pageFile), sensitivity);
    }
    if (!HasPage()) return 0;
    const PixelRect r = CmRectToPixels(site, cleaned_.xDpi(), topLeft.x, topLeft.y);
    if (diagnostic) {
        *diagnostic = "UpLPoint=(" + std::to_string(topLeft.x) + "," + std::to_string(topLeft.y) + ");" +
                      std::string(site) + ";" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                      std::to_string(r.right) + "," + std::to_string(r.bottom);
    }
    const long x1 = std::max(r.left, 0L), y1 = std::max(r.top, 0L);
    const long x2 = std::min(r.right, static_cast<long>(cleaned_.width()));
    const long y2 = std::min(r.bottom, static_cast<long>(cleaned_.height()));
    if (x2 <= x1 || y2 <= y1) return 0;
    long black = 0;
    const int count = static_cast<int>(x2 - x1);
    for (long y = y1; y < y2; ++y)
        black += count - CountRunPixels(cleaned_.row(static_cast<int>(y)), static_cast<int>(x1), count);
    return black;
}

}  // namespace qs

/*
 * Lays a picture over a page in place, blended on grey and colour pages and dithered to black dots
 * on 1-bit pages. StampWatermark builds the stamp as a 24-bit image, lets StampPosition choose a
 * spot with little dark content, and hands both to TWatermarkTransform::Apply, which does the
 * drawing. StampPosition works on its own 1-bit copy, so the page's pixels and format change only
 * in Apply. Sizes must be final before the position is sought, because the search measures exactly
 * the area the stamp will cover.
 */
#include "imaging/watermark.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imaging/page_ops.h"

namespace qs {

namespace {

// The three weights add up to 65536 and 32768 rounds, so the shift gives a value from 0 to 255:
// white stays 255 and pure red becomes 76.
inline std::uint8_t luma(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint8_t>((r * 19595u + g * 38470u + b * 7471u + 32768u) >> 16);
}

// Floyd-Steinberg dithering of a 24-bit picture to black (true) and white.
std::vector<std::uint8_t> ditherToBlack(const PageImage& rgb) {
    const int w = rgb.width(), h = rgb.height();
    std::vector<std::uint8_t> black(static_cast<std::size_t>(w) * h, 0);
    // Errors are kept in sixteenths and divided only when read. Slot x + 1 belongs to pixel x; the
    // extra slot at either end takes the error pushed past the row's edges, so the loop needs no
    // edge tests.
    std::vector<int> cur(static_cast<std::size_t>(w) + 2, 0), next(static_cast<std::size_t>(w) + 2, 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = rgb.row(y);
        std::fill(next.begin(), next.end(), 0);
        for (int x = 0; x < w; ++x) {
            int v = luma(in[3 * x], in[3 * x + 1], in[3 * x + 2]) + cur[static_cast<std::size_t>(x) + 1] / 16;
            int out = v >= kBwThreshold ? 255 : 0;
            black[static_cast<std::size_t>(y) * w + x] = out == 0;
            // A pixel of level 100 that turns black leaves an error of 100: the right neighbour
            // gets 700 sixteenths, which it reads as 43.
            int err = v - out;
            cur[static_cast<std::size_t>(x) + 2] += err * 7;
            next[static_cast<std::size_t>(x)] += err * 3;
            next[static_cast<std::size_t>(x) + 1] += err * 5;
            next[static_cast<std::size_t>(x) + 2] += err;
        }
        // The errors gathered for the row below become current; the old buffer is cleared at the
        // top of the next turn.
        std::swap(cur, next);
    }
    return black;
}

}  // namespace

// Copies first, so the source keeps its pixels and format even where the in-place version converts
// the page.
void TWatermarkTransform::Apply(const PageImage& source, PageImage& destination) const {
    destination = source;
    Apply(destination);
}

void TWatermarkTransform::Apply(PageImage& page) const {
    if (page.empty() || Watermark.empty()) return;
    const int opacity = std::clamp(Opacity, 0, 100);
    // The part of the watermark that lands on the page.
    const int x0 = std::max(0, -WatermarkPos.x), y0 = std::max(0, -WatermarkPos.y);
    // Bounds are in watermark coordinates, with the end excluded. On a page 100 wide, a 50 wide
    // watermark at x = 80 gives x1 = 20; at x = -5 it would start from its column 5.
    const int x1 = std::min(Watermark.width(), page.width() - WatermarkPos.x);
    const int y1 = std::min(Watermark.height(), page.height() - WatermarkPos.y);
    if (x1 <= x0 || y1 <= y0) return;

    // Conversion happens on a copy, since this method is const and the transform can be applied
    // again.
    PageImage work = Watermark;
    toTrueColour(work);

    // Opacity plays no part here. There is no transparency test either: a pure red pixel enters
    // the dithering with its level 76, and only pixels that come out white leave the page alone.
    if (page.format() == PixelFormat::Bw1) {
        const std::vector<std::uint8_t> black = ditherToBlack(work);
        const bool blackIsOne = !page.oneIsWhite();
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = page.row(y + WatermarkPos.y);
            const std::uint8_t* b = black.data() + static_cast<std::size_t>(y) * work.width();
            for (int x = x0; x < x1; ++x) {
                if (!b[x]) continue;
                const int tx = x + WatermarkPos.x;
                // The leftmost pixel is the highest bit: tx = 10 is byte 1, mask 0x20.
                const auto bit = static_cast<std::uint8_t>(0x80 >> (tx & 7));
                if (blackIsOne)
                    row[tx >> 3] |= bit;
                else
                    row[tx >> 3] &= static_cast<std::uint8_t>(~bit);
            }
        }
        return;
    }

    // The page itself changes format here, even if every watermark pixel then proves transparent.
    // It must happen before the row pointers are taken, as the loop below knows only one byte or
    // three bytes a pixel.
    if (page.format() == PixelFormat::Grey4) toGrey(page);
    if (page.format() == PixelFormat::Palette4 || page.format() == PixelFormat::Palette8) toTrueColour(page);
    // scaled[v] = round(v * opacity / 100), kept[v] = round((100 - opacity) * v / 100), halves to even.
    std::array<std::uint8_t, 256> scaled{}, kept{};
    // With opacity 50, a page value of 200 keeps 100 and a watermark value of 101 adds 50 (50.5 to
    // even), giving 150.
    for (int v = 0; v < 256; ++v) {
        scaled[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(divRoundHalfEven(v * opacity, 100));
        kept[static_cast<std::size_t>(v)] =
            static_cast<std::uint8_t>(divRoundHalfEven((100 - opacity) * v, 100));
    }
    const bool grey = page.format() == PixelFormat::Grey8;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* w = work.row(y);
        std::uint8_t* t = page.row(y + WatermarkPos.y);
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = w + 3 * x;
            // Judged on the unscaled colour, because after scaling a full channel could no longer
            // be told apart.
            if (p[0] == 255 || p[1] == 255 || p[2] == 255) continue;  // transparent
            const int tx = x + WatermarkPos.x;
            if (grey) {
                const int add = luma(scaled[p[0]], scaled[p[1]], scaled[p[2]]);
                t[tx] = static_cast<std::uint8_t>(std::min(255, kept[t[tx]] + add));
            } else {
                std::uint8_t* q = t + 3 * tx;
                for (int c = 0; c < 3; ++c)
                    q[c] = static_cast<std::uint8_t>(std::min(255, kept[q[c]] + scaled[p[c]]));
            }
        }
    }
}

// Counts dark pixels per cell into a table of running sums, so that the darkness of any candidate
// rectangle costs four lookups whatever the stamp's size. Then it walks the candidates row by row
// from the home position.
PixelPoint StampPosition(const PageImage& page, int width, int height) {
    constexpr int kCell = 8;       // pixels a cell side (a byte of a 1-bit row)
    constexpr int kDustDots = 32;  // dark pixels a clear place may still hold (dust)
    const PixelPoint home{kStampOffset, kStampOffset};
    if (page.empty() || width < 1 || height < 1) return home;
    PageImage bw = page;
    toBlackWhite(bw);  // {0: black, 1: white}
    const int cols = (bw.width() + kCell - 1) / kCell, rows = (bw.height() + kCell - 1) / kCell;
    // Dark pixels of the cells above and left of each cell corner.
    std::vector<long long> sum(static_cast<std::size_t>(rows + 1) * (cols + 1), 0);
    auto at = [&](int r, int c) -> long long& { return sum[static_cast<std::size_t>(r) * (cols + 1) + c]; };
    std::vector<int> rowCells(static_cast<std::size_t>(cols), 0);
    const int bytes = bw.rowBytes();
    const int tailBits = bw.width() % 8;
    // For a width of 20, tailBits is 4 and the mask 0xF0: only the four leading bits of the last
    // byte are pixels.
    const std::uint8_t tailMask = tailBits == 0 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - tailBits));
    for (int r = 0; r < rows; ++r) {
        std::fill(rowCells.begin(), rowCells.end(), 0);
        for (int y = r * kCell; y < std::min(bw.height(), (r + 1) * kCell); ++y) {
            const std::uint8_t* line = bw.row(y);
            for (int c = 0; c < bytes && c < cols; ++c) {
                const std::uint8_t mask = c == bytes - 1 ? tailMask : 0xFF;
                // Inverted because 1 is white; the count is of dark pixels.
                rowCells[static_cast<std::size_t>(c)] +=
                    __builtin_popcount(static_cast<unsigned>(~line[c] & mask & 0xFF));
            }
        }
        long long across = 0;
        for (int c = 0; c < cols; ++c) {
            across += rowCells[static_cast<std::size_t>(c)];
            // The sum above already covers the earlier rows, so only this row's running total is
            // added. Row 0 and column 0 stay zero.
            at(r + 1, c + 1) = at(r, c + 1) + across;
        }
    }
    // The cells the stamp covers at (x, y); they reach up to 7 pixels
    // beyond it, which keeps it off a mark's edge.
    auto darkIn = [&](int x, int y) {
        const int c0 = x / kCell, r0 = y / kCell;
        // x = 20 and width = 57 cover pixels 20 to 76, hence cells 2 to 9 (c0 = 2, c1 = 10), which
        // are pixels 16 to 79.
        const int c1 = std::min(cols, (x + width - 1) / kCell + 1);
        const int r1 = std::min(rows, (y + height - 1) / kCell + 1);
        // The corner above and left was subtracted twice, so it is added back once.
        return at(r1, c1) - at(r0, c1) - at(r1, c0) + at(r0, c0);
    };
    PixelPoint best = home;
    long long bestDark = darkIn(home.x, home.y);
    int bestDistance = 0;
    if (bestDark <= kDustDots) return home;
    // The maximum with home keeps at least one column to try when the stamp is wider than a third
    // of the page. A 2480 pixel page and a 142 pixel stamp give 826 - 142 = 684.
    const int maxX = std::max(home.x, page.width() / 3 - width);
    const int maxY = std::max(home.y, page.height() - kStampOffset - height);
    // Until a clear place turns up, the search keeps the least dark one, the nearer on a tie.
    // Afterwards only clear places at the same or a smaller distance can replace it.
    bool clear = false;
    for (int y = home.y; y <= maxY; y += kCell) {
        if (clear && y - home.y > bestDistance) break;  // every place further down is further away
        for (int x = home.x; x <= maxX; x += kCell) {
            const int distance = (x - home.x) + (y - home.y);
            if (clear && distance > bestDistance) break;
            const long long dark = darkIn(x, y);
            // A tie found in a later row lies nearer the left edge and wins.
            if (dark <= kDustDots
                    ? (!clear || distance <= bestDistance)
                    : (!clear && (dark < bestDark || (dark == bestDark && distance < bestDistance)))) {
                // Never falls back to false, since a dark place is accepted only while clear is
                // false. A clear place at (44, 20) later yields to one at (20, 44), both at
                // distance 24.
                clear = dark <= kDustDots;
                best = {x, y};
                bestDark = dark;
                bestDistance = distance;
            }
        }
    }
    return best;
}

void StampWatermark(PageImage& page, const PageImage& picture, int opacity, const std::string& caption,
                    const CaptionRenderer& renderCaption) {
    if (page.empty()) return;
    const long long r = page.xDpi();
    // 1.2 cm by 5 cm at the page's X resolution, upright or landscape alike.
    const int stampW = static_cast<int>(divRoundHalfEven(std::max(0LL, r) * 120, 254));
    // At 300 dpi the picture is 142 by 591 pixels. A resolution of zero or less gives 0, and the
    // page is left untouched.
    const int stampH = static_cast<int>(divRoundHalfEven(std::max(0LL, r) * 500, 254));
    if (stampW < 1 || stampH < 1) return;

    PageImage stamp(stampW, stampH + kStampCaptionBand, PixelFormat::Rgb24, page.xDpi(), page.yDpi());
    // White is transparent in the blend, so the caption band and an absent picture leave no trace
    // on a grey or colour page.
    std::fill(stamp.data().begin(), stamp.data().end(), std::uint8_t{255});
    if (!picture.empty()) {
        PageImage pic = picture;
        toTrueColour(pic);
        resize(pic, stampW, stampH);
        for (int y = 0; y < stampH; ++y)
            std::memcpy(stamp.row(y), pic.row(y), static_cast<std::size_t>(stampW) * 3);
    }
    if (!caption.empty() && renderCaption) {
        PageImage text = renderCaption(caption, kStampCaptionPointSize, true);
        if (!text.empty()) {
            toTrueColour(text);
            // Centred; the text box is drawn opaque, as a canvas with a solid brush does.
            const int left = (stamp.width() - text.width()) / 2;
            // Measured from the bottom, so a text of more than 20 rows reaches up into the
            // picture.
            const int top = stamp.height() - text.height() - kStampCaptionMargin;
            // Text larger than the stamp is cut evenly at both sides: 200 columns on a 142 wide
            // stamp give left = -29 and copy columns 29 to 170.
            const int sx0 = std::max(0, -left), sy0 = std::max(0, -top);
            const int sx1 = std::min(text.width(), stamp.width() - left);
            const int sy1 = std::min(text.height(), stamp.height() - top);
            for (int y = sy0; y < sy1 && sx1 > sx0; ++y)
                std::memcpy(stamp.row(top + y) + 3 * (left + sx0), text.row(y) + 3 * sx0,
                            static_cast<std::size_t>(sx1 - sx0) * 3);
        }
    }
    TWatermarkTransform t;
    // The stamp is moved, not copied, so from here its size must be read from t.Watermark.
    t.Watermark = std::move(stamp);
    t.Opacity = opacity;
    t.WatermarkPos = StampPosition(page, t.Watermark.width(), t.Watermark.height());
    t.Apply(page);
}

}  // namespace qs

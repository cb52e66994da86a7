// Page generator. Barcode symbols come from libzint (its encoder picks the
// code sets and check characters); only the module pattern is taken from it
// and the bars are drawn here, so that module width, Code 39 wide ratio and
// bar height are exactly what a test asks for.
#include "imaging/generator/page_generator.h"

#include "support/string_utils.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/barcode/code128.h"
#include "imaging/page_ops.h"
#include "imaging/rotate_free.h"
#include "support/error.h"

namespace qs {
namespace {

// Coordinates off the page are dropped silently, so the drawing methods may run over an edge and
// probe pages may be far smaller than what is drawn on them. The leftmost pixel is the high bit of
// its byte and a cleared bit is black: x = 10 gives byte 1 and mask 0x20.
void SetBlack(PageImage& p, int x, int y, bool black = true) {
    if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) return;
    std::uint8_t& b = p.row(y)[x >> 3];
    const auto bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
    b = black ? static_cast<std::uint8_t>(b & ~bit) : static_cast<std::uint8_t>(b | bit);
}

// Unlike SetBlack there is no range check, so the caller must pass a pixel inside the page.
bool IsBlack(const PageImage& p, int x, int y) {
    return !((p.row(y)[x >> 3] >> (7 - (x & 7))) & 1u);
}

}  // namespace

PageImage WhitePage(int width, int height, int dpi) {
    PageImage p(width, height, PixelFormat::Bw1, dpi, dpi);
    std::fill(p.data().begin(), p.data().end(), std::uint8_t{0xFF});
    // The fill also sets the unused bits after the last pixel of a row. Clearing them keeps page
    // bytes uniform: a row 10 pixels wide ends in 0xC0.
    p.clearPadding();
    return p;
}

std::vector<int> EncodeModules(Symbology symbology, std::string_view text) {
    // The deleter frees the symbol on the throwing paths too.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol) throw Error("barcode encoder unavailable");
    symbol->symbology = symbology == Symbology::Code39 ? BARCODE_CODE39 : BARCODE_CODE128;
    symbol->input_mode = DATA_MODE;
    // The length is passed explicitly because a string_view need not end in a zero byte.
    const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
    // Codes below ZINT_ERROR are warnings, and the symbol is still used.
    if (rc >= ZINT_ERROR) throw Error("cannot encode \"" + std::string(text) + "\": " + symbol->errtxt);
    std::vector<int> runs;
    // Starting with "bar" fixes the parity callers rely on: even indices are bars, odd ones
    // spaces. A symbol that began with a space would yield a first run of 0 and keep that parity.
    bool current = true;  // bars first
    int length = 0;
    for (int x = 0; x < symbol->width; ++x) {
        // zint packs the first module into the low bit, the reverse of the page's own bit order.
        const bool set = (symbol->encoded_data[0][x >> 3] >> (x & 7)) & 1;
        if (set == current) {
            ++length;
        } else {
            runs.push_back(length);
            current = set;
            length = 1;
        }
    }
    // The loop stores a run only when the colour changes, so the last one is stored here. A symbol
    // of zero width returns an empty list.
    if (length) runs.push_back(length);
    return runs;
}

PageGenerator::PageGenerator(int width, int height, int dpi, std::uint32_t variant)
    : page_(WhitePage(width, height, dpi)), rng_(variant) {}

// Each length is rounded on its own, so sums can differ by a pixel from the rounded total. At 300
// dpi, 1 cm is 118.11 and gives 118.
int PageGenerator::Px(double cm) const {
    return static_cast<int>(std::lround(cm / 2.54 * dpi()));
}

// The widths are in pixels already, bar first. The symbol is drawn upright on a scratch page,
// turned there, and only its black pixels are copied, so whatever lies under the spaces stays.
void PageGenerator::DrawModules(const std::vector<int>& widths, int left, int top, int barHeight,
                                int quarterTurns, ImageRect& box) {
    int total = 0;
    for (int w : widths) total += w;
    // At least one pixel each way, so that empty widths or a zero bar height still give a valid
    // page.
    PageImage symbol = WhitePage(std::max(total, 1), std::max(barHeight, 1), dpi());
    int x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i % 2 == 0)
            for (int c = x; c < x + widths[i]; ++c)
                for (int y = 0; y < barHeight; ++y) SetBlack(symbol, c, y);
        x += widths[i];
    }
    TurnPage(symbol, quarterTurns);
    for (int y = 0; y < symbol.height(); ++y)
        for (int c = 0; c < symbol.width(); ++c)
            if (IsBlack(symbol, c, y)) SetBlack(page_, left + c, top + y);
    // The size is taken after the turn, so a 200 x 40 symbol turned once reports 40 x 200. The box
    // isn't clipped to the page.
    box = {left, top, left + symbol.width(), top + symbol.height()};
}

ImageRect PageGenerator::DrawBarcode(Symbology symbology, std::string_view text, int left, int top,
                                     int module, int barHeight, int quarterTurns, double wideRatio) {
    const bool code39 = symbology == Symbology::Code39;
    std::vector<int> widths = EncodeModules(symbology, text);
    const int wide = static_cast<int>(std::lround(wideRatio * module));
    // Code 39 has just two element widths, so any run of two or more modules becomes the wide one:
    // module 3 with ratio 2.5 gives 7.5, rounded to 8. Code 128 runs of 1 to 4 modules simply
    // scale.
    for (int& w : widths) w = code39 ? (w >= 2 ? wide : module) : w * module;
    ImageRect box;
    DrawModules(widths, left, top, barHeight, quarterTurns, box);
    return box;
}

ImageRect PageGenerator::DrawCode128Values(const std::vector<int>& values, int left, int top, int module,
                                           int barHeight, int quarterTurns, bool wrongCheck) {
    if (values.empty()) throw Error("no Code 128 start value");
    // The start value counts once, and each later value is weighted by its position from 1. For
    // {104, 33, 34} the sum is 104 + 33 + 68 = 205, and 205 % 103 gives check value 102.
    long sum = values[0];
    for (std::size_t i = 1; i < values.size(); ++i) sum += static_cast<long>(i) * values[i];
    std::vector<int> all = values;
    // The one is added before the remainder, so a wrong check is still a valid symbol value: 206 %
    // 103 = 0 in place of 102.
    all.push_back(static_cast<int>((sum + (wrongCheck ? 1 : 0)) % 103));
    std::vector<int> widths;
    for (int v : all) {
        const char* p = barcode::Code128Pattern(v);
        // Thrown before anything is drawn, so the page is unchanged on a bad value.
        if (!p) throw Error("not a Code 128 value: " + std::to_string(v));
        // Six elements per symbol is an even count, so each following symbol starts with a bar
        // again, as DrawModules expects.
        for (int i = 0; i < 6; ++i) widths.push_back((p[i] - '0') * module);
    }
    // The stop pattern is longer than six elements, so it is read to its terminator.
    for (const char* p = barcode::kCode128Stop; *p; ++p) widths.push_back((*p - '0') * module);
    ImageRect box;
    DrawModules(widths, left, top, barHeight, quarterTurns, box);
    return box;
}

// Right and bottom are exclusive. Clamping the loops keeps oversized rectangles cheap, and an
// empty or inverted one paints nothing.
void PageGenerator::Fill(const ImageRect& r, bool black) {
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, page_.height()); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.right, page_.width()); ++x)
            SetBlack(page_, x, y, black);
}

// The thickness must not exceed the sides of the rectangle, or the strips run past the opposite
// edge.
void PageGenerator::Box(const ImageRect& r, int thickness) {
    Fill({r.left, r.top, r.right, r.top + thickness});
    Fill({r.left, r.bottom - thickness, r.right, r.bottom});
    Fill({r.left, r.top, r.left + thickness, r.bottom});
    Fill({r.right - thickness, r.top, r.right, r.bottom});
}

void PageGenerator::Cross(int cx, int cy, int armHalf, int thickness) {
    const int lo = thickness / 2;
    // The + 1 makes both arms equally long, since the right bound is exclusive. With an even
    // thickness of 12 the bar covers cy - 6 to cy + 5.
    Fill({cx - armHalf, cy - lo, cx + armHalf + 1, cy - lo + thickness});
    Fill({cx - lo, cy - armHalf, cx - lo + thickness, cy + armHalf + 1});
}

void PageGenerator::MarkBox(const ImageRect& r, int thickness, bool filled) {
    Box(r, thickness);
    // An empty box draws nothing from the generator, so switching a mark to filled also changes
    // the random shapes drawn after it.
    if (!filled) return;
    // A pen scribble: strokes across the inside, a little short of the line.
    const int inset = thickness + 2;
    const ImageRect in{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
    std::uniform_int_distribution<int> jitter(0, std::max(1, (in.bottom - in.top) / 8));
    const int pen = std::max(2, (in.bottom - in.top) / 6);
    // Strokes overlap by one row, leaving no white lines between them. A 71-pixel box with a
    // 2-pixel line has 63 rows inside: pen 10, step 9, six strokes covering 55 rows. The pen is at
    // least 2, so the step never reaches zero.
    for (int y = in.top; y + pen <= in.bottom; y += pen - 1) {
        const int from = in.left + jitter(rng_), to = in.right - jitter(rng_);
        Fill({from, y, to, y + pen});
    }
}

void PageGenerator::TextBlock(const ImageRect& area, int letterHeight) {
    const int h = std::max(letterHeight, 6);
    const int stroke = std::max(1, h / 7);
    std::uniform_int_distribution<int> letters(2, 8), shape(0, 3), lineSkip(0, 9);
    // `base` is the baseline of a line. With h = 30 the first lies 45 pixels below the top, which
    // leaves room for the tallest stem (40), and the next ones follow every 60. Descenders may
    // reach h / 4 below the area.
    for (int base = area.top + h * 3 / 2; base <= area.bottom; base += h * 2) {
        if (lineSkip(rng_) == 0) continue;  // a short paragraph break
        int x = area.left;
        while (true) {
            const int count = letters(rng_);
            const int wordWidth = count * (h * 3 / 4);
            // The first word that doesn't fit ends the line, which also ends the loop; a very
            // narrow area stays blank.
            if (x + wordWidth > area.right) break;
            for (int i = 0; i < count; ++i) {
                const int lw = h * 3 / 5;
                const int top = base - h;
                switch (shape(rng_)) {
                    case 0:  // a stem
                        Fill({x, top - h / 3, x + stroke, base});
                        break;
                    case 1:  // a bowl
                        Box({x, base - h * 2 / 3, x + lw, base}, stroke);
                        break;
                    case 2:  // a stem with a bowl
                        Fill({x, top, x + stroke, base});
                        Box({x, base - h / 2, x + lw, base}, stroke);
                        break;
                    default:  // a bar over a stem
                        Fill({x, base - h * 2 / 3, x + lw, base - h * 2 / 3 + stroke});
                        Fill({x + lw / 2, base - h * 2 / 3, x + lw / 2 + stroke, base + h / 4});
                        break;
                }
                x += h * 3 / 4;
            }
            x += h;  // word gap
        }
    }
}

void PageGenerator::BlackBorder(int maxDepth) {
    if (maxDepth <= 0) return;
    const int w = page_.width(), h = page_.height();
    std::uniform_int_distribution<int> walk(-1, 1);
    auto edge = [&](int length, auto&& draw) {
        int depth = maxDepth * 2 / 3;
        for (int i = 0; i < length; ++i) {
            // The depth wanders by at most one pixel per step between a third of maxDepth and all
            // of it: for 30 it starts at 20 and stays within 10 to 30.
            depth = std::clamp(depth + walk(rng_), maxDepth / 3, maxDepth);
            draw(i, depth);
        }
    };
    edge(w, [&](int x, int d) { Fill({x, 0, x + 1, d}); });
    edge(w, [&](int x, int d) { Fill({x, h - d, x + 1, h}); });
    edge(h, [&](int y, int d) { Fill({0, y, d, y + 1}); });
    edge(h, [&](int y, int d) { Fill({w - d, y, w, y + 1}); });
}

void PageGenerator::Noise(double share) {
    // This counts flips, not distinct pixels: a pixel hit twice returns to its old colour. An A4
    // page at 300 dpi (2480 x 3508) with share 0.001 gets 8700 flips.
    const long long flips = std::llround(share * page_.width() * page_.height());
    std::uniform_int_distribution<int> xs(0, page_.width() - 1), ys(0, page_.height() - 1);
    for (long long i = 0; i < flips; ++i) {
        const int x = xs(rng_), y = ys(rng_);
        SetBlack(page_, x, y, !IsBlack(page_, x, y));
    }
}

void TurnPage(PageImage& page, int quarterTurns) {
    // Brings negative and large counts into 0 to 3, so -1 becomes 3, a turn of 270 degrees.
    const int q = ((quarterTurns % 4) + 4) % 4;
    if (q) rotate(page, 90.0 * q);
}

void SkewPage(PageImage& page, double degreesClockwise) {
    // Returning early leaves an unskewed page bit for bit as drawn.
    if (degreesClockwise == 0) return;
    page = rotateFree(page, degreesClockwise, false, Rgb{255, 255, 255});
}

PageImage MakeFormPage(const FormPageOptions& o, FormPageLayout* layout) {
    const int dpi = o.dpi;
    PageGenerator g(static_cast<int>(std::lround(o.widthCm / 2.54 * dpi)),
                    static_cast<int>(std::lround(o.heightCm / 2.54 * dpi)), dpi, o.variant);
    const int w = g.page().width(), h = g.page().height();
    FormPageLayout out;

    // Anchors: crosses 1.2 cm from the edges, or a frame 1 cm from them.
    const int thickness = std::max(3, static_cast<int>(std::lround(dpi / 25.4)));  // 1 mm
    if (o.anchors == FormAnchors::Anchor) {
        const int c = g.Px(1.2), arm = g.Px(0.4);
        g.Cross(c, c, arm, thickness);
        g.Cross(w - c, c, arm, thickness);
        g.Cross(c, h - c, arm, thickness);
        g.Cross(w - c, h - c, arm, thickness);
        const int lo = thickness / 2;
        // The anchor points are the outer corner pixels of the square where the arms cross, not
        // the centres. At 300 dpi c = 142 and lo = 6, so topLeft is (136, 136).
        out.topLeft = {c - lo, c - lo};
        out.topRight = {w - c - lo + thickness - 1, c - lo};
        out.bottomLeft = {c - lo, h - c - lo + thickness - 1};
    } else if (o.anchors == FormAnchors::Frame) {
        const int m = g.Px(1.0), line = std::max(2, dpi / 100);
        g.Box({m, m, w - m, h - m}, line);
        out.topLeft = {m, m};
        // The frame's right bound is exclusive, so its last black column is one less.
        out.topRight = {w - m - 1, m};
        out.bottomLeft = {m, h - m - 1};
    } else {
        out.topRight = {w, 0};
        out.bottomLeft = {0, h};
    }

    // Barcodes at the top right: the form id, and the case number below it.
    const int module = o.module > 0 ? o.module : std::max(1, static_cast<int>(std::lround(dpi / 100.0)));
    const int barHeight = static_cast<int>(std::lround(o.barHeightInches * dpi));
    int y = g.Px(2.8);
    if (!o.formId.empty()) {
        // Drawn once off the page to learn its width, then right-aligned.
        PageGenerator probe(1, 1, dpi, 0);
        // The returned box isn't clipped, so a one-pixel page is enough to measure the width. The
        // probe has its own generator and leaves the draws of `g` alone.
        const ImageRect size = probe.DrawBarcode(Symbology::Code128, o.formId, 0, 0, module, 1);
        out.formIdRect =
            g.DrawBarcode(Symbology::Code128, o.formId, w - g.Px(2.0) - size.width(), y, module, barHeight);
        y = out.formIdRect.bottom + g.Px(1.0);
    }
    if (!o.caseNo.empty()) {
        PageGenerator probe(1, 1, dpi, 0);
        const ImageRect size = probe.DrawBarcode(Symbology::Code39, o.caseNo, 0, 0, module, 1);
        out.caseNoRect =
            g.DrawBarcode(Symbology::Code39, o.caseNo, w - g.Px(2.0) - size.width(), y, module, barHeight);
        y = out.caseNoRect.bottom;
    }

    // Mark boxes in a row on the left, level with the barcodes.
    const int boxSize = g.Px(0.6), boxLine = std::max(2, dpi / 120);
    for (std::size_t i = 0; i < o.marks.size(); ++i) {
        const int left = g.Px(3.0) + static_cast<int>(i) * g.Px(1.2), top = g.Px(4.0);
        const ImageRect box{left, top, left + boxSize, top + boxSize};
        g.MarkBox(box, boxLine, o.marks[i]);
        out.markBoxes.push_back(box);
        auto cm = [&](int px, int origin) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.3f", (px - origin) * 2.54 / dpi);
            return std::string(buf);
        };
        // Sites are measured from the anchor point: a left edge at 354 with the anchor at 136 is
        // 218 pixels, or "1.846" at 300 dpi. markSites and markBoxes are filled in step and share
        // their indices.
        out.markSites.push_back(cm(box.left, out.topLeft.x) + "," + cm(box.top, out.topLeft.y) + "," +
                                cm(box.right, out.topLeft.x) + "," + cm(box.bottom, out.topLeft.y));
    }

    if (o.text) {
        // Text starts 1 cm below the barcodes or the 5.5 cm line, whichever is lower, which keeps
        // it clear of the mark row ending near 4.6 cm.
        const int top = std::max(y, g.Px(5.5)) + g.Px(1.0);
        g.TextBlock({g.Px(2.5), top, w - g.Px(2.5), h - g.Px(3.0)}, std::max(8, dpi / 10));
    }

    // Mark boxes at template sites, after the text so that a box stands on
    // white paper: the text is cleared 0.3 cm around it.
    for (const FormMark& m : o.siteMarks) {
        const PixelRect r = CmRectToPixels(m.site, dpi, out.topLeft.x, out.topLeft.y);
        const ImageRect box{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                            static_cast<int>(r.bottom)};
        const int margin = g.Px(0.3);
        // The cleared margin also wipes anything drawn earlier, including a previous site box
        // closer than 0.3 cm.
        g.Fill({box.left - margin, box.top - margin, box.right + margin, box.bottom + margin}, false);
        g.MarkBox(box, boxLine, m.filled);
        out.markBoxes.push_back(box);
        out.markSites.push_back(m.site);
    }

    // The page is moved out here, so `g` must not draw after this point.
    PageImage page = std::move(g.page());
    // The skew comes before the border, so that the border stays parallel to the image edges while
    // the sheet tilts.
    if (o.skewDegrees != 0) SkewPage(page, o.skewDegrees);
    if (o.blackBorder > 0 || o.noise > 0) {
        // A separate generator makes the border and noise independent of how many random numbers
        // the text and marks used. The unsigned product may wrap, which is well defined.
        PageGenerator faults(1, 1, dpi, o.variant * 7919u + 17u);
        faults.page() = std::move(page);
        faults.BlackBorder(o.blackBorder);
        // Noise follows the border so that it can also punch white holes in the black strips.
        if (o.noise > 0) faults.Noise(o.noise);
        page = std::move(faults.page());
    }
    TurnPage(page, o.quarterTurns);
    // The layout keeps upright coordinates; a caller that skews or turns the page must transform
    // them itself.
    if (layout) *layout = out;
    return page;
}

PageImage MakeTwoPageSheet(const FormPageOptions& left, const FormPageOptions& right) {
    FormPageOptions l = left, r = right;
    // Both pages are joined upright. Only the left page's turn is used, for the whole sheet at the
    // end; the right page's is ignored.
    l.quarterTurns = r.quarterTurns = 0;
    const PageImage a = MakeFormPage(l), b = MakeFormPage(r);
    // Byte alignment lets rows be copied with memcpy instead of bit shifts: a width of 2481 gives
    // an offset of 2488.
    const int offset = (a.width() + 7) / 8 * 8;  // the right page starts on a whole byte
    // The resolution comes from the left page, so both should use the same dpi. Below the shorter
    // page the sheet stays white.
    PageImage sheet = WhitePage(offset + b.width(), std::max(a.height(), b.height()), a.xDpi());
    for (int y = 0; y < sheet.height(); ++y) {
        if (y < a.height()) std::memcpy(sheet.row(y), a.row(y), static_cast<std::size_t>(a.rowBytes()));
        if (y < b.height()) {
            std::memcpy(sheet.row(y) + offset / 8, b.row(y), static_cast<std::size_t>(b.rowBytes()));
        }
    }
    sheet.clearPadding();
    // Padding bits of the left page's last byte are zero (black): whiten them.
    for (int y = 0; y < a.height(); ++y)
        for (int x = a.width(); x < offset; ++x) SetBlack(sheet, x, y, false);
    TurnPage(sheet, left.quarterTurns);
    return sheet;
}

}  // namespace qs

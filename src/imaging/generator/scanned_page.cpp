// Scanner-like pages: barcodes made as a 1200-dpi scan of print sees them,
// the rest drawn at the delivered resolution, then the faults of a scan.
#include "imaging/generator/scanned_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/generator/page_generator.h"
#include "support/error.h"

namespace qs {

// A shape outside 0 .. 2 falls to the cross. With h = 28 the tall bar rises 37 pixels above the
// baseline and the cross hangs 7 below it, so ink leaves the h-pixel band on both sides and line
// spacing must allow for that.
void DrawLetterShape(PageGenerator& g, int shape, int x, int base, int h, int lw, int stroke) {
    switch (shape) {
        case 0:
            g.Fill({x, base - h - h / 3, x + stroke, base});
            break;
        case 1:
            g.Box({x, base - h * 2 / 3, x + lw, base}, stroke);
            break;
        case 2:
            g.Fill({x, base - h, x + stroke, base});
            g.Box({x, base - h / 2, x + lw, base}, stroke);
            break;
        default:
            g.Fill({x, base - h * 2 / 3, x + lw, base - h * 2 / 3 + stroke});
            g.Fill({x + lw / 2, base - h * 2 / 3, x + lw / 2 + stroke, base + h / 4});
            break;
    }
}

namespace {

constexpr double kSensorDpi = 1200.0;
// The grid has 1200 * 4 / 25.4, about 189 points per millimetre, so a 0.33 mm module spans about
// 62 points and small changes of width still move a bar's edge.
constexpr int kFineSteps = 4;  // grid along the bars: kFineSteps per 1200-dpi pixel

// Clears one bit, since 1 is white here and the highest bit of a byte is the leftmost pixel: x =
// 10 clears 0x20 in byte 1. Points off the page are dropped.
void SetBlack(PageImage& p, int x, int y) {
    if (x < 0 || y < 0 || x >= p.width() || y >= p.height()) return;
    p.row(y)[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
}

// Element widths in millimetres on paper, before print gain.
std::vector<double> ElementWidthsMm(Symbology symbology, const std::string& text, double moduleMm,
                                    double wideRatio) {
    std::vector<double> mm;
    // Code 39 has only two widths, so an element of 2 or more modules takes the wide ratio: 0.825
    // mm for a 0.33 mm module at 2.5. Code 128 keeps whole multiples, so 3 modules give 0.99 mm.
    for (int m : EncodeModules(symbology, text))
        mm.push_back(symbology == Symbology::Code39 ? (m >= 2 ? wideRatio : 1.0) * moduleMm : m * moduleMm);
    return mm;
}

// The layouts right-align a symbol by this width and Finish finds its centre from it. It adds up
// the same elements as DrawScannedBarcode does, so the two agree on where the symbol lies. Print
// gain is left out.
double SymbolWidthMm(Symbology symbology, const std::string& text, double moduleMm, double wideRatio) {
    double total = 0;
    for (double w : ElementWidthsMm(symbology, text, moduleMm, wideRatio)) total += w;
    return total;
}

// A barcode waiting to be drawn on the upright page.
struct PendingBarcode {
    Symbology symbology;
    std::string text;
    double left, top;  // delivered pixels, upright page
};

// One line of word-like shapes from x to at most right, baseline `base`.
void WordLine(PageGenerator& g, int x, int right, int base, int h) {
    // With h = 28 a stroke is 4 pixels and a letter 16 wide, and letters follow each other every
    // 21 pixels.
    const int stroke = std::max(1, h / 7), lw = h * 3 / 5;
    std::uniform_int_distribution<int> letters(2, 8), shape(0, 3);
    while (true) {
        const int count = letters(g.rng());
        // A word is drawn whole or not at all, and the first one that does not fit ends the line
        // even if a shorter one would have. The loop ends because x grows with each word, which
        // needs a positive h; the callers pass at least 8.
        if (x + count * (h * 3 / 4) > right) break;
        for (int i = 0; i < count; ++i) {
            DrawLetterShape(g, shape(g.rng()), x, base, h, lw, stroke);
            x += h * 3 / 4;
        }
        x += h;
    }
}

// A page number of seven-segment digits, centred on cx, bottom at `base`.
void PageNumber(PageGenerator& g, int number, int cx, int base) {
    const std::string digits = std::to_string(number);
    const int h = g.Px(0.30), w = h / 2, t = std::max(2, g.Px(0.035));
    // Segments a b c d e f g as bits 0..6.
    static const int kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    int x = cx - static_cast<int>(digits.size()) * (w + t * 2) / 2;
    const int top = base - h, mid = base - h / 2;
    for (char c : digits) {
        // The number must not be negative, as a minus sign would index outside the table. Digit 1
        // gives 0x06, bits 1 and 2, the two strokes on the right.
        const int s = kSegments[c - '0'];
        if (s & 0x01) g.Fill({x, top, x + w, top + t});
        if (s & 0x02) g.Fill({x + w - t, top, x + w, mid});
        if (s & 0x04) g.Fill({x + w - t, mid, x + w, base});
        if (s & 0x08) g.Fill({x, base - t, x + w, base});
        if (s & 0x10) g.Fill({x, mid, x + t, base});
        if (s & 0x20) g.Fill({x, top, x + t, mid});
        if (s & 0x40) g.Fill({x, mid - t / 2, x + w, mid - t / 2 + t});
        x += w + t * 2;
    }
}

// ---- layouts with sparse or unaligned text lines ----

// Letter height in pixels for letters of lo .. hi millimetres.
int LetterPx(PageGenerator& g, double lo, double hi) {
    const double mm = std::uniform_real_distribution<double>(lo, hi)(g.rng());
    // 2.0 mm at 200 dpi is 15.7 pixels, so 16. The floor of 8 keeps strokes and gaps apart at low
    // resolutions.
    return std::max(8, static_cast<int>(std::lround(mm / 25.4 * g.dpi())));
}

// Anchor crosses 1.2 cm from the corners, as on the forms.
void FormCrosses(PageGenerator& g) {
    const int w = g.page().width(), h = g.page().height();
    // One millimetre thick: 12 pixels at 300 dpi, 8 at 200.
    const int thickness = std::max(3, static_cast<int>(std::lround(g.dpi() / 25.4)));
    const int c = g.Px(1.2), arm = g.Px(0.4);
    g.Cross(c, c, arm, thickness);
    g.Cross(w - c, c, arm, thickness);
    g.Cross(c, h - c, arm, thickness);
    g.Cross(w - c, h - c, arm, thickness);
}

// One column of paragraphs between left and right, top and bottom: its own
// letter height and line pitch, paragraphs of 2 .. 12 lines whose last line
// is short, and breaks of 0.4 .. 1.6 pitches between paragraphs.
void TextColumn(PageGenerator& g, int left, int right, int top, int bottom) {
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(g.rng());
    };
    const int letter = LetterPx(g, 1.8, 3.4);
    const double pitch = letter * uniform(1.45, 2.4);
    // The tall letter shape reaches 4/3 of the letter height above the baseline, so a start 1.4
    // letters down keeps it below top. The random part of a pitch keeps neighbouring columns from
    // starting in step.
    double base = top + letter * 1.4 + uniform(0, pitch);
    while (base < bottom) {
        const int lines = std::uniform_int_distribution<int>(2, 12)(g.rng());
        // The baseline stays fractional and is rounded only when a line is drawn, so rounding
        // errors do not add up: a pitch of 49.56 pixels gives steps of 49 and 50.
        for (int i = 0; i < lines && base < bottom; ++i, base += pitch) {
            // Only a paragraph's first line is indented, by up to three letter heights.
            const int indent = i == 0 ? static_cast<int>(uniform(0, 3) * letter) : 0;
            const int end =
                i + 1 == lines ? left + static_cast<int>((right - left) * uniform(0.15, 0.8)) : right;
            WordLine(g, left + indent, end, static_cast<int>(std::lround(base)), letter);
        }
        base += pitch * uniform(0.4, 1.6);
    }
}

// Two columns of text, 0.6 .. 1.4 cm apart, whose lines do not line up.
void TwoColumnTextPage(PageGenerator& g) {
    const int w = g.page().width(), h = g.page().height();
    const int margin = g.Px(std::uniform_real_distribution<double>(1.8, 2.6)(g.rng()));
    const int gap = g.Px(std::uniform_real_distribution<double>(0.6, 1.4)(g.rng()));
    // The gutter lies up to 1.5 cm to either side of the middle, so the two columns usually differ
    // in width.
    const int split = w / 2 + std::uniform_int_distribution<int>(-g.Px(1.5), g.Px(1.5))(g.rng());
    TextColumn(g, margin, split - gap / 2, margin, h - margin);
    // The right column starts up to 3 cm lower, and TextColumn draws a letter height and pitch of
    // its own for it.
    TextColumn(g, split + gap / 2, w - margin,
               margin + g.Px(std::uniform_real_distribution<double>(0, 3)(g.rng())), h - margin);
}

// A form whose text block fills the top third beside the FormID (at the
// right side, anywhere down the block); the rest of the page is empty but
// for the anchors on about half the pages.
void TopThirdFormPage(PageGenerator& g, const ScannedPageOptions& o, std::vector<PendingBarcode>& barcodes) {
    const int w = g.page().width(), h = g.page().height();
    const double pxPerMm = o.dpi / 25.4;
    if (std::uniform_int_distribution<int>(0, 1)(g.rng())) FormCrosses(g);
    const int top = g.Px(std::uniform_real_distribution<double>(2.2, 3.5)(g.rng()));
    // The block ends between 2 cm above and 1 cm below the third of the page, about 7.9 .. 10.9 cm
    // down on a 29.7 cm page.
    const int bottom = h / 3 + std::uniform_int_distribution<int>(-g.Px(2.0), g.Px(1.0))(g.rng());
    int right = w - g.Px(2.0);
    if (!o.formId.empty()) {
        const double width = SymbolWidthMm(Symbology::Code128, o.formId, o.moduleMm, o.wideRatio) * pxPerMm;
        const double height = o.barHeightMm * pxPerMm;
        // The symbol's top is drawn so that its bars end within the block. When the block is
        // shorter than the bars, the upper bound is held at top, because the distribution needs a
        // range that is not reversed.
        const double y =
            std::uniform_real_distribution<double>(top, std::max<double>(top, bottom - height))(g.rng());
        barcodes.push_back({Symbology::Code128, o.formId, w - g.Px(2.0) - width + o.barcodePhase, y});
        // The text stops 1 cm short of the symbol, so that letters do not run into the bars
        // wherever they stand along the block.
        right = static_cast<int>(w - g.Px(2.0) - width) - g.Px(1.0);
    }
    g.TextBlock({g.Px(2.5), top, right, bottom}, LetterPx(g, 2.0, 3.2));
}

// A form of a few rows, each a short label line beside an entry box or a
// tick box, in one or two columns, the FormID at the top right.
void BoxesFormPage(PageGenerator& g, const ScannedPageOptions& o, std::vector<PendingBarcode>& barcodes) {
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(g.rng());
    };
    const int w = g.page().width(), h = g.page().height();
    const double pxPerMm = o.dpi / 25.4;
    if (std::uniform_int_distribution<int>(0, 1)(g.rng())) FormCrosses(g);
    if (!o.formId.empty()) {
        const double width = SymbolWidthMm(Symbology::Code128, o.formId, o.moduleMm, o.wideRatio) * pxPerMm;
        // Only queued here; Finish draws it. The symbol ends 2 cm from the right edge, moved right
        // by the phase, a fraction of a pixel.
        barcodes.push_back({Symbology::Code128, o.formId, w - g.Px(2.0) - width + o.barcodePhase,
                            static_cast<double>(g.Px(2.8))});
    }
    const int letter = LetterPx(g, 2.0, 3.2);
    const int line = std::max(2, o.dpi / 100);
    const int columns = std::uniform_int_distribution<int>(1, 2)(g.rng());
    for (int c = 0; c < columns; ++c) {
        const int left = c == 0 ? g.Px(2.5) : w / 2 + g.Px(0.5);
        // Two columns leave 2.5 cm margins and 1 cm between them: the left one runs from 2.5 cm to
        // w/2 - 0.5 cm, the right one from w/2 + 0.5 cm to w - 2.5 cm.
        const int right = c == 0 && columns == 1 ? w - g.Px(2.5) : left + w / 2 - g.Px(3.0);
        const int rows = std::uniform_int_distribution<int>(2, 5)(g.rng());
        // Rows start 6 cm down or lower, clear of the FormID: its bars begin at 2.8 cm and, at a
        // height of 13 mm, end at 4.1 cm.
        double base = g.Px(uniform(6.0, 9.0));
        for (int r = 0; r < rows && base < h - g.Px(4.0); ++r) {
            const int b = static_cast<int>(std::lround(base));
            const int label = left + static_cast<int>((right - left) * uniform(0.2, 0.45));
            WordLine(g, left, label, b, letter);
            const int boxTop = b - letter - g.Px(0.15);
            // About one row in three gets a tick box standing on the baseline, the others an entry
            // box.
            if (std::uniform_int_distribution<int>(0, 2)(g.rng()) == 0) {
                const int side = g.Px(uniform(0.4, 0.6));
                g.Box({label + g.Px(0.5), b - side, label + g.Px(0.5) + side, b}, line);
            } else {
                // The entry box gives up at most 40 percent of the space between label and column
                // edge, and so stays within its column.
                g.Box({label + g.Px(0.5), boxTop, static_cast<int>(right - (right - label) * uniform(0, 0.4)),
                       b + g.Px(0.25)},
                      line);
            }
            // An entry box is the letter height plus about 0.4 cm high, at most some 0.72 cm with
            // 3.2 mm letters, so a step of 1.2 cm or more keeps rows from overlapping.
            base += g.Px(uniform(1.2, 3.0));
        }
    }
}

// The upright page without its barcodes, and where they go.
PageImage UprightPage(const ScannedPageOptions& o, std::vector<PendingBarcode>& barcodes) {
    const int dpi = o.dpi;
    // 21.0 by 29.7 cm at 300 dpi gives 2480 by 3508 pixels. The layouts share this generator's
    // random sequence, so adding, removing or moving a draw changes what follows it on the page.
    PageGenerator g(static_cast<int>(std::lround(o.widthCm / 2.54 * dpi)),
                    static_cast<int>(std::lround(o.heightCm / 2.54 * dpi)), dpi, o.variant);
    const int w = g.page().width(), h = g.page().height();
    // Letters 2.0 .. 3.2 mm high, so that the line pitch falls anywhere
    // against the pixel grid.
    const int letter =
        std::max(8, static_cast<int>(
                        std::lround(std::uniform_real_distribution<double>(2.0, 3.2)(g.rng()) / 25.4 * dpi)));
    // The letter height above is drawn for every content, even where it goes unused; moving that
    // draw into the cases would shift the random sequence of the other layouts.
    std::uniform_int_distribution<int> pageNo(1, 99);
    switch (o.content) {
        case ScannedContent::Form: {
            const int thickness = std::max(3, static_cast<int>(std::lround(dpi / 25.4)));
            const int c = g.Px(1.2), arm = g.Px(0.4);
            g.Cross(c, c, arm, thickness);
            g.Cross(w - c, c, arm, thickness);
            g.Cross(c, h - c, arm, thickness);
            g.Cross(w - c, h - c, arm, thickness);
            const double pxPerMm = dpi / 25.4;
            double y = g.Px(2.8);
            if (!o.formId.empty()) {
                const double width =
                    SymbolWidthMm(Symbology::Code128, o.formId, o.moduleMm, o.wideRatio) * pxPerMm;
                barcodes.push_back({Symbology::Code128, o.formId, w - g.Px(2.0) - width + o.barcodePhase, y});
                // The case number starts 8 mm below the FormID's bars. Without a FormID it moves
                // up into that place.
                y += (o.barHeightMm + 8.0) * pxPerMm;
            }
            if (!o.caseNo.empty()) {
                const double width =
                    SymbolWidthMm(Symbology::Code39, o.caseNo, o.moduleMm, o.wideRatio) * pxPerMm;
                barcodes.push_back({Symbology::Code39, o.caseNo, w - g.Px(2.0) - width + o.barcodePhase, y});
                y += o.barHeightMm * pxPerMm;
            }
            // Text starts 1 cm below the barcodes, but never above 6.5 cm. With 10 mm bars, two
            // symbols end at 5.6 cm and text starts at 6.6 cm; the FormID alone leaves y at 4.6
            // cm, so the 5.5 cm floor decides.
            const int top = std::max(static_cast<int>(y), g.Px(5.5)) + g.Px(1.0);
            g.TextBlock({g.Px(2.5), top, w - g.Px(2.5), h - g.Px(3.0)}, letter);
            PageNumber(g, pageNo(g.rng()), w / 2, h - g.Px(1.5));
            break;
        }
        case ScannedContent::TextPage:
            g.TextBlock({g.Px(2.5), g.Px(2.5), w - g.Px(2.5), h - g.Px(3.0)}, letter);
            break;
        case ScannedContent::PageNumber:
            PageNumber(g, pageNo(g.rng()), w / 2, h - g.Px(1.5));
            break;
        case ScannedContent::ShortLine: {
            // The baseline lies between 3 cm from the top and 4 cm from the bottom, so the page
            // must be at least 7 cm high for the range to be valid.
            std::uniform_int_distribution<int> length(g.Px(3.0), g.Px(8.0)), row(g.Px(3.0), h - g.Px(4.0));
            const int left = g.Px(2.5);
            WordLine(g, left, left + length(g.rng()), row(g.rng()), letter);
            break;
        }
        case ScannedContent::Blank:
            break;
        case ScannedContent::TwoColumnText:
            TwoColumnTextPage(g);
            break;
        case ScannedContent::FormTopThird:
            TopThirdFormPage(g, o, barcodes);
            break;
        case ScannedContent::FormBoxes:
            BoxesFormPage(g, o, barcodes);
            break;
    }
    // page() gives a reference to the generator's own image, so without the move the return would
    // copy it; the generator is not used again.
    return std::move(g.page());
}

// Skew, barcodes, faults, turn and polarity.
PageImage Finish(PageImage page, const std::vector<PendingBarcode>& barcodes, const ScannedPageOptions& o) {
    const double W = page.width(), H = page.height();
    // The bars come after the skew. Turning them with the page would resample finished pixels,
    // whereas DrawScannedBarcode samples the print itself at the skewed angle.
    if (o.skewDegrees != 0) SkewPage(page, o.skewDegrees);
    const double a = o.skewDegrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    for (const PendingBarcode& b : barcodes) {
        // Where the box's centre lands after the sheet's turn about the page centre.
        const double width = SymbolWidthMm(b.symbology, b.text, o.moduleMm, o.wideRatio) * o.dpi / 25.4;
        const double height = o.barHeightMm * o.dpi / 25.4;
        const double x0 = b.left + width / 2 - W / 2, y0 = b.top + height / 2 - H / 2;
        // A clockwise turn with y pointing down. At 2 degrees, a centre 800 pixels right of and
        // 1500 above the page centre lands about 852 right and 1471 above.
        const double cx = W / 2 + c * x0 - s * y0, cy = H / 2 + s * x0 + c * y0;
        // The box is passed upright around its moved centre, and DrawScannedBarcode turns it about
        // that centre. Shift and turn together equal turning the symbol with the whole sheet.
        DrawScannedBarcode(page, b.symbology, b.text, cx - width / 2, cy - height / 2, o.moduleMm,
                           o.printGainMm, o.wideRatio, o.barHeightMm, o.skewDegrees);
    }
    // A one-pixel generator that only lends its random numbers and drawing calls; the real page is
    // moved into it and out again. The start value comes from the variant, so equal options give
    // equal faults.
    PageGenerator faults(1, 1, o.dpi, o.variant * 7919u + 17u);
    faults.page() = std::move(page);
    if (o.dust > 0) {
        PageImage& p = faults.page();
        // Specks start at least 4 pixels before the right and bottom ends and are at most 3 long,
        // so they stay on the page. The page must measure at least 4 pixels each way.
        std::uniform_int_distribution<int> xs(0, p.width() - 4), ys(0, p.height() - 4), size(1, 3);
        for (int i = 0; i < o.dust; ++i) {
            const int x = xs(faults.rng()), y = ys(faults.rng()), n = size(faults.rng());
            faults.Fill({x, y, x + n, y + size(faults.rng())});
        }
    }
    if (o.noise > 0) faults.Noise(o.noise);
    // Drawn after the noise, so no flipped pixels show up inside the border.
    faults.BlackBorder(o.blackBorder);
    page = std::move(faults.page());
    // The turn follows the bars and faults, so everything turns as one sheet and the positions
    // above need no thought of orientation.
    TurnPage(page, o.quarterTurns);
    if (o.minIsBlack) {
        // This must stay last, as the drawing before it takes 1 as white. Bits and palette are
        // swapped together, so the picture looks the same; inverting whole bytes also flips the
        // unused bits at the row ends, hence clearPadding.
        for (std::uint8_t& byte : page.data()) byte = static_cast<std::uint8_t>(~byte);
        page.palette() = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
        page.clearPadding();
    }
    return page;
}

}  // namespace

double DrawScannedBarcode(PageImage& page, Symbology symbology, const std::string& text, double left,
                          double top, double moduleMm, double printGainMm, double wideRatio,
                          double barHeightMm, double degrees) {
    // The horizontal resolution serves both axes and must be positive, as it is divided by below.
    const int dpi = page.xDpi();
    const double pxPerMm = dpi / 25.4;
    const std::vector<double> elements = ElementWidthsMm(symbology, text, moduleMm, wideRatio);
    // Ink along the symbol on a fine grid, print gain spread over both edges
    // of every bar, with a margin for bars that grow past the ends.
    const double fine = kSensorDpi * kFineSteps / 25.4;  // grid points per millimetre
    // Grid point 0 lies this far left of the first bar. The first bar grows by only half the gain,
    // so it fits with white to spare.
    const double margin = std::max(0.0, printGainMm) + moduleMm;
    double total = 0;
    for (double e : elements) total += e;
    std::vector<std::uint8_t> ink(static_cast<std::size_t>(std::ceil((total + 2 * margin) * fine)) + 1, 0);
    double at = margin;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // Elements alternate from a bar at index 0, so even ones are ink and odd ones are spaces.
        if (i % 2 == 0) {
            // Each edge moves by half the gain while the element positions stay put: at a gain of
            // 0.04 mm, a 0.33 mm bar becomes 0.37 and a space of the same width between two bars
            // 0.29. The symbol's pitch does not change.
            const double from = std::max(0.0, at - printGainMm / 2), to = at + elements[i] + printGainMm / 2;
            for (auto k = static_cast<std::size_t>(std::ceil(from * fine)); k < ink.size() && k < to * fine;
                 ++k)
                ink[k] = 1;
        }
        at += elements[i];
    }
    // Delivered pixels: the share of their 1200-dpi samples on ink.
    const int f = std::max(1, static_cast<int>(std::lround(kSensorDpi / dpi)));
    // The nominal size, without gain, fixes the centre of the turn. f is 4 at 300 dpi and 6 at
    // 200, so a pixel is judged from 16 or 36 samples.
    const double width = total * pxPerMm, height = barHeightMm * pxPerMm;
    const double cx = left + width / 2, cy = top + height / 2;
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    // Half the extents of the turned box, margins included, plus 2 pixels for the truncation
    // below. The scan is then clipped to the page, so a symbol over the edge is cut off.
    const double reach = (std::abs(c) * (width + 2 * margin * pxPerMm) + std::abs(s) * height) / 2 + 2,
                 reachY = (std::abs(s) * (width + 2 * margin * pxPerMm) + std::abs(c) * height) / 2 + 2;
    const int x0 = std::max(0, static_cast<int>(cx - reach)),
              x1 = std::min(page.width(), static_cast<int>(cx + reach));
    const int y0 = std::max(0, static_cast<int>(cy - reachY)),
              y1 = std::min(page.height(), static_cast<int>(cy + reachY));
    const double mmPerPx = 1.0 / pxPerMm;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            int hits = 0;
            for (int j = 0; j < f; ++j)
                for (int i = 0; i < f; ++i) {
                    // Samples lie at the centres of the sub-pixels: for f = 4 at 0.125, 0.375,
                    // 0.625 and 0.875.
                    const double dx = x + (i + 0.5) / f - cx, dy = y + (j + 0.5) / f - cy;
                    // Back into the upright symbol (the turn is clockwise).
                    const double u = c * dx + s * dy + width / 2, v = -s * dx + c * dy + height / 2;
                    // Gain acts along the symbol only; the bars end exactly at the nominal height.
                    if (v < 0 || v >= height) continue;
                    // From pixels to millimetres to grid points. At 300 dpi one pixel covers 16
                    // grid points, so the samples of an upright symbol lie 4 apart.
                    const double k = (u * mmPerPx + margin) * fine;
                    // Checked while still a double, because converting a negative value to an
                    // unsigned index is undefined.
                    if (k < 0 || k >= static_cast<double>(ink.size())) continue;
                    hits += ink[static_cast<std::size_t>(k)];
                }
            // Half is enough: 8 of 16 samples. Other pixels keep what they held, so the bars are
            // laid over the page and do not erase it.
            if (2 * hits >= f * f) SetBlack(page, x, y);
        }
    return width;
}

PageImage MakeScannedPage(const ScannedPageOptions& options) {
    std::vector<PendingBarcode> barcodes;
    PageImage page = UprightPage(options, barcodes);
    return Finish(std::move(page), barcodes, options);
}

PageImage MakeScannedTwoPageSheet(const ScannedPageOptions& left, const ScannedPageOptions& right) {
    std::vector<PendingBarcode> leftCodes, rightCodes;
    const PageImage a = UprightPage(left, leftCodes);
    // One sheet, one scan, one printer: the right page takes the left's
    // resolution and the left's bar print (module, gain, ratio, height).
    ScannedPageOptions r = right;
    // Finish draws the symbols of both pages with the left options, so the right page must be laid
    // out with the same values, or its symbols would be placed for a different width. Content,
    // texts, size and variant remain the right page's own.
    r.dpi = left.dpi;
    r.moduleMm = left.moduleMm;
    r.printGainMm = left.printGainMm;
    r.wideRatio = left.wideRatio;
    r.barHeightMm = left.barHeightMm;
    const PageImage b = UprightPage(r, rightCodes);
    // Rounded up to a whole byte so that the right page's rows can be copied without shifting
    // bits: a width of 2481 puts it at 2488.
    const int offset = (a.width() + 7) / 8 * 8;
    PageImage sheet = WhitePage(offset + b.width(), std::max(a.height(), b.height()), left.dpi);
    for (int y = 0; y < sheet.height(); ++y) {
        // Below the shorter page the sheet stays white.
        if (y < a.height()) std::memcpy(sheet.row(y), a.row(y), static_cast<std::size_t>(a.rowBytes()));
        if (y < b.height())
            std::memcpy(sheet.row(y) + offset / 8, b.row(y), static_cast<std::size_t>(b.rowBytes()));
        // The left page's copied rows end in padding bits that now lie inside the sheet, so they
        // are set to white. This has to follow the copy.
        for (int x = a.width(); x < offset; ++x)
            sheet.row(y)[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
    sheet.clearPadding();
    // Moved into sheet coordinates before Finish, which turns positions about the centre of the
    // whole sheet.
    for (PendingBarcode& p : rightCodes) p.left += offset;
    leftCodes.insert(leftCodes.end(), rightCodes.begin(), rightCodes.end());
    return Finish(std::move(sheet), leftCodes, left);
}

ScannedPageOptions RandomScannedPage(std::mt19937& rng, ScannedContent content, const ScannedPageRanges& r) {
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    // The draw lies in 0 .. 1 with 1 excluded, so a share of 0 never comes true.
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    auto pick = [&](const char* alphabet, int length) {
        const std::string set(alphabet);
        // Both ends are included, so the alphabet must not be empty: size() - 1 would wrap round.
        std::uniform_int_distribution<std::size_t> d(0, set.size() - 1);
        std::string out;
        for (int i = 0; i < length; ++i) out += set[d(rng)];
        return out;
    };
    ScannedPageOptions o;
    o.content = content;
    o.dpi = chance(0.5) ? 300 : 200;
    o.moduleMm = uniform(r.moduleMinMm, r.moduleMaxMm);
    o.printGainMm = uniform(r.gainMinMm, r.gainMaxMm);
    o.wideRatio = uniform(r.wideMin, r.wideMax);
    o.barHeightMm = uniform(r.barHeightMinMm, r.barHeightMaxMm);
    o.barcodePhase = uniform(0, 1);
    o.skewDegrees = uniform(-r.maxSkewDegrees, r.maxSkewDegrees);
    o.noise = uniform(0, r.maxNoise);
    o.dust = std::uniform_int_distribution<int>(0, 40)(rng);
    // The depth is drawn only for pages with a border, so changing borderShare also shifts the
    // draws after it.
    o.blackBorder = chance(r.borderShare) ? std::uniform_int_distribution<int>(20, 60)(rng) : 0;
    o.minIsBlack = chance(r.minIsBlackShare);
    o.quarterTurns = std::uniform_int_distribution<int>(0, 3)(rng);
    o.variant = static_cast<std::uint32_t>(rng());
    const char* alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const char* digits = "0123456789";
    const bool hasFormId = content == ScannedContent::Form || content == ScannedContent::FormTopThird ||
                           content == ScannedContent::FormBoxes;
    // The texts are drawn last and nothing above depends on the content, so the same generator
    // state gives the same scan parameters for every content.
    o.formId =
        hasFormId ? pick(alnum, 2) + pick(digits, 6) + (chance(0.5) ? "01" : pick(digits, 2)) + pick(alnum, 5)
                  : std::string();
    // A letter or digit and 9 .. 13 digits, so 10 .. 14 characters. The chance is drawn for Form
    // only.
    o.caseNo = content == ScannedContent::Form && chance(0.5)
                   ? pick(alnum, 1) + pick(digits, std::uniform_int_distribution<int>(9, 13)(rng))
                   : std::string();
    return o;
}

}  // namespace qs

// One-barcode pages and the narrow Code 128 class of scanner-like forms.
#include "imaging/generator/barcode_pages.h"

#include <algorithm>
#include <cmath>

#include "imaging/generator/page_generator.h"

namespace qs {
namespace {

constexpr double kSheetWidthMm = 210.0, kSheetHeightMm = 148.0;
constexpr double kSideMarginMm = 20.0;  // quiet zone and margin on each side of the symbol

// Width of the symbol in modules (Code 39 wide elements count wideRatio).
double SymbolModules(Symbology symbology, const std::string& text, double wideRatio) {
    double total = 0;
    for (int m : EncodeModules(symbology, text))
        total += symbology == Symbology::Code39 ? (m >= 2 ? wideRatio : 1.0) : m;
    return total;
}

}  // namespace

PageImage MakeBarcodePage(const BarcodePageOptions& o) {
    const double pxPerMm = o.dpi / 25.4;
    const int module = std::max(1, static_cast<int>(std::lround(o.moduleMm * pxPerMm)));
    // The symbol's width on paper: whole pixels on a clean page.
    const double modules = SymbolModules(o.symbology, o.text, o.wideRatio);
    const double symbolMm = o.scanned ? modules * o.moduleMm : modules * module / pxPerMm;
    const double sheetMm = std::max(kSheetWidthMm, symbolMm + 2 * kSideMarginMm);
    PageGenerator g(static_cast<int>(std::lround(sheetMm * pxPerMm)),
                    static_cast<int>(std::lround(kSheetHeightMm * pxPerMm)), o.dpi, o.variant);
    const int w = g.page().width(), h = g.page().height();
    const double barHeight = o.barHeightMm * pxPerMm;
    const double left = (w - symbolMm * pxPerMm) / 2, top = (h - barHeight) / 2;

    // A title line 15 mm above the bars and a page number at the foot.
    const int letter = std::max(8, static_cast<int>(std::lround(3.0 * pxPerMm)));
    const int titleBottom = static_cast<int>(top - 15 * pxPerMm);
    g.TextBlock({g.Px(2.5), titleBottom - 2 * letter, w - g.Px(2.5), titleBottom}, letter);
    const int digit = g.Px(0.3);
    g.Fill({w / 2 - digit / 2, h - g.Px(1.5) - digit, w / 2 - digit / 2 + digit / 6, h - g.Px(1.5)});

    PageImage page = std::move(g.page());
    if (!o.scanned) {
        PageGenerator clean(1, 1, o.dpi, o.variant);
        clean.page() = std::move(page);
        clean.DrawBarcode(o.symbology, o.text, static_cast<int>(std::lround(left)),
                          static_cast<int>(std::lround(top)), module,
                          static_cast<int>(std::lround(barHeight)), 0, o.wideRatio);
        page = std::move(clean.page());
        TurnPage(page, o.quarterTurns);
        return page;
    }

    if (o.skewDegrees != 0) SkewPage(page, o.skewDegrees);
    // The barcode is in the middle, so the sheet's turn leaves its centre in place.
    DrawScannedBarcode(page, o.symbology, o.text, left + o.barcodePhase, top, o.moduleMm, o.printGainMm,
                       o.wideRatio, o.barHeightMm, o.skewDegrees);
    PageGenerator faults(1, 1, o.dpi, o.variant * 7919u + 29u);
    faults.page() = std::move(page);
    std::uniform_int_distribution<int> xs(0, w - 4), ys(0, h - 4), size(1, 3);
    for (int i = 0; i < o.dust; ++i) {
        const int x = xs(faults.rng()), y = ys(faults.rng()), n = size(faults.rng());
        faults.Fill({x, y, x + n, y + size(faults.rng())});
    }
    if (o.noise > 0) faults.Noise(o.noise);
    page = std::move(faults.page());
    TurnPage(page, o.quarterTurns);
    return page;
}

BarcodePageOptions RandomBarcodePage(std::mt19937& rng, Symbology symbology, const std::string& text, int dpi,
                                     double moduleMinMm, double moduleMaxMm) {
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    BarcodePageOptions o;
    o.symbology = symbology;
    o.text = text;
    o.dpi = dpi;
    o.scanned = true;
    o.moduleMm = uniform(moduleMinMm, moduleMaxMm);
    // Ink spread grows a little with the size of the print.
    o.printGainMm = uniform(-0.02, 0.02 + 0.04 * o.moduleMm);
    o.wideRatio = uniform(2.2, 3.0);
    o.barcodePhase = uniform(0, 1);
    o.skewDegrees = uniform(-3.0, 3.0);
    o.noise = uniform(0, 5e-4);
    o.dust = std::uniform_int_distribution<int>(0, 30)(rng);
    o.quarterTurns = std::uniform_int_distribution<int>(0, 3)(rng);
    o.variant = static_cast<std::uint32_t>(rng());
    return o;
}

ScannedPageOptions RandomNarrowCode128Page(std::mt19937& rng) {
    constexpr int kDpi = 200;
    ScannedPageRanges ranges;
    ranges.moduleMinMm = 2.0 * 25.4 / kDpi;
    ranges.moduleMaxMm = 2.2 * 25.4 / kDpi;
    ranges.gainMinMm = -0.01;
    ranges.gainMaxMm = 0.01;
    ScannedPageOptions o = RandomScannedPage(rng, ScannedContent::Form, ranges);
    o.dpi = kDpi;
    o.quarterTurns = std::uniform_int_distribution<int>(0, 1)(rng);
    return o;
}

}  // namespace qs

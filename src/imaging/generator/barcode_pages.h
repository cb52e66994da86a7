// Pages that carry one barcode in the middle, for the module-width tables of
// tests and benchmarks: a divider sheet or a label whose code is printed
// with any module from 0.17 mm to about 0.9 mm, drawn either clean (whole
// pixels, the clean generator's way) or as a scanner delivers print (the
// 1200-dpi rendering of scanned_page.h, with print gain, skew, noise and
// dust). And the narrow-module class of scanner-like forms: Code 128 with
// modules of 2.0 .. 2.2 delivered pixels.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "imaging/barcode/barcodes.h"
#include "imaging/generator/scanned_page.h"
#include "imaging/page_image.h"

namespace qs {

struct BarcodePageOptions {
    Symbology symbology = Symbology::Code128;
    std::string text = "DEMO000000000009";
    int dpi = 300;
    double moduleMm = 0.33;  // clean pages round it to whole pixels (at least 1)
    double barHeightMm = 12.0;
    double wideRatio = 3.0;  // Code 39 wide : narrow
    bool scanned = false;    // print seen by a scanner instead of whole-pixel bars
    // Scanner-like pages only:
    double printGainMm = 0.0;
    double barcodePhase = 0.0;  // 0 .. 1: where the first edge falls within a pixel
    double skewDegrees = 0.0;
    double noise = 0.0;
    int dust = 0;
    int quarterTurns = 0;  // the sheet turned clockwise at the end
    std::uint32_t variant = 1;
};

// A sheet 210 mm wide (wider when the symbol and 20 mm of quiet zone on each
// side need more) and 148 mm high: a line of text above the barcode, the
// barcode in the middle, a page number at the foot.
PageImage MakeBarcodePage(const BarcodePageOptions& options);

// A scanner-like barcode page with module, print gain, Code 39 ratio, phase,
// skew (up to 3 degrees), noise, dust and orientation drawn from `rng`.
BarcodePageOptions RandomBarcodePage(std::mt19937& rng, Symbology symbology, const std::string& text, int dpi,
                                     double moduleMinMm, double moduleMaxMm);

// A scanner-like form at 200 dpi whose Code 128 modules are 2.0 .. 2.2
// pixels, print gain -0.01 .. 0.01 mm, fed upright or turned a quarter
// clockwise (read at 0 and 270 degrees); everything else as
// RandomScannedPage draws it.
ScannedPageOptions RandomNarrowCode128Page(std::mt19937& rng);

}  // namespace qs

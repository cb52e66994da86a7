// Pages as a real scanner delivers them, for tests and benchmarks.
//
// The clean generator (page_generator.h) draws bars in whole pixels. A
// scanner sees print: bars put on paper at a module width X in millimetres
// (so a module is 2.0 .. 4.7 pixels, never a whole number), widened or
// thinned by the printer's ink spread (print gain), sampled by the sensor
// at 1200 dpi, box-filtered down to the delivered 300 or 200 dpi and then
// thresholded to one bit. The barcodes here are made that way: their bars
// are rasterised at 1200 dpi (on a finer grid along the bars, so that the
// skew turns them without aliasing), each delivered pixel takes the share
// of its 1200-dpi samples that fall on ink, and half or more makes it
// black. The rest of the page (anchors, text lines, a page number) is drawn
// at the delivered resolution, turned by the skew, and the scan's faults
// follow: salt-and-pepper noise, dust specks, a black border, the file's
// polarity (min-is-black), the orientation, and two pages side by side on
// one sheet.
//
// RandomScannedPage draws every parameter from a std::mt19937 within the
// ranges a document scanner produces, so a batch of pages is fixed by its
// start value and a fresh start value gives a fresh batch of the same kind.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "imaging/barcode/barcodes.h"
#include "imaging/page_image.h"

namespace qs {

class PageGenerator;

// What the page holds besides its faults.
enum class ScannedContent {
    Form,        // anchors, the barcodes, text lines
    TextPage,    // text lines over the whole page, no barcode
    PageNumber,  // only a page number at the foot
    ShortLine,   // one short line of text
    Blank,       // nothing (the faults only)
    // Layouts whose text lines are harder to find than a full block's:
    TwoColumnText,  // two columns of text whose lines do not line up (own pitch, own paragraph breaks)
    FormTopThird,   // a text block over the top third, the FormID beside it, the rest empty
    FormBoxes,      // a few short text lines beside entry boxes and tick boxes, the FormID at the top
};

struct ScannedPageOptions {
    ScannedContent content = ScannedContent::Form;
    int dpi = 300;  // delivered resolution
    double widthCm = 21.0, heightCm = 29.7;
    std::string formId = "AB12345601V0001";  // Code 128 at the top right (Form only); empty: none
    std::string caseNo;                      // Code 39 below it (Form only); empty: none
    double moduleMm = 0.33;                  // X, the narrow module on paper
    double printGainMm = 0.0;                // added to every bar's width (negative: thinner)
    double wideRatio = 2.5;                  // Code 39 wide : narrow
    double barHeightMm = 10.0;
    double barcodePhase = 0.0;  // 0 .. 1: where the first edge falls within a delivered pixel
    double skewDegrees = 0.0;   // clockwise turn of the sheet on the scanner glass
    double noise = 0.0;         // share of pixels flipped (salt and pepper)
    int dust = 0;               // dust specks of 1 .. 3 pixels
    int blackBorder = 0;        // depth in pixels of the uneven black border; 0: none
    bool minIsBlack = false;    // pixel value 1 is black (the palette says so)
    int quarterTurns = 0;       // the sheet fed turned clockwise by this many quarter turns
    std::uint32_t variant = 1;  // text, noise and border shapes
};

// One word-like letter of the generated text, h pixels high with its
// baseline at `base`, lw wide, strokes `stroke` thick: shape 0 a tall bar,
// 1 a box, 2 a bar and a box, 3 a cross-like mark.
void DrawLetterShape(PageGenerator& g, int shape, int x, int base, int h, int lw, int stroke);

// One delivered page.
PageImage MakeScannedPage(const ScannedPageOptions& options);

// Two pages side by side on one sheet (an opened booklet). The sheet takes
// resolution, bar print (module, gain, ratio, height), skew, noise, dust,
// border, polarity and turn from `left`.
PageImage MakeScannedTwoPageSheet(const ScannedPageOptions& left, const ScannedPageOptions& right);

// A Code 128 or Code 39 barcode drawn as a 1200-dpi scan of print would
// show it on `page` (1 bit, 1 white): its upright box has its top-left
// corner at (left, top) in delivered pixels (fractions allowed) and the
// symbol is then turned clockwise by `degrees` about the box's centre.
// Only black pixels are set. Returns the bar width in delivered pixels.
double DrawScannedBarcode(PageImage& page, Symbology symbology, const std::string& text, double left,
                          double top, double moduleMm, double printGainMm, double wideRatio,
                          double barHeightMm, double degrees);

// Parameter ranges of RandomScannedPage.
struct ScannedPageRanges {
    double moduleMinMm = 0.25, moduleMaxMm = 0.40;
    double gainMinMm = -0.02, gainMaxMm = 0.04;
    double wideMin = 2.2, wideMax = 3.0;
    double barHeightMinMm = 8.0, barHeightMaxMm = 13.0;
    double maxSkewDegrees = 4.0;
    double maxNoise = 5e-4;
    double borderShare = 0.3;      // pages with a black border of 20 .. 60 pixels
    double minIsBlackShare = 0.2;  // files stored min-is-black
};

// A page of the given content with every parameter drawn from `rng`:
// resolution 300 or 200 dpi, any orientation, a random FormID (15
// characters) on the three form layouts and, on about half the Form pages,
// a random Code 39 case number.
ScannedPageOptions RandomScannedPage(std::mt19937& rng, ScannedContent content,
                                     const ScannedPageRanges& ranges = {});

}  // namespace qs

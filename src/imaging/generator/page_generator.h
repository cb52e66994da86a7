// Generated black-and-white pages with real barcodes, for tests, benchmarks
// and the demo: Code 128 and Code 39 (encoded by libzint, drawn here at a
// chosen module width and bar height), cross-shaped anchor marks, printed
// frames, mark boxes empty or filled, blocks of word-like shapes, and the
// faults of a scan (skew, black borders, stray dots). Everything that varies is
// drawn from a std::mt19937 keyed by the `variant` number, so the same
// options give the same page bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/barcode/barcodes.h"
#include "imaging/geometry.h"
#include "imaging/page_image.h"

namespace qs {

// A white 1-bit page of width x height pixels at dpi.
PageImage WhitePage(int width, int height, int dpi);
// Run lengths in modules (bar first) of row 0 of the encoded symbol; throws
// qs::Error when the encoder refuses the text.
std::vector<int> EncodeModules(Symbology symbology, std::string_view text);

class PageGenerator {
  public:
    // A white 1-bit page ({0: black, 1: white}) of width x height pixels.
    PageGenerator(int width, int height, int dpi, std::uint32_t variant);

    PageImage& page() { return page_; }
    std::mt19937& rng() { return rng_; }
    int dpi() const { return page_.xDpi(); }
    // Centimetres to pixels at the page's resolution.
    int Px(double cm) const;

    // A barcode whose top-left corner (before turning) is at (left, top),
    // drawn upright and then turned clockwise by quarterTurns within its own
    // box, which stays at (left, top). Code 39 wide elements are wideRatio
    // modules wide. Returns the box of the bars. Throws qs::Error when the
    // encoder refuses the text.
    ImageRect DrawBarcode(Symbology symbology, std::string_view text, int left, int top, int module,
                          int barHeight, int quarterTurns = 0, double wideRatio = 3.0);
    // Code 128 from symbol values: a start value (103, 104, 105) and data
    // values; the check symbol and the stop are added. With wrongCheck the
    // check symbol is off by one.
    ImageRect DrawCode128Values(const std::vector<int>& values, int left, int top, int module, int barHeight,
                                int quarterTurns = 0, bool wrongCheck = false);

    void Fill(const ImageRect& r, bool black = true);
    // Outline of the rectangle, `thickness` pixels inward.
    void Box(const ImageRect& r, int thickness);
    // Cross-shaped anchor mark centred on (cx, cy): arms armHalf pixels long
    // from the centre, thickness pixels thick.
    void Cross(int cx, int cy, int armHalf, int thickness);
    // Mark box with a line of `thickness`; a filled one gets a dense
    // pen scribble inside.
    void MarkBox(const ImageRect& r, int thickness, bool filled);
    // Lines of word-like shapes (letters of strokes and bowls) in the area.
    void TextBlock(const ImageRect& area, int letterHeight);
    // Black border strips of uneven depth (up to maxDepth) along all edges.
    void BlackBorder(int maxDepth);
    // Flips a share of the pixels (0 .. 1) at random, black stray dots on white
    // and white holes in black.
    void Noise(double share);

  private:
    void DrawModules(const std::vector<int>& widths, int left, int top, int barHeight, int quarterTurns,
                     ImageRect& box);

    PageImage page_;
    std::mt19937 rng_;
};

// Turns and skews applied to a finished page.
// Clockwise quarter turns (exact).
void TurnPage(PageImage& page, int quarterTurns);
// Free rotation by degrees, cut back to the page size, white fill.
void SkewPage(PageImage& page, double degreesClockwise);

enum class FormAnchors { None, Anchor, Frame };

// A mark box at a site of the form's template: "x1,y1,x2,y2" in cm from the
// top-left anchor point (frame corner, or the page corner without anchors).
struct FormMark {
    std::string site;
    bool filled = false;
};

struct FormPageOptions {
    int dpi = 300;
    double widthCm = 21.0, heightCm = 29.7;
    std::string formId = "AB12345601V0001";  // Code 128 at the top right; empty: none
    std::string caseNo;                      // Code 39 below it; empty: none
    int module = 0;                          // pixels; 0: a hundredth of an inch
    double barHeightInches = 0.4;
    FormAnchors anchors = FormAnchors::Anchor;
    std::vector<bool> marks;          // mark boxes in a row, filled or empty
    std::vector<FormMark> siteMarks;  // mark boxes at template sites, drawn over a cleared margin
    bool text = true;                 // word-like blocks in the body
    int quarterTurns = 0;             // the whole page turned clockwise at the end
    double skewDegrees = 0;           // applied before the turn
    int blackBorder = 0;              // depth in pixels of uneven black edges; 0: none
    double noise = 0;                 // share of flipped pixels
    std::uint32_t variant = 1;
};

// Where things were drawn on the upright page, before skew and turn.
struct FormPageLayout {
    ImagePoint topLeft, topRight, bottomLeft;  // anchor or frame corners
    ImageRect formIdRect, caseNoRect;
    std::vector<ImageRect> markBoxes;
    std::vector<std::string> markSites;  // "x1,y1,x2,y2" in cm from topLeft
};

PageImage MakeFormPage(const FormPageOptions& options, FormPageLayout* layout = nullptr);

// Two form pages side by side on one sheet (an A3 scan of an opened
// booklet), each with its own barcodes.
PageImage MakeTwoPageSheet(const FormPageOptions& left, const FormPageOptions& right);

}  // namespace qs

// Barcode reading on black-and-white pages: Code 128 and Code 39 in any of
// the four right-angle orientations.
//
// ReadBarcodes runs two candidate searches (TBarcodesFinder), one for bars
// standing upright and one for bars lying on their side, and decodes every
// candidate region along a few scan lines. The pieces:
// - candidate search (barcodes_finder.cpp): the page is cut into bands of ten
//   rows (or columns); a column of a band is "solid" when all ten pixels are
//   black. Stretches between two wide open gaps that hold enough solid and
//   enough open columns become candidate rectangles; overlapping ones merge.
// - scan lines (scan_line.cpp): black and white runs along a line, each
//   point voted over five pixels across the line to ride over stray dots.
// - Code 128 (code128.cpp) and Code 39 (code39.cpp): decoding of the runs,
//   read as they come and then reversed (upside-down or bottom-to-top).
//   Code 128 symbols are classified by their edge-to-similar-edge distances,
//   which print gain and fractional modules leave alone, and several scan
//   lines vote (read_barcodes.cpp).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "imaging/geometry.h"
#include "imaging/page_image.h"

namespace qs {

// One barcode read on a page.
struct BarcodeEntry {
    std::string text;
    ImageRect rect;  // the candidate region in which it was found, pixels
    int angle = 0;   // 0, 90, 180, 270: clockwise turn that brings it upright
};

// The barcodes of one page, at most kCapacity; later ones are ignored.
struct BarcodeList {
    static constexpr int kCapacity = 40;
    int count = 0;
    std::array<BarcodeEntry, kCapacity> entries;

    const BarcodeEntry& operator[](int i) const { return entries[static_cast<std::size_t>(i)]; }
    void clear() { count = 0; }
};

enum class Symbology { Code39 = 1, Code128 = 2 };

// What one candidate region decoded to.
struct TBarcodeStringResult {
    std::string text;
    Symbology symbology = Symbology::Code128;
    bool reversed = false;  // read right to left (horizontal) or bottom to top (vertical)
};

// Finds and decodes the barcodes of a 1-bit page into `list` and returns
// their count. Any other pixel format gives 0 and an empty list. Throws
// qs::Error("Too many barcodes in a page !") when a search finds more than
// 1024 regions; the list then keeps what was accepted before.
int ReadBarcodes(const PageImage& image, BarcodeList& list);

// Candidate regions of a page.
class TBarcodesFinder {
  public:
    static constexpr int kMaxCandidates = 1024;

    // Minimum length of the open gap around a barcode, in inches.
    double MinGapFactor() const { return minGapFactor_; }
    void SetMinGapFactor(double inches) { minGapFactor_ = inches; }
    // Longest open gap, in inches, that can still be a space inside a
    // barcode: a gap from the minimum up to this length is not a quiet zone
    // when the runs around it are barcode elements narrow enough for it to
    // be one of their spaces. 0 (the default): every gap of the minimum
    // length is a quiet zone.
    double MaxGapFactor() const { return maxGapFactor_; }
    void SetMaxGapFactor(double inches) { maxGapFactor_ = inches; }

    // Each search empties the list first and returns whether it found at
    // least one region. Both throw qs::Error("No monochrome image !") for a
    // page that is not 1 bit, and qs::Error("Too many barcodes in a page !")
    // past kMaxCandidates regions.
    bool FindHorizontal(const PageImage& image, double minWidthInches);
    bool FindVertical(const PageImage& image, double minWidthInches);

    int Count() const { return static_cast<int>(candidates_.size()); }
    // Throws qs::Error("Index out of bounds (<index>)") outside 0 .. Count()-1.
    const ImageRect& Candidate(int index) const;

  private:
    void add(const ImageRect& rect);
    template <bool Vertical>
    bool find(const PageImage& image, double minWidthInches);

    double minGapFactor_ = 0.2;
    double maxGapFactor_ = 0.0;
    std::vector<ImageRect> candidates_;
};

enum class ScanDirection { Horizontal, Vertical };

// Decodes one candidate region along its scan lines (rows for horizontal,
// columns for vertical); false when no line decodes.
bool DecodeCandidate(const PageImage& image, const ImageRect& rect, ScanDirection direction,
                     TBarcodeStringResult& result);

// The acceptance test: a text that is empty or holds one of ? % $ / \ : * " < > |
// is rejected, and so is a text already in the list for a region whose left
// and top edges lie within round(xDpi) div 2 pixels of the new one's.
bool AcceptBarcode(const BarcodeList& list, const std::string& text, const ImageRect& rect, int xDpi);

}  // namespace qs

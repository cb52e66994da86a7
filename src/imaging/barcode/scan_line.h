// Black and white runs along one scan line of a candidate region, and the
// run walk over packed bit rows that the candidate search shares.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/barcode/barcodes.h"

namespace qs::barcode {

inline constexpr int kMaxBars = 10240;

// Bars b0 .. bn and the spaces s0 .. s(n-1) between them (n = spaces.size()).
struct LineRuns {
    std::vector<int> bars;
    std::vector<int> spaces;
    int lead = 0;  // points of the dropped white run before the first bar
    void clear() {
        bars.clear();
        spaces.clear();
        lead = 0;
    }
};

// Runs of the horizontal line `row` from column first to column last (both
// included) or of the vertical line `column` from row first to row last.
// A point of a horizontal line is white when at least 4 of the 5 pixels
// across it (the point and two on either side) are white, of a vertical
// line when at least 3 are; pixels outside the page count as white. The
// white runs before the first bar and after the last are dropped, a bar
// reaching the end of the line counts 0 wide, and at most kMaxBars bars are
// kept. A line outside the page gives no runs.
void HorizontalLineRuns(const PageImage& page, int row, int first, int last, LineRuns& runs);
void VerticalLineRuns(const PageImage& page, int column, int first, int last, LineRuns& runs);

// Bit `i` of a packed bit row (most significant bit first).
inline bool BitAt(const std::uint8_t* bits, int i) {
    return (bits[i >> 3] >> (7 - (i & 7))) & 1u;
}

// First position in from .. end-1 whose bit differs from `value`, or end.
int NextChange(const std::uint8_t* bits, int from, int end, bool value);

// Quiet zones among alternating runs. A barcode printed with a large module
// has spaces (four modules in Code 128, a wide space in Code 39) longer than
// the shortest quiet zone that must still part two barcodes printed with
// small modules. So a white run of at least `floor` points is a quiet zone
// unless it is a space of the barcode around it: shorter than `cap` and
// shorter than kBridgeFactor times the mean width of the runs next to it, on
// the side where they are narrower (at most kBridgeRuns on each side, on the
// left from `groupStart` on, on the right up to the next white run of `cap`).
// A barcode's elements average 1.3 .. 1.9 modules and its spaces reach four,
// so the factor bridges every space inside it while a quiet zone of ten
// modules stays one.
inline constexpr double kBridgeFactor = 4.0;
inline constexpr int kBridgeRuns = 6;
bool IsQuietZone(const int* runs, int count, int i, int groupStart, int floor, int cap);

}  // namespace qs::barcode

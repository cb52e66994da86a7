// Candidate search.
//
// The page is examined in bands of kBandSize rows (horizontal search) or
// columns (vertical search). Across a band a position is "solid" when all
// kBandSize pixels are black, "open" otherwise; for rows this is one OR over
// the band's packed rows (black is 0), for columns a ten-bit window per row.
// Walking the band, an open run of at least the minimum gap is a quiet zone,
// unless it is shorter than the largest gap and is bridged as a wide space
// of the barcode around it (IsQuietZone: its length against the widths of
// the runs on both sides), which keeps a barcode printed with a large module
// in one piece; the stretch between two quiet zones is a candidate when more than a
// quarter of it is solid, more than a quarter open, and it is longer than the
// minimum width. A band that found something moves on by a fortieth of an
// inch (kFoundStepInches), otherwise by a whole band, so a barcode's bands
// overlap and merge into one rectangle.
#include <algorithm>
#include <cmath>
#include <string>

#include "imaging/barcode/barcodes.h"
#include "imaging/barcode/scan_line.h"
#include "imaging/bit_count.h"
#include "support/error.h"

namespace qs {
namespace {

constexpr int kBandSize = 10;  // rows (columns) classified together
constexpr int kMergeGrow = 2;  // pixels added above and below when merging
constexpr double kFoundStepInches = 0.025;

}  // namespace

const ImageRect& TBarcodesFinder::Candidate(int index) const {
    if (index < 0 || index >= Count()) throw Error("Index out of bounds (" + std::to_string(index) + ")");
    return candidates_[static_cast<std::size_t>(index)];
}

void TBarcodesFinder::add(const ImageRect& rect) {
    const ImageRect grown{rect.left, rect.top - kMergeGrow, rect.right, rect.bottom + kMergeGrow};
    for (ImageRect& c : candidates_) {
        if (Intersects(grown, c)) {
            c = United(c, rect);
            return;
        }
    }
    if (Count() >= kMaxCandidates) throw Error("Too many barcodes in a page !");
    candidates_.push_back(rect);
}

bool TBarcodesFinder::FindHorizontal(const PageImage& image, double minWidthInches) {
    return find<false>(image, minWidthInches);
}

bool TBarcodesFinder::FindVertical(const PageImage& image, double minWidthInches) {
    return find<true>(image, minWidthInches);
}

template <bool Vertical>
bool TBarcodesFinder::find(const PageImage& image, double minWidthInches) {
    candidates_.clear();
    if (image.format() != PixelFormat::Bw1) throw Error("No monochrome image !");
    const int w = image.width(), h = image.height();
    const double xRes = image.xDpi();
    const int minGap = static_cast<int>(std::nearbyint(xRes * minGapFactor_));
    const int maxGap = static_cast<int>(std::nearbyint(xRes * maxGapFactor_));
    const int step = std::max(1, static_cast<int>(std::nearbyint(image.yDpi() * kFoundStepInches)));
    const int bandLimit = (Vertical ? w : h) - 11;  // bands start below this
    const int len = Vertical ? h : w;               // positions along a band
    std::vector<std::uint8_t> open(static_cast<std::size_t>(len + 7) / 8 + 1, 0);
    const int rowBytes = image.rowBytes();
    std::vector<int> runs, starts;

    for (int band = 0; band < bandLimit;) {
        // Classify the positions of the band: bit 1 = open.
        if constexpr (!Vertical) {
            std::fill(open.begin(), open.end(), 0);
            for (int k = 0; k < kBandSize; ++k) {
                const std::uint8_t* r = image.row(band + k);
                for (int b = 0; b < rowBytes; ++b) open[static_cast<std::size_t>(b)] |= r[b];
            }
        } else {
            std::fill(open.begin(), open.end(), 0);
            const int byteIndex = band >> 3;
            const int shift = 24 - (band & 7) - kBandSize;
            const unsigned mask = (1u << kBandSize) - 1;
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* r = image.row(y);
                unsigned window = static_cast<unsigned>(r[byteIndex]) << 16;
                if (byteIndex + 1 < rowBytes) window |= static_cast<unsigned>(r[byteIndex + 1]) << 8;
                if (byteIndex + 2 < rowBytes) window |= r[byteIndex + 2];
                if ((window >> shift) & mask)
                    open[static_cast<std::size_t>(y >> 3)] |= static_cast<std::uint8_t>(0x80u >> (y & 7));
            }
        }

        // The runs of positions 1 .. len-1, then the quiet zones among them
        // and the stretches between two of them.
        runs.clear();
        starts.clear();
        for (int pos = 1; pos < len;) {
            const int end = barcode::NextChange(open.data(), pos, len, barcode::BitAt(open.data(), pos));
            starts.push_back(pos);
            runs.push_back(end - pos);
            pos = end;
        }
        const int count = static_cast<int>(runs.size());
        bool added = false;
        bool haveGap = false;
        int g = 0;           // last position of the previous quiet zone
        int groupStart = 0;  // first run after it
        for (int i = (len > 1 && barcode::BitAt(open.data(), 1)) ? 0 : 1; i < count; i += 2) {
            if (!barcode::IsQuietZone(runs.data(), count, i, groupStart, minGap, maxGap)) continue;
            const int s = starts[static_cast<std::size_t>(i)];  // first position of this quiet zone
            if (haveGap) {
                const int d = s - g;
                const int openCount = CountRunPixels(open.data(), g + 1, d - 1);
                const int solidCount = (d - 1) - openCount;
                if (solidCount > d / 4 && openCount > d / 4 && d / xRes > minWidthInches) {
                    if constexpr (Vertical)
                        add({band, g, band + kBandSize, s});
                    else
                        add({g, band, s, band + kBandSize});
                    added = true;
                }
            }
            g = s + runs[static_cast<std::size_t>(i)] - 1;
            haveGap = true;
            groupStart = i + 1;
        }
        band += added ? step : kBandSize;
    }
    return !candidates_.empty();
}

template bool TBarcodesFinder::find<false>(const PageImage&, double);
template bool TBarcodesFinder::find<true>(const PageImage&, double);

}  // namespace qs

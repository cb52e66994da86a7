// ReadBarcodes: the horizontal search and its decoding, then the vertical
// one, each candidate read on up to kMaxScanLines lines kLineSpacing pixels
// apart until one decodes; accepted texts fill the list in that order.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "imaging/barcode/barcodes.h"
#include "imaging/barcode/code128.h"
#include "imaging/barcode/code39.h"
#include "imaging/barcode/scan_line.h"
#include "imaging/page_ops.h"

namespace qs {
namespace {

constexpr double kReadGapFactor = 0.05;   // inches of quiet zone around a barcode
constexpr double kMinBarcodeWidth = 0.3;  // inches
constexpr int kMaxScanLines = 100;        // lines k = 1 .. 99
constexpr int kLineSpacing = 5;           // pixels between scan lines
constexpr std::string_view kRejected = "?%$/\\:*\"<>|";

// Code 128 and then Code 39 (both ways of judging widths) on runs as given.
bool DecodeRuns(const barcode::LineRuns& runs, TBarcodeStringResult& result) {
    const int n = static_cast<int>(runs.spaces.size());
    if (runs.bars.empty()) return false;
    if (n % 3 == 0 && n >= 9 &&
        barcode::DecodeCode128(runs.bars.data(), runs.spaces.data(), n, result.text)) {
        result.symbology = Symbology::Code128;
        return true;
    }
    if ((n + 1) % 5 == 0) {
        for (auto widths : {barcode::Code39Widths::ByGroup, barcode::Code39Widths::ByThreshold}) {
            if (barcode::DecodeCode39(runs.bars.data(), runs.spaces.data(), n, widths, result.text)) {
                result.symbology = Symbology::Code39;
                return true;
            }
        }
    }
    return false;
}

bool DecodeLine(barcode::LineRuns& runs, TBarcodeStringResult& result) {
    result.reversed = false;
    if (DecodeRuns(runs, result)) return true;
    std::reverse(runs.bars.begin(), runs.bars.end());
    std::reverse(runs.spaces.begin(), runs.spaces.end());
    result.reversed = true;
    return DecodeRuns(runs, result);
}

}  // namespace

bool DecodeCandidate(const PageImage& image, const ImageRect& rect, ScanDirection direction,
                     TBarcodeStringResult& result) {
    barcode::LineRuns runs;
    const bool horizontal = direction == ScanDirection::Horizontal;
    const int across = horizontal ? rect.bottom - rect.top : rect.right - rect.left;
    const int lines = std::min(kMaxScanLines, (across - 6) / kLineSpacing);
    for (int k = 1; k < lines; ++k) {
        if (horizontal)
            barcode::HorizontalLineRuns(image, rect.top + kLineSpacing * k + 1, rect.left, rect.right, runs);
        else
            barcode::VerticalLineRuns(image, rect.right - kLineSpacing * k - 1, rect.top, rect.bottom, runs);
        if (DecodeLine(runs, result)) return true;
    }
    return false;
}

bool AcceptBarcode(const BarcodeList& list, const std::string& text, const ImageRect& rect, int xDpi) {
    if (text.empty() || text.find_first_of(kRejected) != std::string::npos) return false;
    const int near = xDpi / 2;
    for (int i = 0; i < list.count; ++i) {
        const BarcodeEntry& e = list[i];
        if (e.text == text && std::abs(rect.left - e.rect.left) <= near &&
            std::abs(rect.top - e.rect.top) <= near)
            return false;
    }
    return true;
}

int ReadBarcodes(const PageImage& image, BarcodeList& list) {
    list.clear();
    if (image.format() != PixelFormat::Bw1 || image.empty()) return 0;
    // The reader takes 1 as white; a page whose palette says otherwise is
    // read through a normalised copy.
    PageImage normalised;
    const PageImage* page = &image;
    if (!image.oneIsWhite()) {
        normalised = image;
        toBlackWhite(normalised);
        page = &normalised;
    }

    TBarcodesFinder finder;
    finder.SetMinGapFactor(kReadGapFactor);
    TBarcodeStringResult result;
    const ScanDirection directions[2] = {ScanDirection::Horizontal, ScanDirection::Vertical};
    for (ScanDirection direction : directions) {
        const bool horizontal = direction == ScanDirection::Horizontal;
        if (horizontal)
            finder.FindHorizontal(*page, kMinBarcodeWidth);
        else
            finder.FindVertical(*page, kMinBarcodeWidth);
        for (int i = 0; i < finder.Count() && list.count < BarcodeList::kCapacity; ++i) {
            const ImageRect& rect = finder.Candidate(i);
            if (!DecodeCandidate(*page, rect, direction, result)) continue;
            if (!AcceptBarcode(list, result.text, rect, page->xDpi())) continue;
            BarcodeEntry& e = list.entries[static_cast<std::size_t>(list.count++)];
            e.text = result.text;
            e.rect = rect;
            e.angle = horizontal ? (result.reversed ? 180 : 0) : (result.reversed ? 90 : 270);
        }
    }
    return list.count;
}

}  // namespace qs

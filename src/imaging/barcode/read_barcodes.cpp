// ReadBarcodes: the horizontal search and its decoding, then the vertical
// one, each candidate read on up to kMaxScanLines lines kLineSpacing pixels
// apart; accepted texts fill the list in that order. Code 39 ends a
// candidate at the first line that decodes. Code 128 is read by edge
// classification on a longer line (the candidate's stretch between quiet
// zones) and needs two agreeing readings, from single lines or from the
// averages of lines with equal run counts, or one clean reading when the
// lines run out.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "imaging/barcode/barcodes.h"
#include "imaging/barcode/code128.h"
#include "imaging/barcode/code39.h"
#include "imaging/barcode/scan_line.h"
#include "imaging/page_ops.h"

namespace qs {
namespace {

constexpr double kReadGapFactor = 0.05;   // inches of quiet zone around a barcode
constexpr double kBridgeGapFactor = 0.2;  // inches: longest space inside a barcode
constexpr double kMinBarcodeWidth = 0.3;  // inches
constexpr int kMaxScanLines = 100;        // lines k = 1 .. 99
constexpr int kLineSpacing = 5;           // pixels between scan lines
constexpr double kQuietZoneMm = 2.0;      // shortest space that can end a Code 128 stretch
constexpr double kStretchInches = 4.0;    // how far a Code 128 line reaches past its candidate
constexpr std::string_view kRejected = "?%$/\\:*\"<>|";

// Code 39 on runs as given, both ways of judging widths.
bool DecodeCode39Runs(const barcode::LineRuns& runs, std::string& text) {
    const int n = static_cast<int>(runs.spaces.size());
    if (runs.bars.empty() || (n + 1) % 5 != 0) return false;
    for (auto widths : {barcode::Code39Widths::ByGroup, barcode::Code39Widths::ByThreshold})
        if (barcode::DecodeCode39(runs.bars.data(), runs.spaces.data(), n, widths, text)) return true;
    return false;
}

// The element widths (bar first) of the stretch of a line that holds a
// candidate. A candidate may hold only a piece of a barcode (a search band
// crossed by dirt or a wide space taken for a quiet zone), so Code 128 is
// read on a longer line (starting at point `origin`): of the stretches
// between quiet zones (IsQuietZone: spaces of at least `quiet` points that
// are not wide spaces of the barcode around them) the one that overlaps the
// candidate's extent from .. to most.
void BarcodeStretch(const barcode::LineRuns& runs, int origin, int from, int to, int quiet, int cap,
                    std::vector<int>& interleaved, std::vector<double>& out, int& stretchFrom,
                    int& stretchTo) {
    out.clear();
    const std::size_t n = runs.spaces.size();
    if (runs.bars.empty()) return;
    interleaved.clear();
    for (std::size_t i = 0; i < n; ++i) {
        interleaved.push_back(runs.bars[i]);
        interleaved.push_back(runs.spaces[i]);
    }
    interleaved.push_back(runs.bars[n]);
    const int count = static_cast<int>(interleaved.size());
    std::size_t bestFirst = 0, bestLast = 0, first = 0;
    int bestOverlap = -1, start = origin + runs.lead, pos = start, groupStart = 0;
    stretchFrom = stretchTo = start;
    for (std::size_t i = 0; i <= n; ++i) {
        pos += runs.bars[i];
        const int space = static_cast<int>(2 * i + 1);
        if (i < n && !barcode::IsQuietZone(interleaved.data(), count, space, groupStart, quiet, cap)) {
            pos += runs.spaces[i];
            continue;
        }
        // Bars first .. i form a stretch from start to pos.
        const int overlap = std::min(pos, to + 1) - std::max(start, from);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            bestFirst = first;
            bestLast = i;
            stretchFrom = start;
            stretchTo = pos;
        }
        if (i < n) {
            pos += runs.spaces[i];
            start = pos;
            first = i + 1;
            groupStart = space + 1;
        }
    }
    for (std::size_t i = bestFirst; i < bestLast; ++i) {
        out.push_back(runs.bars[i]);
        out.push_back(runs.spaces[i]);
    }
    out.push_back(runs.bars[bestLast]);
}

// Code 128 readings of one candidate, from single lines and from averages
// of lines with the same run count. A text counts as read as soon as two
// readings agree (two lines, or a line and an average that holds it). When
// the lines run out, the only text read stands on one reading when that
// reading was clean; among several texts the one with the most readings
// wins only with at least two and a clear lead.
class Code128Votes {
  public:
    // Adds a reading of the stretch from .. to; true when its text now has two.
    bool Add(const std::string& text, bool reversed, double deviation, int from, int to) {
        for (std::size_t i = 0; i < votes_.size(); ++i) {
            Vote& v = votes_[i];
            if (v.text == text && v.reversed == reversed) {
                v.deviation = std::min(v.deviation, deviation);
                best_ = i;
                return ++v.count >= 2;
            }
        }
        votes_.push_back({text, reversed, 1, deviation, from, to});
        best_ = votes_.size() - 1;
        return false;
    }
    const std::string& Text() const { return votes_[best_].text; }
    bool Reversed() const { return votes_[best_].reversed; }
    int From() const { return votes_[best_].from; }
    int To() const { return votes_[best_].to; }

    // After the last line: whether a text stands, which Text() then gives.
    bool Decide() {
        if (votes_.empty()) return false;
        std::size_t best = 0;
        int second = 0;
        for (std::size_t i = 1; i < votes_.size(); ++i) {
            if (votes_[i].count > votes_[best].count) {
                second = votes_[best].count;
                best = i;
            } else {
                second = std::max(second, votes_[i].count);
            }
        }
        best_ = best;
        const Vote& v = votes_[best];
        if (votes_.size() == 1) return v.count >= 2 || v.deviation <= kCleanDeviation;
        return v.count >= 2 && v.count > second;
    }

  private:
    // Largest distance, in modules, of an edge sum from a whole number for
    // a single reading to stand on its own.
    static constexpr double kCleanDeviation = 0.3;
    struct Vote {
        std::string text;
        bool reversed;
        int count;
        double deviation;
        int from, to;  // where along the line the stretch lay
    };
    std::vector<Vote> votes_;
    std::size_t best_ = 0;
};

// Summed element widths of the lines with one run count.
struct LineSum {
    std::size_t elements = 0;
    int lines = 0;
    std::vector<double> sum;
};

constexpr std::size_t kMaxLineSums = 4;
// Start, check symbol, stop and the stop's final bar.
constexpr std::size_t kMinCode128Elements = 19;

// DecodeCandidate that also gives the region of the barcode: the candidate,
// widened along the lines to the Code 128 stretch that was read.
bool DecodeCandidateRegion(const PageImage& image, const ImageRect& rect, ScanDirection direction,
                           TBarcodeStringResult& result, ImageRect& region) {
    region = rect;
    barcode::LineRuns runs, longRuns;
    const bool horizontal = direction == ScanDirection::Horizontal;
    const int across = horizontal ? rect.bottom - rect.top : rect.right - rect.left;
    const int dpi = horizontal ? image.xDpi() : image.yDpi();
    const int quiet = std::max(6, static_cast<int>(std::lround(kQuietZoneMm / 25.4 * dpi)));
    const int cap = static_cast<int>(std::lround(kBridgeGapFactor * dpi));
    const int reach = static_cast<int>(std::lround(kStretchInches * dpi));
    const int from = horizontal ? rect.left : rect.top, to = horizontal ? rect.right : rect.bottom;
    const int origin = std::max(0, from - reach);
    const int lines = std::min(kMaxScanLines, (across - 6) / kLineSpacing);
    Code128Votes votes;
    std::vector<LineSum> sums;
    std::vector<double> elements, backwards, mean;
    std::vector<int> interleaved;
    barcode::Code128Reading reading;
    int stretchFrom = 0, stretchTo = 0;
    // Both ways along the line; true when a text has its second reading.
    auto tryCode128 = [&](const std::vector<double>& e) {
        if (e.size() < kMinCode128Elements) return false;
        if (barcode::DecodeCode128Elements(e.data(), static_cast<int>(e.size()), reading))
            return votes.Add(reading.text, false, reading.worstDeviation, stretchFrom, stretchTo);
        backwards.assign(e.rbegin(), e.rend());
        if (barcode::DecodeCode128Elements(backwards.data(), static_cast<int>(e.size()), reading))
            return votes.Add(reading.text, true, reading.worstDeviation, stretchFrom, stretchTo);
        return false;
    };
    auto found = [&](const std::string& text, bool reversed, Symbology symbology) {
        result.text = text;
        result.reversed = reversed;
        result.symbology = symbology;
        if (symbology == Symbology::Code128) {
            if (horizontal) {
                region.left = std::min(region.left, votes.From());
                region.right = std::max(region.right, votes.To());
            } else {
                region.top = std::min(region.top, votes.From());
                region.bottom = std::max(region.bottom, votes.To());
            }
        }
        return true;
    };
    for (int k = 1; k < lines; ++k) {
        if (horizontal) {
            const int row = rect.top + kLineSpacing * k + 1;
            barcode::HorizontalLineRuns(image, row, rect.left, rect.right, runs);
            barcode::HorizontalLineRuns(image, row, origin, to + reach, longRuns);
        } else {
            const int column = rect.right - kLineSpacing * k - 1;
            barcode::VerticalLineRuns(image, column, rect.top, rect.bottom, runs);
            barcode::VerticalLineRuns(image, column, origin, to + reach, longRuns);
        }
        if (runs.bars.empty()) continue;
        BarcodeStretch(longRuns, origin, from, to, quiet, cap, interleaved, elements, stretchFrom, stretchTo);
        if (tryCode128(elements)) return found(votes.Text(), votes.Reversed(), Symbology::Code128);
        std::string text;
        if (DecodeCode39Runs(runs, text)) return found(text, false, Symbology::Code39);
        std::reverse(runs.bars.begin(), runs.bars.end());
        std::reverse(runs.spaces.begin(), runs.spaces.end());
        if (DecodeCode39Runs(runs, text)) return found(text, true, Symbology::Code39);

        // Lines with the same run count cross the same edges; their average
        // puts each edge between pixels.
        if (elements.size() < kMinCode128Elements) continue;
        auto it = std::find_if(sums.begin(), sums.end(),
                               [&](const LineSum& s) { return s.elements == elements.size(); });
        if (it == sums.end()) {
            if (sums.size() >= kMaxLineSums) continue;
            sums.push_back({elements.size(), 0, std::vector<double>(elements.size(), 0.0)});
            it = sums.end() - 1;
        }
        for (std::size_t i = 0; i < elements.size(); ++i) it->sum[i] += elements[i];
        if (++it->lines < 2) continue;
        mean = it->sum;
        for (double& v : mean) v /= it->lines;
        if (tryCode128(mean)) return found(votes.Text(), votes.Reversed(), Symbology::Code128);
    }
    if (votes.Decide()) return found(votes.Text(), votes.Reversed(), Symbology::Code128);
    return false;
}

}  // namespace

bool DecodeCandidate(const PageImage& image, const ImageRect& rect, ScanDirection direction,
                     TBarcodeStringResult& result) {
    ImageRect region;
    return DecodeCandidateRegion(image, rect, direction, result, region);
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
    finder.SetMaxGapFactor(kBridgeGapFactor);
    TBarcodeStringResult result;
    const ScanDirection directions[2] = {ScanDirection::Horizontal, ScanDirection::Vertical};
    for (ScanDirection direction : directions) {
        const bool horizontal = direction == ScanDirection::Horizontal;
        if (horizontal)
            finder.FindHorizontal(*page, kMinBarcodeWidth);
        else
            finder.FindVertical(*page, kMinBarcodeWidth);
        for (int i = 0; i < finder.Count() && list.count < BarcodeList::kCapacity; ++i) {
            // A barcode cut apart by the search is read whole from each of
            // its pieces; its region reaches over the whole barcode, so the
            // pieces' readings fall on one place and count once.
            ImageRect rect;
            if (!DecodeCandidateRegion(*page, finder.Candidate(i), direction, result, rect)) continue;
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

// Scan lines: five pixels across the line vote on every point, so that a
// stray dot or a one-pixel hole in a bar does not split a run. The votes are
// taken on packed bytes (eight points at a time) for horizontal lines and
// from a three-byte window for vertical ones; the runs are then found by
// skipping whole bytes of one colour.
#include "imaging/barcode/scan_line.h"

#include <algorithm>
#include <bit>

namespace qs::barcode {
namespace {

// Runs of a packed line of `len` points (bit 1 = white).
void RunsOf(const std::uint8_t* white, int len, LineRuns& runs) {
    runs.clear();
    int pos = NextChange(white, 0, len, true);  // the white lead-in is dropped
    runs.lead = pos;
    while (pos < len) {
        const int barEnd = NextChange(white, pos, len, false);
        if (barEnd == len) {  // a bar reaching the end of the line
            runs.bars.push_back(0);
            break;
        }
        runs.bars.push_back(barEnd - pos);
        if (static_cast<int>(runs.bars.size()) >= kMaxBars) break;
        const int spaceEnd = NextChange(white, barEnd, len, true);
        if (spaceEnd == len) break;  // the white run after the last bar is dropped
        runs.spaces.push_back(spaceEnd - barEnd);
        pos = spaceEnd;
    }
}

void SetBit(std::vector<std::uint8_t>& bits, int i) {
    bits[static_cast<std::size_t>(i >> 3)] |= static_cast<std::uint8_t>(0x80u >> (i & 7));
}

}  // namespace

int NextChange(const std::uint8_t* bits, int from, int end, bool value) {
    if (from >= end) return end;
    const std::uint8_t same = value ? 0xFF : 0x00;
    int i = from;
    // Partial first byte.
    while ((i & 7) != 0 && i < end) {
        if (BitAt(bits, i) != value) return i;
        ++i;
    }
    // Whole bytes of the same colour.
    while (i + 8 <= end && bits[i >> 3] == same) i += 8;
    if (i >= end) return end;
    const unsigned differ = static_cast<std::uint8_t>(bits[i >> 3] ^ same);
    if (differ != 0) {
        const int at = i + std::countl_zero(static_cast<std::uint8_t>(differ));
        return at < end ? at : end;
    }
    return end;  // only possible when the remaining bits are fewer than 8 and all equal
}

bool IsQuietZone(const int* runs, int count, int i, int groupStart, int floor, int cap) {
    const int width = runs[i];
    if (width < floor) return false;
    if (width >= cap) return true;
    long left = 0, right = 0;
    int nLeft = 0, nRight = 0;
    for (int j = i - 1; j >= std::max(groupStart, i - kBridgeRuns); --j, ++nLeft) left += runs[j];
    for (int j = i + 1; j < count && j <= i + kBridgeRuns; ++j, ++nRight) {
        if ((j - i) % 2 == 0 && runs[j] >= cap) break;  // a white run that parts for certain
        right += runs[j];
    }
    if (nLeft == 0 || nRight == 0) return true;
    const double narrower = std::min(static_cast<double>(left) / nLeft, static_cast<double>(right) / nRight);
    return width >= kBridgeFactor * narrower;
}

void HorizontalLineRuns(const PageImage& page, int row, int first, int last, LineRuns& runs) {
    runs.clear();
    const int w = page.width(), h = page.height();
    if (row < 0 || row >= h) return;
    first = std::max(first, 0);
    last = std::min(last, w - 1);
    if (first > last) return;
    const int len = last - first + 1;
    const int firstByte = first >> 3, lastByte = last >> 3;
    // Votes for the bytes firstByte .. lastByte, then shifted to start at `first`.
    std::vector<std::uint8_t> votes(static_cast<std::size_t>(lastByte - firstByte + 2), 0xFF);
    const std::uint8_t* rows[5];
    for (int k = 0; k < 5; ++k) {
        const int y = row - 2 + k;
        rows[k] = (y >= 0 && y < h) ? page.row(y) : nullptr;
    }
    for (int b = firstByte; b <= lastByte; ++b) {
        unsigned one = 0, two = 0;  // points with at least one / two black pixels
        for (const std::uint8_t* r : rows) {
            if (!r) continue;
            const unsigned black = static_cast<std::uint8_t>(~r[b]);
            two |= one & black;
            one |= black;
        }
        votes[static_cast<std::size_t>(b - firstByte)] = static_cast<std::uint8_t>(~two);
    }
    std::vector<std::uint8_t> line(static_cast<std::size_t>((len + 7) / 8) + 1, 0);
    const int shift = first & 7;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const unsigned hi = votes[i], lo = i + 1 < votes.size() ? votes[i + 1] : 0xFFu;
        line[i] = static_cast<std::uint8_t>(((hi << 8 | lo) << shift) >> 8);
    }
    RunsOf(line.data(), len, runs);
}

void VerticalLineRuns(const PageImage& page, int column, int first, int last, LineRuns& runs) {
    runs.clear();
    const int w = page.width(), h = page.height();
    if (column < 0 || column >= w) return;
    first = std::max(first, 0);
    last = std::min(last, h - 1);
    if (first > last) return;
    const int len = last - first + 1;
    std::vector<std::uint8_t> line(static_cast<std::size_t>((len + 7) / 8) + 1, 0);
    const int left = column - 2;
    const bool inside = left >= 0 && column + 2 < w;
    const int byteIndex = inside ? left >> 3 : 0;
    const int shift = inside ? 24 - (left & 7) - 5 : 0;
    const int rowBytes = page.rowBytes();
    for (int y = first; y <= last; ++y) {
        const std::uint8_t* r = page.row(y);
        int whites;
        if (inside) {
            unsigned window = static_cast<unsigned>(r[byteIndex]) << 16;
            window |= (byteIndex + 1 < rowBytes ? r[byteIndex + 1] : 0xFFu) << 8;
            window |= byteIndex + 2 < rowBytes ? r[byteIndex + 2] : 0xFFu;
            whites = std::popcount((window >> shift) & 0x1Fu);
        } else {
            whites = 0;
            for (int x = left; x <= column + 2; ++x) whites += (x < 0 || x >= w) ? 1 : BitAt(r, x);
        }
        if (whites >= 3) SetBit(line, y - first);
    }
    RunsOf(line.data(), len, runs);
}

}  // namespace qs::barcode

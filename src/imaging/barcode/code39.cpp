// Code 39 from run widths.
//
// A character is five bars and four spaces, three of the nine wide, then a
// narrow gap. Which elements are wide is judged in one of two ways:
// - by group: within each character the widest and second-widest bars and
//   the widest space (fits the 40 characters with two wide bars and one
//   wide space, whatever the print gain);
// - by threshold: one limit for all bars and one for all spaces of the line,
//   halfway between the narrowest and the widest (fits every character, as
//   long as the widths are even along the line).
// The characters read must be framed by the start/stop character "*".
#include "imaging/barcode/code39.h"

#include <array>
#include <cmath>

namespace qs::barcode {
namespace {

constexpr const char* kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";

// The published table in element order (bar, space, bar, ... , bar), first
// element in bit 8, 1 for wide.
constexpr std::array<int, 44> kElementOrder = {
    0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124, 0x064,  // 0-9
    0x109, 0x049, 0x148, 0x019, 0x118, 0x058, 0x00D, 0x10C, 0x04C, 0x01C,  // A-J
    0x103, 0x043, 0x142, 0x013, 0x112, 0x052, 0x007, 0x106, 0x046, 0x016,  // K-T
    0x181, 0x0C1, 0x1C0, 0x091, 0x190, 0x0D0, 0x085, 0x184, 0x0C4, 0x0A8,  // U-Z - . space $
    0x0A2, 0x08A, 0x02A, 0x094};                                           // / + % *

// Element order to the reader's key: bars in bits 8..4, spaces in 3..0.
constexpr int ToKey(int elements) {
    int key = 0;
    for (int j = 0; j < 5; ++j)
        if (elements & (1 << (8 - 2 * j))) key |= 1 << (8 - j);
    for (int j = 0; j < 4; ++j)
        if (elements & (1 << (7 - 2 * j))) key |= 1 << (3 - j);
    return key;
}

struct KeyTable {
    std::array<char, 512> character{};  // 0: not a character
    KeyTable() {
        for (std::size_t i = 0; i < kElementOrder.size(); ++i)
            character[static_cast<std::size_t>(ToKey(kElementOrder[i]))] = kAlphabet[i];
    }
};

const KeyTable& Keys() {
    static const KeyTable table;
    return table;
}

// Wide flags by group: bar j of a character is wide when it is as wide as
// the largest or the second-largest non-zero bar of the character; space j
// when it is as wide as the largest non-zero of the four spaces.
int GroupKey(const int* b, const int* s) {
    int largest = 0, second = 0;
    for (int j = 0; j < 5; ++j) {
        const int w = b[j];
        if (w == 0) continue;
        if (w > largest) {
            second = largest;
            largest = w;
        } else if (w > second) {
            second = w;
        }
    }
    if (second == 0) second = largest;
    int widestSpace = 0;
    for (int j = 0; j < 4; ++j) widestSpace = s[j] > widestSpace ? s[j] : widestSpace;
    int key = 0;
    for (int j = 0; j < 5; ++j)
        if (b[j] > 0 && (b[j] == largest || b[j] == second)) key |= 1 << (8 - j);
    for (int j = 0; j < 4; ++j)
        if (s[j] > 0 && s[j] == widestSpace) key |= 1 << (3 - j);
    return key;
}

// Halfway limit between the narrowest and widest non-zero width.
int WideLimit(const int* w, int count) {
    int lo = 0, hi = 0;
    for (int i = 0; i < count; ++i) {
        if (w[i] == 0) continue;
        if (lo == 0 || w[i] < lo) lo = w[i];
        if (w[i] > hi) hi = w[i];
    }
    return static_cast<int>(std::nearbyint((lo + hi) / 2.0));
}

}  // namespace

int Code39Key(char c) {
    for (std::size_t i = 0; i < kElementOrder.size(); ++i)
        if (kAlphabet[i] == c) return ToKey(kElementOrder[i]);
    return -1;
}

bool DecodeCode39(const int* bars, const int* spaces, int n, Code39Widths widths, std::string& text) {
    if (n < 4 || (n + 1) % 5 != 0) return false;
    int barLimit = 0, spaceLimit = 0;
    if (widths == Code39Widths::ByThreshold) {
        barLimit = WideLimit(bars, n + 1);
        spaceLimit = WideLimit(spaces, n);
    }
    const KeyTable& keys = Keys();
    std::string read;
    for (int i = 0; i < n; i += 5) {
        int key = 0;
        if (widths == Code39Widths::ByGroup) {
            key = GroupKey(bars + i, spaces + i);
        } else {
            for (int j = 0; j < 5; ++j)
                if (bars[i + j] > barLimit) key |= 1 << (8 - j);
            for (int j = 0; j < 4; ++j)
                if (spaces[i + j] > spaceLimit) key |= 1 << (3 - j);
        }
        if (key == 0) break;
        const char c = keys.character[static_cast<std::size_t>(key)];
        if (c == 0) return false;  // the character is unknown: the line fails
        read += c;
    }
    const auto first = read.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    const auto last = read.find_last_not_of(' ');
    read = read.substr(first, last - first + 1);
    if (read.size() < 2 || read.front() != '*' || read.back() != '*') return false;
    text = read.substr(1, read.size() - 2);
    return true;
}

}  // namespace qs::barcode

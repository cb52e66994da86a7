// Code 39 decoding from the bar and space widths of one scan line.
#pragma once

#include <string>

namespace qs::barcode {

// How wide elements are told from narrow ones.
enum class Code39Widths {
    ByGroup,      // per character: the two widest bars and the widest space
    ByThreshold,  // per line: above the middle of the narrowest and widest
};

// The nine-bit key of a character: bars in bits 8..4 (first bar in bit 8),
// spaces in bits 3..0 (first space in bit 3), 1 for a wide element; -1 for
// a character outside the table.
int Code39Key(char c);

// Decodes bars[0..n] and spaces[0..n-1] as characters of five bars and four
// spaces, each followed by a narrow gap; true with the text between the
// start and stop asterisks.
bool DecodeCode39(const int* bars, const int* spaces, int n, Code39Widths widths, std::string& text);

}  // namespace qs::barcode

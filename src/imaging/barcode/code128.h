// Code 128 decoding from the bar and space widths of one scan line.
#pragma once

#include <string>

namespace qs::barcode {

inline constexpr int kCode128StartA = 103;
inline constexpr int kCode128StartB = 104;
inline constexpr int kCode128StartC = 105;

// The six module widths (bar, space, bar, space, bar, space) of symbol
// value 0 .. 105 as digits, e.g. "212222" for 0 and "211214" for start B;
// nullptr outside that range. The stop is "2331112" (kCode128Stop).
const char* Code128Pattern(int value);
inline constexpr const char* kCode128Stop = "2331112";

// Decodes bars[0..n] and spaces[0..n-1] (n spaces between n + 1 bars) that
// start with a start symbol; true with the text of the data symbols when
// the stop is reached and the check symbol matches.
bool DecodeCode128(const int* bars, const int* spaces, int n, std::string& text);

// What DecodeCode128Elements read: the text, and how far the worst of the
// symbols' edge distances lay from a whole number of modules (0 .. 0.5; a
// clean print reads near 0).
struct Code128Reading {
    std::string text;
    double worstDeviation = 0;
};

// Decodes a line given as element widths in pixels, bar first (bar, space,
// bar, ...), which may be fractional (averages over several scan lines).
// Each symbol is classified by its four edge-to-similar-edge distances
// (bar plus following space, space plus following bar) measured against
// the symbol's own width of 11 modules, so that print gain, which moves
// both edges of a bar the same way, and modules that are not whole pixels
// do not change the result. The start symbol may follow stray runs (dust
// in the quiet zone); the line decodes when a stop with its final bar is
// reached and the check symbol matches.
bool DecodeCode128Elements(const double* widths, int count, Code128Reading& reading);

}  // namespace qs::barcode

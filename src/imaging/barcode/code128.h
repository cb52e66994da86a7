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

}  // namespace qs::barcode

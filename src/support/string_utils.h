// Text helpers shared by the control. Texts are UTF-8; positions are 1-based
// byte positions (0 means "not found"), so a position found by one function
// can be handed to another or to std::string::substr(pos - 1).
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// The pieces of `text` between occurrences of `separator`, the remainder
// last (also when it is empty: "a,b," gives "a", "b", ""). An empty text
// gives an empty list; an empty separator gives the whole text.
std::vector<std::string> SplitText(std::string_view separator, std::string_view text);

// Position of the first occurrence of `sub` at or after `start` (1-based;
// a start below 1 counts as 1); 0 when none or when `sub` is empty.
size_t PosFrom(std::string_view sub, std::string_view text, size_t start);

// Position of the last occurrence of `sub`; 0 when none.
size_t LastPos(std::string_view sub, std::string_view text);

// Position of the n-th occurrence of `sub` (each search starting one
// character after the previous hit); 0 when there are fewer or n < 1.
size_t NthPos(std::string_view sub, std::string_view text, int n);

// Number of occurrences, overlapping ones included ("aa" occurs twice in "aaa").
size_t CountOf(std::string_view sub, std::string_view text);

// True when `part` occurs in `text`; an empty part occurs nowhere.
bool Contains(std::string_view text, std::string_view part);

// True when `item` equals one of the list's items.
bool Contains(const std::vector<std::string>& list, std::string_view item);

// The items with `separator` between each two ("a", "b" → "a,b").
std::string Join(const std::vector<std::string>& items, std::string_view separator);

// The lines each followed by `lineEnd`, the last one included.
std::string JoinLines(const std::vector<std::string>& lines, std::string_view lineEnd);

// The decimal number left-padded with "0" to at least `width` characters; a
// longer or negative number is left as it is.
std::string ZeroPad(long long number, int width);

// The local date as "yyyymmdd".
std::string DateText();
std::string DateText(std::chrono::system_clock::time_point when);

// The local time as "hh:mm:ss:zzz" (milliseconds of three digits).
std::string TimeText();
std::string TimeText(std::chrono::system_clock::time_point when);

// TimeText() + " " + text.
std::string TimedLine(std::string_view text);
std::string TimedLine(std::string_view text, std::chrono::system_clock::time_point when);

struct PixelRect {
    long left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PixelRect&) const = default;
};

// "left,top,right,bottom" in centimetres → pixels at `dpi`: each value
// × dpi / 2.54 rounded to the nearest whole number (halves to the even
// neighbour), plus originX for left and right and originY for top and bottom.
// Throws qs::Error when the text is not four numbers.
PixelRect CmRectToPixels(std::string_view cmRect, double dpi, long originX = 0, long originY = 0);

// "name=value&name=value" → name → value; each piece is split at its first
// "=" (a piece without one is a name with an empty value). A repeated name
// throws qs::Error("Duplicates not allowed").
std::map<std::string, std::string> ParseFields(std::string_view text);

}  // namespace qs

/*
 * Splits, searches, joins and formats byte strings, stamps local times, and parses centimetre
 * rectangles and field lists. Searching rests on PosFrom, which turns a 1-based start into a
 * zero-based find and back; NthPos and CountOf walk a text by passing it the last hit plus one.
 * CmRectToPixels and ParseFields cut their input with SplitText and throw Error for pieces they
 * cannot accept. The date and time texts all take their parts from localParts, and nothing is kept
 * between calls.
 */
#include "support/string_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "support/error.h"
#include "support/text.h"

namespace qs {
namespace {

// Breaks a time point into local calendar fields, and sets `millis` to the 0..999 part that
// std::tm cannot hold.
std::tm localParts(std::chrono::system_clock::time_point when, int& millis) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    long long secs = ms / 1000;
    millis = static_cast<int>(ms % 1000);
    // Integer division truncates towards zero, so a time before the epoch leaves a negative
    // remainder: -1 ms gives second 0 and -1, corrected here to second -1 and 999.
    if (millis < 0) {
        millis += 1000;
        --secs;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

std::vector<std::string> SplitText(std::string_view separator, std::string_view text) {
    std::vector<std::string> pieces;
    // Without this exit the final emplace_back would return one empty piece, and ParseFields would
    // record an empty name for an empty text.
    if (text.empty()) return pieces;
    // An empty separator is found at `start` itself and would never move it forward, so the loop
    // below would not end.
    if (separator.empty()) return {std::string(text)};
    size_t start = 0;
    for (size_t hit; (hit = text.find(separator, start)) != std::string_view::npos;) {
        pieces.emplace_back(text.substr(start, hit - start));
        start = hit + separator.size();
    }
    // After a trailing separator `start` equals text.size(), which substr accepts and answers with
    // the empty last piece.
    pieces.emplace_back(text.substr(start));
    return pieces;
}

size_t PosFrom(std::string_view sub, std::string_view text, size_t start) {
    if (sub.empty()) return 0;
    if (start < 1) start = 1;
    // NthPos and CountOf arrive here with size + 1 after a hit on the last byte; that ends their
    // walk.
    if (start > text.size()) return 0;
    size_t hit = text.find(sub, start - 1);
    return hit == std::string_view::npos ? 0 : hit + 1;
}

size_t LastPos(std::string_view sub, std::string_view text) {
    if (sub.empty()) return 0;
    size_t hit = text.rfind(sub);
    return hit == std::string_view::npos ? 0 : hit + 1;
}

size_t NthPos(std::string_view sub, std::string_view text, int n) {
    size_t pos = 0;
    // Starting from pos 0 makes the first search begin at 1. For "aa" in "aaa" with n = 2 the hits
    // are 1 and then 2; with n = 3 the search from 3 fails and gives 0.
    for (int i = 0; i < n; ++i) {
        pos = PosFrom(sub, text, pos + 1);
        if (pos == 0) return 0;
    }
    return pos;
}

size_t CountOf(std::string_view sub, std::string_view text) {
    size_t count = 0;
    for (size_t pos = PosFrom(sub, text, 1); pos != 0; pos = PosFrom(sub, text, pos + 1)) ++count;
    return count;
}

bool Contains(std::string_view text, std::string_view part) {
    // find reports an empty part at offset 0, so emptiness has to be tested separately.
    return !part.empty() && text.find(part) != std::string_view::npos;
}

bool Contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

std::string JoinLines(const std::vector<std::string>& lines, std::string_view lineEnd) {
    // Adding up the sizes first lets the result be built in a single allocation.
    size_t size = 0;
    for (const std::string& line : lines) size += line.size() + lineEnd.size();
    std::string out;
    out.reserve(size);
    for (const std::string& line : lines) {
        out += line;
        out += lineEnd;
    }
    return out;
}

std::string ZeroPad(long long number, int width) {
    std::string digits = std::to_string(number);
    // Zeros in front of a minus sign would give "0-5", so negatives leave here. The size test also
    // keeps the subtraction below from wrapping: 7 at width 3 gets two zeros, 1234 at width 3
    // none.
    if (number < 0 || static_cast<int>(digits.size()) >= width) return digits;
    return std::string(static_cast<size_t>(width) - digits.size(), '0') + digits;
}

std::string DateText(std::chrono::system_clock::time_point when) {
    int millis;
    std::tm tm = localParts(when, millis);
    char buf[48];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string TimeText(std::chrono::system_clock::time_point when) {
    int millis;
    std::tm tm = localParts(when, millis);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

std::string DateText() {
    return DateText(std::chrono::system_clock::now());
}
std::string TimeText() {
    return TimeText(std::chrono::system_clock::now());
}

std::string TimedLine(std::string_view text, std::chrono::system_clock::time_point when) {
    return TimeText(when) + " " + std::string(text);
}

std::string TimedLine(std::string_view text) {
    return TimedLine(text, std::chrono::system_clock::now());
}

PixelRect CmRectToPixels(std::string_view cmRect, double dpi, long originX, long originY) {
    std::vector<std::string> parts = SplitText(",", cmRect);
    double cm[4];
    bool ok = parts.size() == 4;
    // The loop stops at the first bad part, leaving later elements of `cm` unset; they are read
    // only once `ok` has survived all four.
    for (size_t i = 0; ok && i < 4; ++i) {
        std::string_view p = Trim(parts[i]);
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), cm[i]);
        // The number must fill the whole trimmed part, so "1.5x" is refused. from_chars also reads
        // "inf" and "nan", which isfinite turns away.
        ok = !p.empty() && ec == std::errc() && end == p.data() + p.size() && std::isfinite(cm[i]);
    }
    if (!ok) {
        throw Error("\"" + std::string(cmRect) +
                    "\" is not a rectangle of four numbers in centimetres (left,top,right,bottom)");
    }
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    auto px = [&](double v) {
        // At 300 dpi, 2.54 cm gives 300 pixels and 1 cm gives 118.11, rounded to 118.
        double r = std::nearbyint(v * dpi / 2.54);
        // Tested before the cast, because converting a NaN or infinite double to long is
        // undefined; an extreme `dpi` can produce one even from finite centimetres.
        if (!std::isfinite(r) || std::fabs(r) > 1e15) {
            throw Error("\"" + std::string(cmRect) + "\" at " + std::to_string(dpi) + " dpi is out of range");
        }
        return static_cast<long>(r);
    };
    // The origin is added after rounding, so it shifts the rectangle without changing its width or
    // height.
    return {px(cm[0]) + originX, px(cm[1]) + originY, px(cm[2]) + originX, px(cm[3]) + originY};
}

std::map<std::string, std::string> ParseFields(std::string_view text) {
    std::map<std::string, std::string> fields;
    for (const std::string& piece : SplitText("&", text)) {
        size_t eq = piece.find('=');
        // With no "=", `eq` is npos and substr takes the whole piece as the name. A trailing "&"
        // yields an empty piece and so an entry with an empty name.
        std::string name = piece.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
        // emplace leaves an existing entry alone and reports false, which is how a repeated name
        // is noticed.
        if (!fields.emplace(std::move(name), std::move(value)).second) throw Error("Duplicates not allowed");
    }
    return fields;
}

}  // namespace qs

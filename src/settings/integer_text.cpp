/*
 * Converts text to an int in one pass from left to right: spaces, sign, base prefix, then digits
 * up to the end of the text. Text that breaks this order or leaves the int range gives nullopt,
 * and NotAnIntegerMessage words that failure.
 */
#include "settings/integer_text.h"

#include <cstdint>
#include <limits>

namespace qs {

namespace {

// The 99 lies above both bases, so the caller's single d >= base test rejects foreign characters
// and, in decimal, the letters a to f as well.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

}  // namespace

std::optional<int> ParseIntegerText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    // The sign is already consumed here, so "-$10" gives -16, while "$-10" fails at the "-".
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    }
    if (i == text.size()) return std::nullopt;  // no digits at all

    // Accumulate the magnitude; the limit allows the one extra unit of INT_MIN.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<int>::min())
                                        : std::numeric_limits<int>::max();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        int d = digitValue(text[i]);
        if (d >= base) return std::nullopt;
        value = value * base + d;
        // Testing after every digit keeps value small enough that the 64-bit product cannot
        // overflow, however long the text is. "2147483648" is refused, but "-2147483648" just
        // meets its limit.
        if (value > limit) return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

std::string NotAnIntegerMessage(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid integer value";
}

}  // namespace qs

// Whole numbers passed as text (page properties, copies counts), read the way
// the host platform's string-to-integer conversion reads them: leading spaces
// skipped, an optional sign, then decimal digits or hexadecimal digits after
// "$", "0x" or "x"; nothing may follow the digits; the value must fit in a
// 32-bit signed integer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs {

std::optional<int> ParseIntegerText(std::string_view text);

// The conversion failure as the platform words it: "'abc' is not a valid integer value".
std::string NotAnIntegerMessage(std::string_view text);

}  // namespace qs

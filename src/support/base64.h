// Base64 in the MIME form (RFC 2045): standard alphabet, "=" padding, a CR LF
// after every 76 output characters.
#pragma once

#include <string>
#include <string_view>

namespace qs {

// Encodes `bytes`. A CR LF follows every full line of 76 characters, the last
// one included when it is exactly 76 characters long; a shorter last line
// has none. Empty input gives an empty text.
std::string base64Encode(std::string_view bytes);

// Decodes a Base64 text. Characters outside the alphabet (line breaks,
// spaces, anything else) are skipped; the first "=" ends the data. A final
// group of a single character carries no whole byte and is dropped.
std::string base64Decode(std::string_view text);

}  // namespace qs

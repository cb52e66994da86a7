// Request parameters that must survive the trip to the case service intact
// and unread: the text as UTF-8, then Base64 (so the cipher sees only
// ASCII), then the hexadecimal text cipher with the parameter key. The
// reference case service uses the same two functions.
#pragma once

#include <string>
#include <string_view>

#include "support/text.h"
#include "support/vek_encryption.h"

namespace qs {

// Default value of the ParamKey setting; the case service must use the same.
inline constexpr const char* kDefaultParamKey = "kowd";

// UTF-8 text → hexadecimal cipher text (different at every call). Empty text
// gives an empty result; text that is not valid UTF-8 throws qs::EncodingError.
// `random` as in vekEncipher (tests fix it).
std::string EncodeParam(std::string_view text, std::string_view key = kDefaultParamKey,
                        const RandomByteSource& random = {});

// Hexadecimal cipher text → UTF-8 text; empty gives empty. Throws qs::Error
// when `hex` is not a cipher text (see vekDecipher) and qs::EncodingError
// when the decoded bytes are not valid UTF-8, which is also what a wrong key
// usually gives: a garbled parameter is reported, never passed on.
std::string DecodeParam(std::string_view hex, std::string_view key = kDefaultParamKey);

}  // namespace qs

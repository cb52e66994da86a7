#include "support/param_cipher.h"

#include "support/base64.h"
#include "support/error.h"

namespace qs {

std::string EncodeParam(std::string_view text, std::string_view key, const RandomByteSource& random) {
    if (!isValidUtf8(text)) throw EncodingError("a parameter to encipher must be UTF-8 text");
    // Base64 output is ASCII, so the code page of the cipher core never
    // matters here and the bytes go to the core directly.
    return vekEncipher(base64Encode(text), key, random);
}

std::string DecodeParam(std::string_view hex, std::string_view key) {
    if (hex.empty()) return {};
    std::string bytes = base64Decode(vekDecipher(hex, key));
    if (!isValidUtf8(bytes)) {
        throw EncodingError("the deciphered parameter is not valid UTF-8 text (wrong key or damaged text)");
    }
    return bytes;
}

}  // namespace qs

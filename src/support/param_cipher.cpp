#include "support/param_cipher.h"

#include "support/base64.h"
#include "support/error.h"

namespace qs {

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;  // overlong
            if (b0 == 0xED) hi = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;  // overlong
            if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (n - i < len) return false;
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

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

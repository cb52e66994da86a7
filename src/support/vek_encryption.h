// The text cipher that protects some request parameters in transit (the
// check time and column list of reference-data requests, the FTPS connection
// line of the transfer information). The case service deciphers with the
// same key, so the format below must not change:
//
//   output = two hexadecimal digits of a random offset 0..255, then two
//            digits per input byte: v = ((offset + byte) mod 255) xor key
//            byte (the key repeats), and v becomes the next offset.
//
// Hexadecimal digits are written in upper case. Because of the "mod 255",
// a byte 0 and a byte 255 encipher alike and come back as 255 (or as 0 when
// the preceding offset is 255); texts made of Base64 or other printable
// characters never hold either byte.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/codepage.h"

namespace qs {

enum class TActionType { atEncryption = 0, atDecryption = 1 };

// The key used when `TVekEncryption::Key` is empty (a setting; this is its
// default value).
inline constexpr const char* kDefaultVekKey = "Rax Tuv";

// Source of the random offset: each call returns a whole number 0..255.
using RandomByteSource = std::function<int()>;

// A uniformly distributed source seeded from the system's entropy.
RandomByteSource defaultRandomByteSource();

// The byte-level core. `key` must not be empty. `random` is called once, and
// only when `bytes` is not empty (empty input gives empty output); an empty
// function means defaultRandomByteSource(). Throws qs::Error when the
// source returns a value outside 0..255.
std::string vekEncipher(std::string_view bytes, std::string_view key, const RandomByteSource& random = {});

// Inverse of vekEncipher. Accepts upper- and lower-case digits. Throws
// qs::Error (a conversion error) when `hex` is shorter than four
// characters, has an odd length (a truncated text) or holds a character that
// is not a hexadecimal digit. `key` must not be empty.
std::string vekDecipher(std::string_view hex, std::string_view key);

// The cipher as a component: set Input, Key and Action, call Execute, read
// Output. Input and Output are UTF-8 texts; the core sees their bytes in the
// ANSI code page (`codePage`), as the service does.
class TVekEncryption {
  public:
    TVekEncryption() = default;
    // `defaultKey` must not be empty (qs::Error otherwise).
    explicit TVekEncryption(std::string defaultKey, RandomByteSource random = {},
                            std::string codePage = kDefaultCodePage);

    std::string Input;   // text to encipher, or hexadecimal text to decipher
    std::string Output;  // result of the last Execute
    std::string Key;     // empty: the default key
    TActionType Action = TActionType::atEncryption;

    // Computes Output from Input, Key and Action. Empty Input gives empty
    // Output. Throws qs::Error for a text that cannot be deciphered and
    // qs::EncodingError when a text does not fit the code page. Output is
    // emptied before any work, so a failure never leaves an old result.
    void Execute();

    const std::string& defaultKey() const { return defaultKey_; }
    void setDefaultKey(std::string key);
    void setRandomSource(RandomByteSource random) { random_ = std::move(random); }
    const std::string& codePage() const { return codePage_; }
    void setCodePage(std::string codePage) { codePage_ = std::move(codePage); }

  private:
    std::string defaultKey_ = kDefaultVekKey;
    RandomByteSource random_;
    std::string codePage_ = kDefaultCodePage;
};

}  // namespace qs

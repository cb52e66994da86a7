// Small text helpers used throughout: ASCII letter case, trimming and
// UTF-8 sequences. Texts are UTF-8 (or bytes); only the ASCII letters A-Z
// and a-z change case, every other byte passes through untouched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qs {

inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with its ASCII letters in lower (upper) case.
std::string AsciiLowered(std::string_view text);
std::string AsciiUppered(std::string_view text);

// True when the texts differ at most in the case of ASCII letters.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Blanks (space and tab) and white space (also CR and LF), for Trim.
inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kWhiteSpace = " \t\r\n";

// The text without the characters of `chars` at both ends.
std::string_view Trim(std::string_view text, std::string_view chars = kBlanks);

// The length of the well-formed UTF-8 sequence at text[at] (1 to 4), or 0
// when the bytes there are not one (a stray continuation byte, an overlong
// form, a surrogate, a code point above U+10FFFF, a cut-off sequence).
// `codePoint`, when given, receives the code point of a well-formed one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at, char32_t* codePoint = nullptr);

// True when `bytes` is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view bytes);

}  // namespace qs

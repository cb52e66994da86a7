// The code page layer: every text is UTF-8 in memory; files of the store are
// in the workstation's ANSI code page (CP950 by default) unless they say
// otherwise with a byte-order mark, or a caller asks for UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qs {

inline constexpr const char* kDefaultCodePage = "CP950";

// How a text file is written.
enum class FileEncoding {
    CodePage,  // the store's code page, no byte-order mark
    Utf8,      // UTF-8 without byte-order mark
};

// UTF-8 → code page bytes. Throws EncodingError naming the first character
// the code page cannot hold (never a silent "?").
std::string encodeToCodePage(std::string_view utf8, const std::string& codePage = kDefaultCodePage);

// Code page bytes → UTF-8. Throws EncodingError on bytes that are not valid
// in the code page.
std::string decodeFromCodePage(std::string_view bytes, const std::string& codePage = kDefaultCodePage);

// File bytes → UTF-8: a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark selects
// that encoding (and is dropped), otherwise the bytes are in `codePage`.
std::string decodeFileText(std::string_view bytes, const std::string& codePage = kDefaultCodePage);

// UTF-8 → file bytes in the given encoding (no byte-order mark).
std::string encodeFileText(std::string_view utf8, FileEncoding encoding,
                           const std::string& codePage = kDefaultCodePage);

}  // namespace qs

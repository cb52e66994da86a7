// ".dat" list files: one item a line, CR LF after every line (the last one
// included), no byte-order mark, the store's code page unless UTF-8 is asked
// for. Reading accepts CR LF or LF, and a byte-order mark.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/codepage.h"

namespace qs {

// Splits a text at LF or CR LF; a final line without a line break counts,
// an empty text gives no lines.
std::vector<std::string> splitLines(std::string_view text);

// Missing file → empty list. File names are resolved without regard to case.
std::vector<std::string> readList(const std::filesystem::path& file,
                                  const std::string& codePage = kDefaultCodePage);

// Writes the whole list atomically; an empty list gives an empty file.
void writeList(const std::filesystem::path& file, const std::vector<std::string>& lines,
               FileEncoding encoding = FileEncoding::CodePage,
               const std::string& codePage = kDefaultCodePage);

// For lists "written only while they have lines": an empty list deletes the file.
void writeListOrRemove(const std::filesystem::path& file, const std::vector<std::string>& lines,
                       FileEncoding encoding = FileEncoding::CodePage,
                       const std::string& codePage = kDefaultCodePage);

}  // namespace qs

// Attached files (PDF) of a case: copied into the case folder under an
// encoded name, and listed in Case/AttContext.dat (deleted with its last line).
//
// The encoded name is the file's own name in UTF-8, URL-encoded: ASCII
// letters and digits and ! $ ' ( ) * - . @ _ stay, a space becomes "+",
// every other byte becomes "%" and two lower-case hexadecimal digits. The
// result is plain ASCII without separators, so it is a safe file name
// (except "." and "..", which FileInFolder refuses).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

inline constexpr char kAttachListFile[] = "AttContext.dat";

// Encodes the file name part of `fileName` (anything up to the last "/" is dropped).
std::string EncodeAttachName(std::string_view fileName);
// The name for display: "+" → space, "%xx" → byte, read as UTF-8. A malformed
// escape is kept as it stands; bytes that are not UTF-8 show as U+FFFD.
std::string DecodeAttachName(std::string_view encoded);

std::vector<std::string> ReadAttachList(const std::filesystem::path& caseDir);
void WriteAttachList(const std::filesystem::path& caseDir, const std::vector<std::string>& encodedNames);

}  // namespace qs

// Atomic replacement of a file: write a temporary file in the same folder,
// flush it to disk, rename it over the target. A crash leaves the old or the
// new content, never half of it.
#pragma once

#include <filesystem>
#include <string_view>

namespace qs {

// Throws qs::Error with the path and the system's reason on failure; the old
// file is then untouched and no temporary file is left behind.
void writeFileAtomic(const std::filesystem::path& file, std::string_view bytes);

// Reads a whole file as bytes. Returns false when it does not exist.
bool readFileBytes(const std::filesystem::path& file, std::string& bytes);

// True for the name of a temporary file of writeFileAtomic (".<name>~qs<id>.tmp").
// Such a file is only left behind by a crash; folder listings skip it.
bool isAtomicTempName(const std::string& fileName);

}  // namespace qs

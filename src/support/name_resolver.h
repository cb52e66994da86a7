// File and folder names matched without regard to letter case, as on the
// file system the store was made for: the exact name first, then a
// case-insensitive look-up in the folder.
#pragma once

#include <filesystem>
#include <string>

namespace qs {

// The existing entry of `dir` that matches `name` (exact match preferred);
// `dir / name` when none exists, so the result can be used to create it.
std::filesystem::path resolveName(const std::filesystem::path& dir, const std::string& name);

// Resolves every component of `relative` below `base` in turn.
std::filesystem::path resolvePath(const std::filesystem::path& base, const std::filesystem::path& relative);

// Case-insensitive comparison of names (ASCII letters fold; other bytes compare as they are).
bool sameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace qs

// Removing a folder of the store so that a crash cannot leave half of it.
//
// Deleting a case or document folder file by file can be cut short by a
// crash, and the remains (a "Context.dat" whose pages are already gone)
// would look like a damaged folder. Instead the folder is first renamed, in
// one step, to a hidden name in the same parent (".removing~NAME~ID"), then
// deleted. A crash leaves either the whole folder under its own name or a
// hidden folder that no list names and that the store doctor finishes
// removing.
#pragma once

#include <filesystem>
#include <string>

namespace qs {

inline constexpr char kRemovalPrefix[] = ".removing~";

// True for the name of a folder that RemoveFolderAside was removing.
bool IsRemovalLeftover(const std::string& name);

// Moves `folder` aside and deletes it. True when it is gone (also when it
// did not exist). A folder that cannot be renamed is left as it is.
bool RemoveFolderAside(const std::filesystem::path& folder);

}  // namespace qs

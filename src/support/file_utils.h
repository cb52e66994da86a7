// File-system helpers shared by the control: making and removing folder
// trees (with guards against dangerous paths), cleaning empty folders, the
// application-data folder, and whole text files through the code page layer.
#pragma once

#include <filesystem>
#include <string>

#include "support/codepage.h"

namespace qs {

// Creates every missing level of `path`, in order from the top. A level that
// exists under another letter case is used instead of making a twin. Returns
// the folder as it exists on disk. Throws qs::Error naming the level that
// cannot be made (or that exists as a file). With FolderAccess::OwnerOnly the
// levels it makes get mode 0700 (existing ones keep theirs).
enum class FolderAccess { Default, OwnerOnly };
std::filesystem::path ForceFolders(const std::filesystem::path& path,
                                   FolderAccess access = FolderAccess::Default);

// Takes group and other access away from a folder the current user owns
// (a folder of somebody else is left alone). Failures are ignored.
void KeepOwnerOnly(const std::filesystem::path& folder);

// Deletes a folder with everything in it. Does nothing for dangerous paths:
// empty, shorter than four characters (such as "/" or "/a"), containing a "."
// or ".." component, or the user's home folder or one above it. Symbolic
// links are removed, never followed. Failures on single entries are ignored.
// Returns true when the folder is gone afterwards.
bool DeleteTree(const std::filesystem::path& path);

// Removes each direct sub-folder of `path` that holds neither files nor
// sub-folders. Only one level is examined: a folder holding only empty
// folders stays.
void RemoveEmptySubfolders(const std::filesystem::path& path);

// True when the folder holds a sub-folder.
bool HasSubfolders(const std::filesystem::path& path);

// $XDG_DATA_HOME when set to an absolute path, else ~/.local/share; ends with "/".
std::filesystem::path LocalAppDataFolder();

// LocalAppDataFolder() + "ZEL/VT_QORVA/".
std::filesystem::path AppDataDir();

// Writes `text` as the whole file, atomically: split into lines at LF or
// CR LF, every line ended by CR LF; an empty text gives an empty file.
void SaveText(const std::string& text, const std::filesystem::path& file,
              FileEncoding encoding = FileEncoding::CodePage, const std::string& codePage = kDefaultCodePage);

// Reads the list file (empty when missing), adds `line` and writes it back.
// Does nothing when `file` is empty.
void AppendLine(const std::string& line, const std::filesystem::path& file,
                FileEncoding encoding = FileEncoding::CodePage,
                const std::string& codePage = kDefaultCodePage);

// The file's text in UTF-8 (byte-order mark honoured); empty when the file
// does not exist. File names match without regard to case.
std::string LoadText(const std::filesystem::path& file, const std::string& codePage = kDefaultCodePage);

}  // namespace qs

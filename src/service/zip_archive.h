// ZIP archives on libzip: safe extraction of archives that come from the
// case service, and creation of archives from files and folders.
//
// Extraction keeps the paths stored in the archive and overwrites existing
// files, but every entry is checked before anything is written: an entry
// that would land outside the target folder (an absolute path, a ".."
// component, a drive prefix such as "C:", a backslash path that does any of
// these, a symbolic link entry) refuses the whole archive with a message
// naming the entry, and nothing is written at all. Each file is written
// atomically (temporary file, then rename), so an interrupted extraction
// leaves old or new files, never half of one.
//
// Entry names are stored as UTF-8 (with the UTF-8 flag). Names read from an
// archive are taken as UTF-8 when they are valid UTF-8, else as the
// workstation's code page (archives made on the service's Windows side).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qs {

// One entry to put into an archive: its name inside the archive ("/" as the
// separator) and either the file to read or the bytes themselves.
struct ZipInput {
    std::string name;
    std::filesystem::path file;  // used when not empty
    std::string bytes;           // used when `file` is empty
};

struct ZipEntryInfo {
    std::string name;  // as stored, decoded to UTF-8
    std::uint64_t size = 0;
    bool isDirectory = false;
    bool isSymlink = false;
};

enum class ZipCompression { Deflate, Store };

// The entries of an archive in stored order. Throws qs::Error when the file
// is missing or not a ZIP archive.
std::vector<ZipEntryInfo> ListZip(const std::filesystem::path& archive);

// The path below the target folder at which an entry lands ("a\\b.xml" and
// "a/b.xml" both give "a/b.xml"; a trailing "/" marks a directory and is
// dropped). Throws qs::UnsafeNameError naming the entry when it would leave
// the folder.
std::filesystem::path SafeEntryPath(const std::string& entryName);

// Extracts every entry into `folder` (created when missing), keeping the
// stored paths and overwriting existing files. Throws qs::UnsafeNameError
// (hostile entry, nothing written) or qs::Error (damaged archive, write
// failure; files written before the failure stay). Returns the number of
// files written.
// With ZipLayout::Flat every file lands directly in `folder` under the last
// component of its stored path (stored folders are not made); the entries
// are checked exactly as above all the same, so a hostile name still refuses
// the whole archive.
enum class ZipLayout { KeepPaths, Flat };
std::size_t ExtractZip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                       ZipLayout layout = ZipLayout::KeepPaths);

// Writes a new archive (replacing an existing one atomically) from the inputs
// in order. Throws qs::Error on a name that is not a safe relative path, a
// missing input file or a write failure.
void CreateZip(const std::filesystem::path& archive, const std::vector<ZipInput>& inputs,
               ZipCompression compression = ZipCompression::Deflate);

// Every regular file below `folder`, named by its path relative to it, in
// name order (sub-folders included, empty folders left out). Files whose
// relative path is in `exclude` are skipped.
std::vector<ZipInput> FolderZipInputs(const std::filesystem::path& folder,
                                      const std::vector<std::string>& exclude = {});

}  // namespace qs

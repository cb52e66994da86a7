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
// An archive from the service is also held to ZipLimits: too many entries,
// an entry or the whole archive unpacking to more than its limit, or an
// entry that unpacks to far more than it occupies in the archive (a "zip
// bomb") refuses it with ZipLimitError. The sizes the archive declares are
// checked before anything is written; the bytes actually unpacked are counted
// while reading, so an entry that lies about its size is stopped at the limit
// and never written.
//
// Entry names are stored as UTF-8 (with the UTF-8 flag). Names read from an
// archive are taken as UTF-8 when they are valid UTF-8, else as the
// workstation's code page (archives made on the service's Windows side).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/error.h"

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

// What an archive from the service may unpack to. The defaults are far above
// real archives (a settings archive holds some hundred form templates, a
// case some thousand pages of at most tens of megabytes each), so that only
// a broken or hostile archive meets them. 0 switches a limit off.
struct ZipLimits {
    // Entries in one archive: a real case or settings archive has a few
    // thousand at most; 100 000 empty entries alone take over a minute.
    std::uint64_t maxEntries = 20000;
    // Unpacked bytes of one entry (read into memory before it is written):
    // a page image or an inner image archive stays well below.
    std::uint64_t maxEntryBytes = std::uint64_t{512} << 20;
    // Unpacked bytes of the whole archive.
    std::uint64_t maxTotalBytes = std::uint64_t{8} << 30;
    // Unpacked size over packed size of one entry, looked at once the entry
    // has unpacked more than ratioFloorBytes. Scanned pages are compressed
    // already (G4, JPEG) and templates at most some tens to one; deflate
    // reaches about 1000 to one only on runs of equal bytes.
    std::uint64_t maxRatio = 200;
    std::uint64_t ratioFloorBytes = std::uint64_t{16} << 20;
};

// An archive refused by ZipLimits; the message names the limit.
class ZipLimitError : public Error {
  public:
    using Error::Error;
};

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
// (hostile entry, nothing written), ZipLimitError (over `limits`: nothing
// written when the declared sizes show it, else the files before the entry
// that went over stay) or qs::Error (damaged archive, write failure; files
// written before the failure stay). Returns the number of files written.
// With ZipLayout::Flat every file lands directly in `folder` under the last
// component of its stored path (stored folders are not made); the entries
// are checked exactly as above all the same, so a hostile name still refuses
// the whole archive.
enum class ZipLayout { KeepPaths, Flat };
std::size_t ExtractZip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                       ZipLayout layout = ZipLayout::KeepPaths, const ZipLimits& limits = {});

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

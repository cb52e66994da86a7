// The record of an upload whose answer has not been read yet.
//
// Before a case's archive goes out, the submission writes "UploadSent.dat"
// into the case folder (atomically): when it was sent, the archive's size
// and SHA-256, and the size and SHA-256 of every page the archive carries.
// A delivered case leaves with its folder, and the record with it; an answer
// that settles the outcome the other way (the service refused the case)
// removes the record. A record found later therefore names an upload whose
// outcome the control never learnt: the process ended (a crash, a kill, a
// power cut) or the connection broke after the request went out. The next
// start asks the service about such a case (control/sent_uploads.h), and
// the pages recorded here tell whether the service's copy holds this upload.
//
// A record is only evidence while the case is as it was sent: it also holds
// a digest of the case folder's files, and a case changed since (pages
// added, moved or removed after a failed send) is never removed on its
// strength.
//
// The record is UTF-8, one "key=value" a line:
//   sent=YYYY-MM-DD hh:mm:ss
//   case=<sha256>                      CaseContentDigest when it was sent
//   archive=<size> <sha256>
//   page=<size> <sha256> <name>       one line per page the archive brings to the
//                                      service, in archive order: a page with the
//                                      bytes of one in the case's Download folder
//                                      (the case as the service gave it) is left out
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qs {

inline constexpr char kUploadMarkerFile[] = "UploadSent.dat";

struct SentFile {
    std::string name;
    std::uintmax_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
    bool operator==(const SentFile&) const = default;
};

struct UploadMarker {
    std::string sentAt;
    std::string caseDigest;
    SentFile archive;
    std::vector<SentFile> pages;
};

// A digest of every file below the case folder (relative name, size and
// bytes), without its upload folder, the record itself and temporary files
// of atomic writes.
std::string CaseContentDigest(const std::filesystem::path& caseDir);

// SHA-256 of the file's bytes, lower-case hexadecimal. Throws qs::Error when
// it cannot be read.
std::string FileSha256(const std::filesystem::path& file);

// Writes the record of `archive` (Img.zip of `uploadDir`) into `caseDir`:
// the pages are those uploadDir's Context.dat lists, less those the case was
// downloaded with. Throws qs::Error when a
// file cannot be read or the record cannot be written.
void WriteUploadMarker(const std::filesystem::path& caseDir, const std::filesystem::path& uploadDir,
                       const std::filesystem::path& archive);

// The case folder's record; nullopt when it has none. A damaged record comes
// back with whatever lines could be read (no pages when none could).
std::optional<UploadMarker> ReadUploadMarker(const std::filesystem::path& caseDir);

bool HasUploadMarker(const std::filesystem::path& caseDir);

// Removes the record; false when it could not be removed (it stays).
bool RemoveUploadMarker(const std::filesystem::path& caseDir);

// True when the marker names at least one page and every page it names has
// a file of the same size and SHA-256 somewhere below `folder`. (A marker
// without pages proves nothing: the upload brought no page of its own.)
bool FolderHoldsSentPages(const UploadMarker& marker, const std::filesystem::path& folder);

}  // namespace qs

// Pages an operator scanned or imported and nobody delivered are never
// destroyed. A local case that is replaced (its case number met again by a
// scan or an import on the root), or that holds such pages when its working
// directory is emptied (the end of a session whose store does not stay, the
// start-up of a mode that starts from an empty store), moves whole into the
// recovery folder below the per-user data folder:
//
//   FAppDataDir/Recovery/<yyyymmdd_hhmmss>_<case number>[_n]/
//       ... the case folder as it was ...
//       Recovery.ini   when, from which mode and working directory, how many
//                      pages and why (see store/recovery_folder.h)
//
// Without a per-user data folder (FAppDataDir empty) the recovery folder
// lies beside the working directory. Cases without such pages (nothing but
// lists, or only pages exactly as they were downloaded) are removed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qs {

class StoreOps;

inline constexpr char kRecoveryFolder[] = "Recovery";
inline constexpr char kRecoveryInfoFile[] = "Recovery.ini";

// Why a case went to the recovery folder (the Reason of its Recovery.ini).
inline constexpr char kRecoveryReplaced[] = "replaced";           // its case number was met again
inline constexpr char kRecoverySessionEnded[] = "session-ended";  // its session ended before delivery
inline constexpr char kRecoveryLeftOver[] = "left-over";          // an earlier session (or a crash) left it

// The folder replaced cases move into.
std::filesystem::path RecoveryFolder(const StoreOps& store);
// The same from the per-user data folder and the working directory.
std::filesystem::path RecoveryFolderOf(const std::string& appDataDir, const std::filesystem::path& workDir);

// The page files of a case folder that did not come, unchanged, from the
// case service: every file below the folder except the store's lists
// (".dat", ".ini"), temporary files, the upload folder (a copy made from the
// case) and the download folder itself, and except a file whose bytes equal
// those of a file of the download folder.
int UndeliveredPageCount(const std::filesystem::path& caseDir);

// The case folders of a working directory (listed or not) that hold
// undelivered pages, by folder name.
std::vector<std::string> CasesWithUndeliveredPages(const std::filesystem::path& workDir);

// Moves the case folder into the recovery folder (renaming, or copying and
// then deleting across file systems), writes its Recovery.ini and removes
// the case's line from "CaseList.dat". Returns the new place of the case.
// Throws qs::Error when the case cannot be moved whole; the case then stays
// where it was.
std::filesystem::path MoveCaseToRecovery(StoreOps& store, const std::string& caseId,
                                         const std::string& reason = kRecoveryReplaced);

// Before the store's working directory is emptied: every case folder in it
// (listed or not) holding undelivered pages (UndeliveredPageCount) moves to
// the recovery folder. Returns the new places of the moved cases. Throws
// qs::Error when a case cannot be moved: the caller must then leave the
// working directory as it is.
std::vector<std::filesystem::path> SaveUndeliveredCases(StoreOps& store, const std::string& reason);

// Makes room for a case number met again: a case that is listed in
// "CaseList.dat" or holds a page moves to the recovery folder (its new place
// is returned); a folder only just made for the number, holding no more than
// lists, is simply removed (empty path).
// Either way the case's line leaves "CaseList.dat".
std::filesystem::path ReplaceLocalCase(StoreOps& store, const std::string& caseId);

}  // namespace qs

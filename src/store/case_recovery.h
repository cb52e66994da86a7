// A local case that is replaced (its case number met again by a scan or an
// import on the root) is not destroyed: its folder moves, whole, into the
// recovery folder below the per-user data folder, where it stays until the
// operator has its pages delivered or empties the folder himself.
//
//   FAppDataDir/Recovery/<yyyymmdd_hhmmss>_<case number>[_n]/
//
// Without a per-user data folder (FAppDataDir empty) the recovery folder
// lies beside the working directory.
#pragma once

#include <filesystem>
#include <string>

namespace qs {

class StoreOps;

inline constexpr char kRecoveryFolder[] = "Recovery";

// The folder replaced cases move into.
std::filesystem::path RecoveryFolder(const StoreOps& store);

// Moves the case folder into the recovery folder (renaming, or copying and
// then deleting across file systems) and removes the case's line from
// "CaseList.dat". Returns the new place of the case. Throws qs::Error when
// the case cannot be moved whole; the case then stays where it was.
std::filesystem::path MoveCaseToRecovery(StoreOps& store, const std::string& caseId);

// Makes room for a case number met again: a case that is listed in
// "CaseList.dat" or holds a page moves to the recovery folder (its new place
// is returned); a folder only just made for the number, holding no more than
// lists, is simply removed (empty path).
// Either way the case's line leaves "CaseList.dat".
std::filesystem::path ReplaceLocalCase(StoreOps& store, const std::string& caseId);

}  // namespace qs

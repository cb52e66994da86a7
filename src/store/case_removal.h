// Removing a delivered case from the workstation without ever leaving half a
// case behind. The case folder is first renamed away in one step (a folder
// ".removed-<CASEID>" in the working directory, which no list names), then
// its line in CaseList.dat is dropped, then the renamed folder is deleted. A
// process killed at any point leaves either the whole case (before the
// rename) or no case: a renamed folder left behind, with or without its list
// line, is finished off by CleanRemovedCases at the next start.
#pragma once

#include <filesystem>
#include <string>

namespace qs {

// The prefix of a case folder on its way out.
inline constexpr char kRemovedCasePrefix[] = ".removed-";

// Removes the case `caseId` (its folder `caseDir` below `workDir`) as above.
// Throws qs::Error when the folder cannot be renamed (the case then stays
// whole); a failure after the rename is left to CleanRemovedCases.
void RemoveDeliveredCase(const std::filesystem::path& workDir, const std::filesystem::path& caseDir,
                         const std::string& caseId);

// Finishes removals an earlier process did not complete: drops the list line
// of every renamed case whose folder is gone and deletes the renamed folders.
// Returns the number of folders cleaned.
int CleanRemovedCases(const std::filesystem::path& workDir);

}  // namespace qs

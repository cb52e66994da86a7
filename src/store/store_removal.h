// Removing from the case store: every removal of a page, a document or a
// case goes the same way, so that a kill at any moment leaves either the
// whole thing (listed or not) or nothing that any list names.
//
//   1. the list line that names it goes first (the page's line of its
//      folder's "Context.dat", the document's line of "CaseDocNo.dat", the
//      case's line of "CaseList.dat");
//   2. the file or folder is renamed, in one step, to a hidden name in the
//      same folder: ".removing~NAME~PID-N";
//   3. the renamed file or folder is deleted.
//
// Killed between 1 and 2, an unlisted page, document folder or case folder
// remains: the store doctor lists it again (nothing is lost, the removal is
// undone). Killed after 2, a hidden leftover remains that no list names: the
// doctor and the control's start-up (CleanRemovedCases) finish deleting it.
// Files and folders are never deleted piece by piece under their own names,
// so a half-deleted folder never looks like a damaged document.
//
// Delivered cases of older versions were renamed to ".removed-CASEID" before
// their list line went; CleanRemovedCases still finishes those.
#pragma once

#include <filesystem>
#include <string>

#include "store/page_renamer.h"

namespace qs {

inline constexpr char kRemovalPrefix[] = ".removing~";
// The prefix an older submission gave a delivered case on its way out.
inline constexpr char kRemovedCasePrefix[] = ".removed-";

// True for the name of a file or folder that a removal renamed aside.
bool IsRemovalLeftover(const std::string& name);

// Steps 2 and 3 for a file or folder whose list line is already gone. True
// when it is gone (also when it did not exist). What cannot be renamed is
// left as it is (false). `rename` moves it aside (tests put a failing one).
bool RemoveAside(const std::filesystem::path& path, const RenameFn& rename = RenameNoReplace);
// The same (the older name, for folders).
bool RemoveFolderAside(const std::filesystem::path& folder);

// Removes the case `caseId` (its folder `caseDir` below `workDir`): its line
// of CaseList.dat first, then the folder aside and deleted. Throws qs::Error
// when the folder cannot be renamed; the list line is then put back and the
// case stays whole.
void RemoveCaseFolder(const std::filesystem::path& workDir, const std::filesystem::path& caseDir,
                      const std::string& caseId);
// A delivered case leaves the workstation the same way.
void RemoveDeliveredCase(const std::filesystem::path& workDir, const std::filesystem::path& caseDir,
                         const std::string& caseId);

// Finishes removals an earlier process did not complete: deletes the
// ".removing~" leftovers of the working directory, its case folders and their
// document folders, and the ".removed-" folders of older versions (dropping
// their list line unless a folder of that case came back). Returns the
// number of leftovers cleaned.
int CleanRemovedCases(const std::filesystem::path& workDir);

}  // namespace qs

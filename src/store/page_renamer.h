// Renaming the pages of a folder without ever losing one.
//
// Renumbering and regrouping rename many page files and then rewrite the
// folder's "Context.dat". Done naively, a clash, a failing rename or a crash
// half way leaves list lines that name no file and files that no line names.
// Here every batch of renames is
//
//   1. planned whole and checked before anything is touched: names safe, the
//      listed files present, no two targets alike, no target taken by a file
//      outside the batch (names compared without regard to letter case, as
//      the store matches them);
//   2. written to a journal ("Context.renaming" beside "Context.dat") that
//      names, for every page, its old name, a temporary "@" name and its new
//      name, and the phase: 1 while files go from old names to temporary
//      names, 2 while they go from temporary names to new names;
//   3. carried out in those two phases, so that no rename meets a name that
//      another page of the batch still holds, and no rename ever replaces a
//      file (renameat2 with RENAME_NOREPLACE);
//   4. finished by writing the new list and removing the journal.
//
// A failing rename rolls back what was done and leaves the old list. A crash
// leaves the journal: RecoverPageRenames (called before a folder's list is
// used for anything that renames) moves the temporary names back (phase 1)
// or on to the new names (phase 2) and writes a list that names exactly the
// files that exist. Only a second failure during a roll-back keeps a
// temporary name, and then the list names the file by it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qs {

inline constexpr char kRenameJournalFile[] = "Context.renaming";

// Renames `from` to `to` without replacing an existing `to`; false on failure.
using RenameFn = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

struct PageMove {
    std::string from;  // the page's name now (as on disk)
    std::string to;    // its new name
};

struct RenameOutcome {
    bool ok = true;
    std::string error;               // why nothing (or not everything) was renamed
    std::vector<std::string> pages;  // the folder's page list afterwards
};

// The listed pages that exist in `folder`, spelled as on disk (a line that
// differs only in letter case from a file names that file). Lines naming no
// file go to `missing` when given.
std::vector<std::string> ListedPagesOnDisk(const std::filesystem::path& folder,
                                           const std::vector<std::string>& lines,
                                           std::vector<std::string>* missing = nullptr);

// Renames the pages as planned; `moves` in the order of the new list (pages
// that keep their name have from == to). `currentList` is the folder's list
// before the batch. On success "Context.dat" holds the new names in the
// order of `moves`; on failure nothing is renamed and the list stays
// (outcome.pages = currentList), except after a failed roll-back as above.
RenameOutcome RenameListedPages(const std::filesystem::path& folder,
                                const std::vector<std::string>& currentList,
                                const std::vector<PageMove>& moves, const RenameFn& rename = RenameNoReplace);

// Finishes or undoes a batch that a crash interrupted. Returns false (doing
// nothing) when the folder has no journal.
bool RecoverPageRenames(const std::filesystem::path& folder, const RenameFn& rename = RenameNoReplace);

}  // namespace qs

// Moving pages between the folders of the case store: classification into
// a form or a custom document, reclassification of a whole form, pages
// dropped onto a form node, and reordering inside a folder.
//
// A page is never renamed in place: it enters its target folder under a new
// name as every page enters the store (store/page_entry.h: the copy written
// in full, then listed), and only then leaves its source. A copy that fails
// leaves the page where it was, listed, and ends the move with a reason;
// the pages moved before it stay moved. A crash at any point leaves at most
// an extra unlisted copy, never a listed missing page.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qs {

class StoreOps;

// The text shown, before the reason, when a page could not be copied.
inline constexpr char kPageCopyFailedMessage[] = "影像複製失敗,此頁仍留在原處:";

struct MoveReport {
    int moved = 0;
    std::string error;  // why the move stopped; empty when every page moved
    // Folders pages left, in order of first use (each renumbered by the caller).
    std::vector<std::filesystem::path> sourceDirs;
    std::filesystem::path lastSourceDir;     // folder of the last page handled
    std::vector<std::string> targetFolders;  // document folders that received pages
    bool ok() const { return error.empty(); }
};

using MoveLog = std::function<void(const std::string&)>;

// Each page of `caseId` to the folder the form `formId` belongs in: the
// page's own folder when it already holds that document, else the last
// folder of the document, as TargetDocFolder decides (a new copy folder of
// a divided document is registered). New names go at the end of the target.
MoveReport ClassifyPages(StoreOps& store, const MoveLog& log, const std::string& caseId,
                         const std::vector<std::filesystem::path>& pages, const std::string& formId);

// Each page into the custom document folder `customDocNo` (which exists and
// is registered) under the document's FormID.
MoveReport ClassifyPagesToCustom(StoreOps& store, const std::string& caseId,
                                 const std::vector<std::filesystem::path>& pages,
                                 const std::string& customDocNo);

// Every page of `oldFormId` in `sourceFolder` to the folder of `newFormId`:
// all are copied first, then the copied ones are removed from the end of
// the list (in mode ESCAN other than "異動件" the walk stops at the first
// existing page, which stays). The source folder is renumbered. A new form
// equal to the old one changes nothing.
MoveReport ReclassifyForm(StoreOps& store, const std::string& caseId, const std::string& sourceFolder,
                          const std::string& newFormId, const std::string& oldFormId);

// The pages (of `sourceCase`) dropped on the form `targetFormId` (empty:
// pages without a form) of `targetFolder` in `targetCase`.
MoveReport MovePagesToForm(StoreOps& store, const std::string& sourceCase,
                           const std::vector<std::filesystem::path>& pages, const std::string& targetCase,
                           const std::string& targetFolder, const std::string& targetFormId);

// Moves the page `fromPage` of the folder `dir` to the position of
// `toPage` (later pages move down) and renumbers the folder in the new
// order. False when either page is not listed or they are the same.
bool ReorderPages(StoreOps& store, const std::filesystem::path& dir, const std::string& fromPage,
                  const std::string& toPage);

// The page order after moving position `from` to position `to` (1-based).
std::vector<std::string> MovedLine(std::vector<std::string> lines, int from, int to);

}  // namespace qs

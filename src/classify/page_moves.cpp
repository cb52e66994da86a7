/*
 * Moves pages between document folders and forms and changes their order, leaving the file and
 * list work to the page entry and the store. The page moves take one page at a time, stop at the
 * first that fails and return a report, with the earlier moves kept. Reclassifying a whole form
 * instead copies first and removes afterwards, and reordering writes a new list before
 * renumbering.
 */
#include "classify/page_moves.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "settings/scan_mode.h"
#include "store/case_files.h"
#include "store/page_entry.h"
#include "store/page_name.h"
#include "store/store_ops.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// Keeps each folder once, in order of first use; lastSourceDir follows every call, also for a
// folder already listed.
void noteSource(MoveReport& report, const fs::path& dir) {
    if (std::find(report.sourceDirs.begin(), report.sourceDirs.end(), dir) == report.sourceDirs.end())
        report.sourceDirs.push_back(dir);
    report.lastSourceDir = dir;
}

void noteTarget(MoveReport& report, const std::string& folder) {
    if (std::find(report.targetFolders.begin(), report.targetFolders.end(), folder) ==
        report.targetFolders.end())
        report.targetFolders.push_back(folder);
}

// A list line that is no plain name answers false before it can be joined to the folder path.
bool isExisting(const StoreOps& store, const fs::path& dir, const std::string& name) {
    return isSafeNameComponent(name) && store.IsExistingPage(dir / name);
}

}  // namespace

MoveReport ClassifyPages(StoreOps& store, const MoveLog& log, const std::string& caseId,
                         const std::vector<fs::path>& pages, const std::string& formId) {
    MoveReport report;
    PageEntry entry(store);
    // Stands outside the try, so a failure here reaches the caller as an exception and not in
    // report.error.
    const std::string docNo = store.DocNoOfForm(formId);
    for (const fs::path& page : pages) {
        try {
            const std::string source = store.DocFolderOfPath(page.parent_path(), caseId);
            // A page already in a copy of the form's document offers that copy as the candidate,
            // instead of the last one. The choice is made anew for each page, since the move
            // before it may have changed the folders.
            const std::string candidate =
                BaseDocNo(source) == docNo ? source : store.LastDocFolder(caseId, docNo);
            const std::string target = store.TargetDocFolder(caseId, formId, candidate);
            if (log) log("縮圖  FormID=" + formId);
            // The source is noted before the move and the target after it, so a failed page leaves
            // its source in the report but adds no target.
            noteSource(report, page.parent_path());
            entry.Move(page, caseId, caseId, target, formId);
            noteTarget(report, target);
            ++report.moved;
        } catch (const std::exception& e) {
            report.error = e.what();
            break;
        }
    }
    return report;
}

MoveReport ClassifyPagesToCustom(StoreOps& store, const std::string& caseId,
                                 const std::vector<fs::path>& pages, const std::string& customDocNo) {
    MoveReport report;
    PageEntry entry(store);
    const std::string formId = store.CustomDocFormID(store.CaseDir(caseId), customDocNo);
    for (const fs::path& page : pages) {
        try {
            noteSource(report, page.parent_path());
            entry.Move(page, caseId, caseId, customDocNo, formId);
            noteTarget(report, customDocNo);
            ++report.moved;
        } catch (const std::exception& e) {
            report.error = e.what();
            break;
        }
    }
    return report;
}

MoveReport ReclassifyForm(StoreOps& store, const std::string& caseId, const std::string& sourceFolder,
                          const std::string& newFormId, const std::string& oldFormId) {
    MoveReport report;
    if (newFormId == oldFormId) return report;
    const fs::path sourceDir = store.DocDir(caseId, sourceFolder);
    noteSource(report, sourceDir);
    std::set<std::string> copied;
    std::vector<std::string> pages;
    try {
        const std::string docNo = store.DocNoOfForm(newFormId);
        const std::string target =
            store.TargetDocFolder(caseId, newFormId, store.LastDocFolder(caseId, docNo));
        PageEntry entry(store);
        entry.PrepareFolder(caseId, target);
        noteTarget(report, target);
        // Read once before any copying, so copies that land in this same folder are not walked. If
        // an error comes earlier, the list stays empty and the removal below does nothing.
        pages = store.LoadPageList(sourceDir);
        for (const std::string& p : pages) {
            if (FormIDOfPage(p) != oldFormId) continue;
            entry.Copy(FileInFolder(sourceDir, p, "page name"), caseId, target, newFormId);
            copied.insert(p);
        }
    } catch (const std::exception& e) {
        report.error = e.what();
    }
    // Only pages whose copy is listed leave the source (the way every
    // removal goes: the line first, then the file).
    const bool protectExisting = ProtectsExistingPages(store.Params(), store);
    // With pages 1 to 3 of the form, no protection and a failed copy of 3, the walk skips 3 and
    // removes 2, then 1. The moved count is of removals, not copies.
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        if (FormIDOfPage(*it) != oldFormId) continue;
        if (!copied.count(*it)) continue;
        if (protectExisting && isExisting(store, sourceDir, *it)) break;
        store.RemovePage(sourceDir, *it, caseId);
        ++report.moved;
    }
    store.RenumberPages(sourceDir);
    return report;
}

MoveReport MovePagesToForm(StoreOps& store, const std::string& sourceCase, const std::vector<fs::path>& pages,
                           const std::string& targetCase, const std::string& targetFolder,
                           const std::string& targetFormId) {
    MoveReport report;
    PageEntry entry(store);
    for (const fs::path& page : pages) {
        try {
            noteSource(report, page.parent_path());
            entry.Move(page, sourceCase, targetCase, targetFolder, targetFormId);
            noteTarget(report, targetFolder);
            ++report.moved;
        } catch (const std::exception& e) {
            report.error = e.what();
            break;
        }
    }
    return report;
}

// Positions count from 1, and `to` is the place in the finished list. With a, b, c, d, moving 1 to
// 3 gives b, c, a, d, and 4 to 2 gives a, d, b, c. A position out of range returns the lines
// unchanged.
std::vector<std::string> MovedLine(std::vector<std::string> lines, int from, int to) {
    const int n = static_cast<int>(lines.size());
    if (from < 1 || from > n || to < 1 || to > n || from == to) return lines;
    std::string line = lines[static_cast<std::size_t>(from - 1)];
    lines.erase(lines.begin() + (from - 1));
    lines.insert(lines.begin() + (to - 1), std::move(line));
    return lines;
}

bool ReorderPages(StoreOps& store, const fs::path& dir, const std::string& fromPage,
                  const std::string& toPage) {
    const std::vector<std::string> lines = store.LoadPageList(dir);
    auto position = [&lines](const std::string& name) {
        const auto it = std::find(lines.begin(), lines.end(), name);
        // 0 stands for absent, which leaves 1 as the first position, as MovedLine expects.
        return it == lines.end() ? 0 : static_cast<int>(it - lines.begin()) + 1;
    };
    const int from = position(fromPage), to = position(toPage);
    if (from == 0 || to == 0 || from == to) return false;
    // The list in the new order names the same files; renumbering then
    // renames them through the journal, so no page is lost on the way.
    WritePageList(dir, MovedLine(lines, from, to));
    // Page names may change here, so a caller must read the list again before using names or paths
    // it held.
    store.RenumberPages(dir);
    return true;
}

}  // namespace qs

#include "classify/page_moves.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "settings/scan_mode.h"
#include "store/case_files.h"
#include "store/page_name.h"
#include "store/store_ops.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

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

int listedCount(const StoreOps& store, const std::string& caseId, const std::string& folder) {
    return static_cast<int>(store.LoadPageList(store.DocDir(caseId, folder)).size());
}

// Registers a new document folder (not the attachment folder) and makes it.
void prepareFolder(StoreOps& store, const std::string& caseId, const std::string& folder) {
    requireSafeNameComponent(folder, "document folder");
    const fs::path dir = store.DocDir(caseId, folder);
    std::error_code ec;
    if (!fs::is_directory(dir, ec) && folder != store.FAttachFolder())
        store.EditCaseDocList('A', kByName, 1, folder, caseId);
    ForceFolders(dir);
}

bool isExisting(const StoreOps& store, const fs::path& dir, const std::string& name) {
    return isSafeNameComponent(name) && store.IsExistingPage(dir / name);
}

}  // namespace

std::string MovePageInto(StoreOps& store, const fs::path& page, const std::string& sourceCase,
                         const std::string& targetCase, const std::string& targetFolder,
                         const std::string& newName) {
    requireSafeNameComponent(newName, "page name");
    const fs::path sourceDir = page.parent_path();
    const std::string sourceName = page.filename().string();
    const fs::path source = FileInFolder(sourceDir, sourceName, "page name");
    std::string bytes;
    if (!readFileBytes(source, bytes)) throw Error("\"" + source.string() + "\" cannot be read");
    const fs::path targetDir = store.DocDir(targetCase, targetFolder);
    // A name counted from a folder that pages leave while the move goes on
    // (the target is also a source) can be one a page of it already has:
    // the next free number then, never a page written over.
    std::string name = newName;
    const std::vector<std::string> listed = store.LoadPageList(targetDir);
    std::error_code ec;
    for (int n = PageNoOfPage(newName).value_or(static_cast<int>(listed.size()));
         std::find(listed.begin(), listed.end(), name) != listed.end() || fs::exists(targetDir / name, ec);)
        name = MakePageName(++n, FormIDOfPage(newName), fs::path(newName).extension().string());
    const fs::path target = targetDir / name;
    writeFileAtomic(target, bytes);
    try {
        store.EditPageList('A', kByName, name, targetFolder, targetCase);
    } catch (...) {
        fs::remove(target, ec);
        throw;
    }
    store.RemovePage(sourceDir, sourceName, sourceCase);
    return name;
}

MoveReport ClassifyPages(StoreOps& store, const MoveLog& log, const std::string& caseId,
                         const std::vector<fs::path>& pages, const std::string& formId) {
    MoveReport report;
    const std::string docNo = store.DocNoOfForm(formId);
    for (const fs::path& page : pages) {
        try {
            const std::string source = store.DocFolderOfPath(page.parent_path(), caseId);
            const std::string candidate =
                BaseDocNo(source) == docNo ? source : store.LastDocFolder(caseId, docNo);
            const std::string target = store.TargetDocFolder(caseId, formId, candidate);
            if (log) log("縮圖  FormID=" + formId);
            prepareFolder(store, caseId, target);
            const std::string name =
                MakePageName(listedCount(store, caseId, target) + 1, formId, page.extension().string());
            noteSource(report, page.parent_path());
            MovePageInto(store, page, caseId, caseId, target, name);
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
    const std::string formId = store.CustomDocFormID(store.CaseDir(caseId), customDocNo);
    for (const fs::path& page : pages) {
        try {
            const std::string name =
                MakePageName(listedCount(store, caseId, customDocNo) + 1, formId, page.extension().string());
            noteSource(report, page.parent_path());
            MovePageInto(store, page, caseId, caseId, customDocNo, name);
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
        prepareFolder(store, caseId, target);
        noteTarget(report, target);
        pages = store.LoadPageList(sourceDir);
        const fs::path targetDir = store.DocDir(caseId, target);
        for (const std::string& p : pages) {
            if (FormIDOfPage(p) != oldFormId) continue;
            const fs::path file = FileInFolder(sourceDir, p, "page name");
            std::string bytes;
            if (!readFileBytes(file, bytes)) throw Error("\"" + file.string() + "\" cannot be read");
            const std::string name = MakePageName(listedCount(store, caseId, target) + 1, newFormId,
                                                  fs::path(p).extension().string());
            writeFileAtomic(targetDir / name, bytes);
            try {
                store.EditPageList('A', kByName, name, target, caseId);
            } catch (...) {
                std::error_code ec;
                fs::remove(targetDir / name, ec);
                throw;
            }
            copied.insert(p);
        }
    } catch (const std::exception& e) {
        report.error = e.what();
    }
    // Only pages whose copy is listed leave the source.
    const bool protectExisting = ProtectsExistingPages(store.Params(), store);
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
    for (const fs::path& page : pages) {
        try {
            ForceFolders(store.DocDir(targetCase, targetFolder));
            const std::string name = MakePageName(listedCount(store, targetCase, targetFolder) + 1,
                                                  targetFormId, page.extension().string());
            noteSource(report, page.parent_path());
            MovePageInto(store, page, sourceCase, targetCase, targetFolder, name);
            noteTarget(report, targetFolder);
            ++report.moved;
        } catch (const std::exception& e) {
            report.error = e.what();
            break;
        }
    }
    return report;
}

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
        return it == lines.end() ? 0 : static_cast<int>(it - lines.begin()) + 1;
    };
    const int from = position(fromPage), to = position(toPage);
    if (from == 0 || to == 0 || from == to) return false;
    // The list in the new order names the same files; renumbering then
    // renames them through the journal, so no page is lost on the way.
    WritePageList(dir, MovedLine(lines, from, to));
    store.RenumberPages(dir);
    return true;
}

}  // namespace qs

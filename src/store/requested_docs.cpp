/*
 * Edits the documents of one case through StoreOps and the case's document list: moves an old form
 * to a new one, sets paper copies and creates the documents a session asks for. The two request
 * functions split the same session lists, where repeating an entry asks for another copy, so
 * counting equal entries gives the number of copies. No state is kept here between calls; the
 * results live in the case's folders and lists.
 */
#include "store/requested_docs.h"

#include <algorithm>
#include <system_error>

#include "store/case_files.h"
#include "store/page_name.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// The search resumes behind the inserted text, so a replacement that contains the searched text
// still ends: "a" to "aa" turns "aba" into "aabaa".
std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    if (what.empty()) return text;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

int countOf(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<int>(std::count(list.begin(), list.end(), item));
}

bool folderExists(const fs::path& caseDir, const std::string& name) {
    std::error_code ec;
    return fs::is_directory(resolveName(caseDir, name), ec);
}

}  // namespace

std::vector<std::string> SplitTabList(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    // For "A", TAB, TAB, "B", TAB the loop cuts at 1, 2, 4 and the end, and pushes only "A" and
    // "B"; an empty list gives no entries.
    while (start <= list.size()) {
        size_t tab = list.find('\t', start);
        if (tab == std::string::npos) tab = list.size();
        if (tab > start) out.push_back(list.substr(start, tab - start));
        start = tab + 1;
    }
    return out;
}

void RenameOldForm(StoreOps& store, const std::string& caseId, const std::string& oldFormId,
                   const std::string& newFormId) {
    const std::string oldDocNo = store.DocNoOfForm(oldFormId);
    const std::string newDocNo = store.DocNoOfForm(newFormId);
    const fs::path caseDir = store.CaseDir(caseId);
    const std::vector<CaseDocEntry> entries = ReadCaseDocList(caseDir);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string folder = entries[i].folder;
        requireSafeNameComponent(folder, "document folder");
        const fs::path dir = resolveName(caseDir, folder);

        // The pages of the old form, renamed as one batch.
        const std::vector<std::string> pages = ListedPagesOnDisk(dir, store.LoadPageList(dir));
        std::vector<PageMove> moves;
        bool any = false;
        for (const std::string& page : pages) {
            if (FormIDOfPage(page) == oldFormId) {
                moves.push_back({page, replaceAll(page, oldFormId, newFormId)});
                any = true;
            } else {
                // Unchanged pages are in the batch too, because RenameListedPages writes the new
                // list from moves alone.
                moves.push_back({page, page});
            }
        }
        if (any) {
            const RenameOutcome out = RenameListedPages(dir, pages, moves);
            if (!out.ok) store.Log("舊表單更名未完成:" + dir.string() + " " + out.error);
        }

        // The folder itself.
        if (BaseDocNo(folder) != oldDocNo || oldDocNo == newDocNo) continue;
        // Only the document number is swapped, so a copy suffix stays: old number plus "(2)"
        // becomes new number plus "(2)".
        const std::string renamed = replaceAll(folder, oldDocNo, newDocNo);
        requireSafeNameComponent(renamed, "document folder");
        // Checked first because a POSIX rename replaces an existing empty directory.
        if (folderExists(caseDir, renamed)) {
            store.Log("舊文件資料夾未更名,已有資料夾:" + renamed);
            continue;
        }
        std::error_code ec;
        fs::rename(dir, caseDir / renamed, ec);
        if (ec) {
            store.Log("舊文件資料夾未更名:" + folder + " " + ec.message());
            continue;
        }
        // Read again: only this line changes.
        std::vector<CaseDocEntry> now = ReadCaseDocList(caseDir);
        // The line is changed only if position and name both still match the snapshot taken before
        // the loop.
        if (i < now.size() && now[i].folder == folder) now[i].folder = renamed;
        WriteCaseDocList(caseDir, now);
    }
}

void ApplyRequestedCopies(StoreOps& store, const std::string& caseId) {
    const SessionParams& p = store.Params();
    const std::vector<std::string> docNos = SplitTabList(p.FC_DocNoList);
    const std::vector<std::string> names = SplitTabList(p.FC_DocNameList);
    const fs::path caseDir = store.CaseDir(caseId);
    std::vector<CaseDocEntry> entries = ReadCaseDocList(caseDir);
    for (CaseDocEntry& e : entries) {
        e.copies = 0;
        // Folders of the same base number get the full count each: with a number listed twice,
        // every one of its folders gets 2.
        if (const int k = countOf(docNos, BaseDocNo(e.folder)); k > 0) e.copies = k;
        if (names.empty()) continue;
        const std::string name = store.CustomDocName(caseDir, e.folder);
        if (name.empty()) continue;
        // A custom name found in the list overrides the count from the document number; a name not
        // listed leaves that count.
        if (const int k = countOf(names, name); k > 0) e.copies = k;
    }
    WriteCaseDocList(caseDir, entries);
}

void PrepareRequestedDocs(StoreOps& store, const std::string& caseId) {
    const SessionParams& p = store.Params();
    const std::vector<std::string> docNos = SplitTabList(p.FC_DocNoList);
    const std::vector<std::string> names = SplitTabList(p.FC_DocNameList);
    const fs::path caseDir = store.CaseDir(caseId);
    const bool oldVod = p.FIs_OldCase == "Y" && p.FWork_no == "VOD";
    const std::string renamedDocNo = store.DocNoOfForm(kOldVodFormID);

    for (size_t i = 0; i < docNos.size(); ++i) {
        const std::string& d = docNos[i];
        // Document folders are made from these entries.
        requireSafeNameComponent(d, "document number");
        // No folder or copy count is made for the old form's number in such a case.
        if (oldVod && d == renamedDocNo) continue;
        const int have = store.TotalCopies(caseId, d);
        std::string folder;
        if (store.IsDividedDoc(d)) {
            // Which copy this entry asks for: in the list A, B, A the entry at i = 2 gives j = 2.
            const int j = static_cast<int>(std::count(docNos.begin(), docNos.begin() + i + 1, d));
            // Copy j is present when the case has at least j copies, when its numbered folder
            // exists or, for the first, when the bare folder exists.
            if (have >= j || folderExists(caseDir, d + "(" + std::to_string(j) + ")") ||
                (j == 1 && folderExists(caseDir, d)))
                continue;
            folder = store.NextCopyFolder(caseDir, d);
        } else {
            folder = d;
        }
        if (!folderExists(caseDir, folder)) {
            fs::create_directories(caseDir / folder);
            store.EditCaseDocList('A', kByName, 1, folder, caseId);
        }
        if (!store.IsDividedDoc(d)) store.SetCopies(caseId, d, countOf(docNos, d));
    }

    for (const std::string& name : names) {
        // The count covers the whole list, so a repeated name asks for the same number on each
        // pass and does not add up.
        const int n = countOf(names, name);
        if (store.CustomNameExists(caseDir, name)) {
            store.SetCopies(caseId, store.CustomDocByName(caseDir, name), n);
            continue;
        }
        const std::string d = store.AddCustomDoc(caseDir, name);
        if (!folderExists(caseDir, d)) {
            fs::create_directories(caseDir / d);
            store.EditCaseDocList('A', kByName, n, d, caseId);
        }
    }
}

}  // namespace qs

/*
 * Brings the chosen folders of an old case into the current one, one choice at a time. The two old
 * page lists are read once; line i of one belongs to line i of the other. Each choice then gets a
 * target folder, an entry in the case's document list, its pages, and last a link on both sides.
 * The page list is rewritten after each copied file, so a break midway leaves a list that names
 * finished copies only. An exception ends the run where it stands, and the choices before it stay
 * stored.
 */
#include "auxiliary/old_case_reuse.h"

#include <algorithm>

#include "store/case_files.h"
#include "store/page_name.h"
#include "store/store_ops.h"
#include "store/use_case.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// The dot is kept: "a.b.tif" gives ".tif", and a name without a dot gives an empty string.
std::string extensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The old folder's copies: its line of CaseDocNo_Copies.dat, else the
// record's count for the document (by name for a custom document), else 1.
int oldCopies(const fs::path& oldDir, const std::string& folder, const std::string& docNo,
              const std::string& name, const OldCaseRecord& record) {
    const std::vector<std::string> folders = readList(oldDir / "CaseDocNo.dat", "UTF-8");
    const fs::path copiesFile = resolveName(oldDir, "CaseDocNo_Copies.dat");
    std::error_code ec;
    // Once the copies file exists it decides alone: a folder without a line, or a line that is no
    // positive number, counts as 1 without asking the record.
    if (fs::exists(copiesFile, ec)) {
        const std::vector<std::string> copies = readList(copiesFile, "UTF-8");
        for (std::size_t i = 0; i < folders.size() && i < copies.size(); ++i)
            if (folders[i] == folder) {
                try {
                    const int n = std::stoi(copies[i]);
                    if (n > 0) return n;
                } catch (...) {
                }
                return 1;
            }
        return 1;
    }
    int n = record.CopiesGiven(docNo);
    if (n == 0 && docNo.starts_with("ZZZZZ")) n = record.CopiesGiven(name);
    return n > 0 ? n : 1;
}

}  // namespace

ReuseOutcome ReuseOldCaseDocs(StoreOps& store, const std::string& caseId, const fs::path& oldDir,
                              const OldCaseRecord& record,
                              const std::vector<TOldCaseInfoModel::Choice>& chosen) {
    ReuseOutcome out;
    const fs::path caseDir = store.CaseDir(caseId);
    const std::string oldCaseNo = record.caseNo;
    requireSafeNameComponent(oldCaseNo, "old case number");
    const std::vector<std::string> oldPages = readList(oldDir / "Context.dat", "UTF-8");
    const std::vector<std::string> oldDirs = readList(oldDir / "DocDir.dat", "UTF-8");

    for (const TOldCaseInfoModel::Choice& choice : chosen) {
        requireSafeNameComponent(choice.folder, "document folder");
        const std::string docNo = BaseDocNo(choice.folder);
        const bool custom = docNo.starts_with("ZZZZZ");

        // 1. The folder in the current case.
        std::string folder;
        if (custom)
            folder = store.AddCustomDoc(caseDir, choice.name);
        else if (store.IsDividedDoc(docNo))
            folder = store.NextCopyFolder(caseDir, docNo);
        else
            folder = docNo;
        // The name may come from the store, so it is checked before it becomes part of a path.
        requireSafeNameComponent(folder, "document folder");
        store.MarkDocEdited('A', caseId, folder);

        // 2. A new folder is listed once, with the old folder's copies.
        const fs::path dir = caseDir / folder;
        // Read anew for each choice, because an earlier choice may have added this same folder.
        const std::vector<CaseDocEntry> entries = ReadCaseDocList(caseDir);
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const CaseDocEntry& e) {
            return sameNameIgnoringCase(e.folder, folder);
        });
        std::error_code ec;
        if (!listed)
            store.EditCaseDocList('A', 0, oldCopies(oldDir, choice.folder, docNo, choice.name, record),
                                  folder, caseId);
        fs::create_directories(dir);

        // 3. The pages: each file in full first, then the list naming it.
        const std::string customForm = custom ? store.CustomDocFormID(caseDir, folder) : std::string();
        // Numbering continues after the pages already there: with three pages listed, the first
        // copy becomes number 4.
        std::vector<std::string> list = store.LoadPageList(dir);
        for (std::size_t i = 0; i < oldDirs.size() && i < oldPages.size(); ++i) {
            if (oldDirs[i] != choice.folder) continue;
            const std::string& page = oldPages[i];
            // A page left out here uses up no number, since numbers follow the length of the new
            // list.
            if (!isSafeNameComponent(page)) continue;
            const int number = static_cast<int>(list.size()) + 1;
            const std::string name = custom ? MakePageName(number, customForm, extensionOf(page))
                                            : MakePageName(number, "", "") + PageNameSuffix(page);
            // Overwriting lets a rerun replace a file that a broken run copied but did not list
            // yet.
            fs::copy_file(resolveName(oldDir, page), dir / name, fs::copy_options::overwrite_existing);
            list.push_back(name);
            WritePageList(dir, list);
            ++out.pages;
        }

        // 4. The reuse on both sides.
        WriteUseCaseLink(caseDir, "", oldCaseNo, folder);
        WriteUseCaseLink(oldDir, caseId, "", choice.folder);
        writeList(oldDir / "UseCase.dat", {"Y"}, FileEncoding::Utf8);
        // Two old copies of a document without copy folders land in one folder, which is reported
        // once while its pages add up.
        if (std::find(out.folders.begin(), out.folders.end(), folder) == out.folders.end())
            out.folders.push_back(folder);
    }
    return out;
}

}  // namespace qs

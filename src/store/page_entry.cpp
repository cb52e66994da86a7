#include "store/page_entry.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "check/check_state.h"
#include "settings/scan_mode.h"
#include "store/case_files.h"
#include "store/page_name.h"
#include "store/store_ops.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

bool listedIgnoringCase(const std::vector<std::string>& listed, const std::string& name) {
    return std::any_of(listed.begin(), listed.end(),
                       [&name](const std::string& line) { return sameNameIgnoringCase(line, name); });
}

}  // namespace

PageEntry::PageEntry(StoreOps& store) : store_(store) {}

fs::path PageEntry::PrepareFolder(const std::string& caseId, const std::string& docFolder) {
    requireSafeNameComponent(caseId, "case number");
    const std::string folder = docFolder.empty() ? store_.FAttachFolder() : docFolder;
    requireSafeNameComponent(folder, "document folder");
    ForceFolders(store_.CaseDir(caseId));
    // The line before the folder: a kill in between leaves a listed folder
    // without pages, which the tree does not show. A folder that is on disk
    // but not listed (left by a kill of an older version) is listed now.
    if (!IsAttachFolder(folder)) {
        const std::vector<CaseDocEntry> docs = ReadCaseDocList(store_.CaseDir(caseId));
        const bool listed = std::any_of(docs.begin(), docs.end(),
                                        [&folder](const CaseDocEntry& e) { return e.folder == folder; });
        if (!listed) store_.EditCaseDocList('A', kByName, 1, folder, caseId);
    }
    return ForceFolders(store_.DocDir(caseId, folder));
}

bool PageEntry::RegisterCase(const std::string& caseId) {
    requireSafeNameComponent(caseId, "case number");
    const fs::path caseDir = ForceFolders(store_.CaseDir(caseId));
    const std::vector<std::string> cases = ReadCaseList(store_.WorkDir());
    const bool added = std::find(cases.begin(), cases.end(), caseId) == cases.end();
    if (added) store_.EditCaseList('A', kByName, caseId);
    store_.SaveCaseIndex(caseDir);
    return added;
}

// NNN[_FormID]ext with NNN the folder's page count + 1. A name that a
// listed page holds (numbers out of step after a removal, or a page moved
// within its own folder) moves on to the next number. A file of that name
// that the list does not name is a page a kill left after writing it and
// before listing it: it is listed now rather than overwritten.
std::string PageEntry::nextPageName(const std::string& caseId, const std::string& docFolder,
                                    const fs::path& dir, const std::string& suffix) {
    std::vector<std::string> listed = store_.LoadPageList(dir);
    for (int n = static_cast<int>(listed.size()) + 1;; ++n) {
        const std::string name = MakePageName(n, "", suffix);
        if (listedIgnoringCase(listed, name)) continue;
        std::error_code ec;
        const fs::path onDisk = resolveName(dir, name);
        if (!fs::exists(fs::symlink_status(onDisk, ec))) return name;
        const std::string actual = onDisk.filename().string();
        if (!fs::is_regular_file(fs::symlink_status(onDisk, ec)) || !isSafeNameComponent(actual)) continue;
        store_.Log("unlisted page file " + (dir / actual).string() + " taken into the list");
        ResetCheckResult(store_.CaseDir(caseId));
        store_.EditPageList('A', kByName, actual, docFolder, caseId);
        listed.push_back(actual);
        n = static_cast<int>(listed.size());
    }
}

PageSlot PageEntry::Reserve(const std::string& caseId, const std::string& docFolder,
                            const std::string& formId, const std::string& extension) {
    PageSlot slot;
    slot.caseId = caseId;
    slot.docFolder = docFolder.empty() ? store_.FAttachFolder() : docFolder;
    slot.dir = PrepareFolder(caseId, slot.docFolder);
    const std::string suffix = (formId.empty() ? std::string() : "_" + formId) + extension;
    slot.name = nextPageName(caseId, slot.docFolder, slot.dir, suffix);
    requireSafeNameComponent(slot.name, "page name");
    return slot;
}

void PageEntry::Commit(const PageSlot& slot, std::string_view bytes) {
    requireSafeNameComponent(slot.name, "page name");
    ResetCheckResult(store_.CaseDir(slot.caseId));
    const fs::path file = slot.Path();
    writeFileAtomic(file, bytes);
    try {
        store_.EditPageList('A', kByName, slot.name, slot.docFolder, slot.caseId);
    } catch (const Error&) {
        // The list may be on disk although the write reported a failure (a
        // folder flush after the rename): the file goes only when no line
        // names it.
        bool listed = true;
        try {
            const std::vector<std::string> lines = store_.LoadPageList(slot.dir);
            listed = std::find(lines.begin(), lines.end(), slot.name) != lines.end();
        } catch (const Error&) {
        }
        std::error_code ec;
        if (!listed) fs::remove(file, ec);
        throw;
    }
}

PageSlot PageEntry::Enter(const std::string& caseId, const std::string& docFolder, const std::string& formId,
                          const std::string& extension, std::string_view bytes) {
    const PageSlot slot = Reserve(caseId, docFolder, formId, extension);
    Commit(slot, bytes);
    return slot;
}

PageSlot PageEntry::Copy(const fs::path& page, const std::string& targetCase, const std::string& targetFolder,
                         const std::string& formId) {
    const std::string sourceName = page.filename().string();
    const fs::path source = FileInFolder(page.parent_path(), sourceName, "page name");
    std::string bytes;
    if (!readFileBytes(source, bytes)) throw Error("\"" + source.string() + "\" cannot be read");
    return Enter(targetCase, targetFolder, formId, fs::path(sourceName).extension().string(), bytes);
}

PageSlot PageEntry::Move(const fs::path& page, const std::string& sourceCase, const std::string& targetCase,
                         const std::string& targetFolder, const std::string& formId) {
    const PageSlot slot = Copy(page, targetCase, targetFolder, formId);
    // The copy is written and listed: now the page may leave its source.
    requireSafeNameComponent(sourceCase, "case number");
    ResetCheckResult(store_.CaseDir(sourceCase));
    store_.RemovePage(page.parent_path(), page.filename().string(), sourceCase);
    return slot;
}

bool TakesSupplementPages(const StoreOps& store, const std::string& caseId, const std::string& docFolder) {
    if (docFolder.empty() || !isSafeNameComponent(docFolder)) return false;
    const fs::path folder = store.DocDir(caseId, docFolder);
    for (const std::string& page : store.LoadPageList(folder))
        if (!isSafeNameComponent(page) || store.IsExistingPage(folder / page)) return false;
    return true;
}

}  // namespace qs

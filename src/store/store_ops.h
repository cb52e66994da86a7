// The operations on the case store. Commands never touch the case files
// directly: they call these, which read a file, apply one change and write it
// back at once. The operations also carry the rules that decide where a page
// goes (document folder, copy folder, attachment folder), how pages are
// renumbered and regrouped, which documents and forms a session may see or
// assign, how page totals are counted and how custom documents are made.
//
// A CaseId is a case folder name, a DocFolder a document folder name (empty
// means the session's attachment folder where noted), a Dir a full folder
// path. Names read from lists or given by callers are checked before they
// become path components (UnsafeNameError). Apart from FCreditAnswer, the
// server pages' digests and a digest cache, nothing is kept in memory.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "reference/ref_tables.h"
#include "settings/session_params.h"
#include "store/case_files.h"
#include "store/page_renamer.h"
#include "store/work_dir.h"

namespace qs {

// Op of the list edits: 'A' append, 'D' delete, 'E' replace, 'I' insert.
// D with index -1 deletes the first line equal to the name (none: nothing).
inline constexpr int kByName = -1;

struct StoreTotalsResult {
    int cases = 0;
    int pages = 0;
};

// MD5 of the file's bytes from offset 1024 to the end, as 32 upper-case
// hexadecimal digits (a file of 1024 bytes or less gives the digest of no
// bytes). Throws qs::Error when the file cannot be read.
std::string PageDigest(const std::filesystem::path& file);

class StoreOps {
  public:
    using LogFn = std::function<void(const std::string& text)>;

    StoreOps(std::filesystem::path workDir, const SessionParams& params, const RefTables& tables,
             MessageLookup lookup = {});

    const std::filesystem::path& WorkDir() const { return workDir_; }
    const SessionParams& Params() const { return params_; }
    const RefTables& Tables() const { return tables_; }
    const std::string& FAttachFolder() const { return attachFolder_; }
    std::string L(const std::string& text) const { return lookup_ ? lookup_(text) : text; }

    // Log lines of the operations ("產文件樹開始", renames that were refused, ...).
    void SetLog(LogFn log) { log_ = std::move(log); }
    void Log(const std::string& text) const {
        if (log_) log_(text);
    }
    // How page files are renamed; tests put a failing rename here.
    void SetRename(RenameFn rename) { rename_ = std::move(rename); }

    // The answer to "是否新增授信卷" ("Y", "N" or empty), kept across case selections.
    std::string FCreditAnswer;

    // Digests of the pages that came from the server with the case.
    void SetExistImgList(std::vector<std::string> digests);
    const std::vector<std::string>& ExistImgList() const { return existImgList_; }

    // ---- paths ----
    std::filesystem::path CaseDir(std::string_view caseId) const;
    // The folder of a document (empty: the attachment folder) of a case.
    std::filesystem::path DocDir(std::string_view caseId, std::string_view docFolder) const;

    // ---- list edits ----
    void EditCaseList(char op, int index, const std::string& caseId);
    void EditCaseDocList(char op, int index, int copies, const std::string& docFolder,
                         const std::string& caseId);
    void EditPageList(char op, int index, const std::string& pageName, const std::string& docFolder,
                      const std::string& caseId);
    void EditAttachList(char op, int index, const std::string& name, const std::string& caseId);
    void MarkDocEdited(char op, const std::string& caseId, const std::string& docFolder);

    // ---- forms and documents ----
    std::string DocNoOfForm(std::string_view formId) const { return tables_.DocNoOfForm(formId); }
    bool IsValidFormID(std::string_view formId, bool checkDates) const;
    bool IsDividedDoc(std::string_view docNo) const;
    bool IsWarehouseDoc(std::string_view docNo) const;
    bool IsSessionDoc(std::string_view docNo) const;
    bool FormSelectable(std::string_view formId) const;
    std::string DocDisplayName(const std::string& caseId, const std::string& docNo) const;
    std::string FormDisplayName(const std::string& caseId, const std::string& formId) const;

    // ---- counts and copies ----
    int PageCount(const std::string& caseId, const std::string& docFolder) const;
    int CasePageTotal(const std::string& caseId) const;
    StoreTotalsResult StoreTotals() const;
    int CopiesOf(const std::string& caseId, const std::string& docFolder) const;
    void SetCopies(const std::string& caseId, const std::string& docFolder, int copies);
    int TotalCopies(const std::string& caseId, const std::string& docNo) const;

    // ---- where a page goes ----
    std::string LastDocFolder(const std::string& caseId, const std::string& docNo) const;
    std::string NextCopyFolder(const std::filesystem::path& caseDir, const std::string& docNo) const;
    std::string TargetDocFolder(const std::string& caseId, const std::string& formId,
                                const std::string& candidate) const;
    std::string DocFolderOfPath(const std::filesystem::path& dir, const std::string& caseId) const;

    // ---- existing pages ----
    bool IsExistingPage(const std::filesystem::path& file) const;

    // ---- renaming and removing pages ----
    // The folder's page list, after finishing a rename batch a crash interrupted.
    std::vector<std::string> LoadPageList(const std::filesystem::path& dir) const;
    // Renames the pages to 001.. in list order; the list as written (the old
    // one when the renames were refused).
    RenameOutcome RenumberPages(const std::filesystem::path& dir) const;
    RenameOutcome RegroupPages(const std::string& caseId, const std::string& docFolder) const;
    // The same with the folder's list as just loaded by LoadPageList.
    RenameOutcome RegroupPages(const std::filesystem::path& dir, const std::vector<std::string>& list) const;
    void RemovePage(const std::filesystem::path& dir, const std::string& pageName, const std::string& caseId);
    void RemoveFormPages(const std::string& caseId, const std::string& docFolder, const std::string& formId);
    void ClearDocFolder(const std::filesystem::path& dir, const std::string& docNo);
    // A document folder with all its pages: its CaseDocNo.dat line first,
    // then the folder (store_removal.h).
    void RemoveDocument(const std::string& caseId, const std::string& docFolder);
    // A whole case: its CaseList.dat line first, then the folder. Throws
    // qs::Error when the folder cannot be moved (the case then stays whole).
    void RemoveCase(const std::string& caseId);

    // ---- cases ----
    std::optional<std::string> NewUnnumberedCaseID() const;
    void CreateStartCase();

    // ---- custom documents and links ----
    std::string AddCustomDoc(const std::filesystem::path& caseDir, const std::string& name) const;
    std::string CustomDocByName(const std::filesystem::path& caseDir, const std::string& name) const;
    bool CustomNameExists(const std::filesystem::path& caseDir, const std::string& name) const;
    std::string CustomDocName(const std::filesystem::path& caseDir, const std::string& docNo) const;
    std::string CustomDocFormID(const std::filesystem::path& caseDir, const std::string& docNo) const;
    void EraseCustomDoc(const std::filesystem::path& caseDir, const std::string& docNo) const;
    bool IsCustomFormID(const std::filesystem::path& caseDir, std::string_view formId) const;
    // Kind 'F' (FROM_CASEID) or 'T' (TO_CASEID).
    std::string ReadUseCaseLink(char kind, const std::filesystem::path& caseDir,
                                const std::string& docFolder) const;
    // Op 'A' writes both keys, 'D' erases the section.
    void WriteUseCaseLink(char op, const std::filesystem::path& caseDir, const std::string& toCase,
                          const std::string& fromCase, const std::string& docFolder) const;

    // ---- credit-volume answer ----
    void SaveCaseIndex(const std::filesystem::path& caseDir);
    void LoadCaseIndex(const std::filesystem::path& caseDir);

    // ---- flat page lists ----
    bool BuildDocLists(const std::filesystem::path& dir) const;

    // The pages of a document folder that count for the session: all of
    // them, or without the existing pages of a non-warehouse document when
    // FWH_category is "N" and FIs_In_Wh "Y"; nullopt when the session does
    // not see the document at all.
    std::optional<std::vector<std::string>> SessionPages(const std::filesystem::path& dir,
                                                         const std::string& baseDocNo,
                                                         std::vector<std::string> pages) const;
    bool KeepsAllDocuments() const { return params_.FWH_category == "N" && params_.FIs_In_Wh == "Y"; }

  private:
    using PagePlan = std::function<std::vector<PageMove>(const std::vector<std::string>&)>;
    RenameOutcome ApplyPagePlan(const std::filesystem::path& dir, const std::vector<std::string>& list,
                                const PagePlan& plan, const std::string& failureLog) const;
    std::string docFolderOrAttach(const std::string& docFolder) const {
        return docFolder.empty() ? attachFolder_ : docFolder;
    }
    int countNonExisting(const std::filesystem::path& dir, const std::vector<std::string>& pages) const;

    std::filesystem::path workDir_;
    const SessionParams& params_;
    const RefTables& tables_;
    MessageLookup lookup_;
    std::string attachFolder_;
    LogFn log_;
    RenameFn rename_ = RenameNoReplace;
    std::vector<std::string> existImgList_;
    std::unordered_set<std::string> existSet_;  // upper case
    struct CachedDigest {
        long long size;
        long long mtime;
        std::string digest;
    };
    mutable std::map<std::string, CachedDigest> digestCache_;
};

}  // namespace qs

#include "store/store_ops.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>

#include "settings/scan_mode.h"
#include "store/att_context.h"
#include "store/custom_docs.h"
#include "store/locale_compare.h"
#include "store/page_name.h"
#include "store/store_removal.h"
#include "store/use_case.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "support/string_utils.h"
#include "support/text.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// A folder path without its final separator ("a/b/" → "a/b").
fs::path withoutSlash(const fs::path& dir) {
    return dir.has_filename() ? dir : dir.parent_path();
}

// The extension of a page name: from its last "." (empty without one).
std::string extensionOf(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

// One change to a list of items, as the list edits of the store make it.
template <typename T, typename Same>
bool applyEdit(std::vector<T>& items, char op, int index, T item, Same same, const std::string& file) {
    auto badIndex = [&]() {
        return Error("\"" + file + "\": line index " + std::to_string(index) + " is out of range (0.." +
                     std::to_string(static_cast<long long>(items.size()) - 1) + ")");
    };
    const auto size = static_cast<long long>(items.size());
    switch (op) {
        case 'A':
            items.push_back(std::move(item));
            return true;
        case 'D':
            if (index == kByName) {
                auto it = std::find_if(items.begin(), items.end(), [&](const T& x) { return same(x, item); });
                if (it == items.end()) return false;
                items.erase(it);
                return true;
            }
            if (index < 0 || index >= size) throw badIndex();
            items.erase(items.begin() + index);
            return true;
        case 'E':
            if (index < 0 || index >= size) throw badIndex();
            items[static_cast<size_t>(index)] = std::move(item);
            return true;
        case 'I':
            if (index < 0 || index > size) throw badIndex();
            items.insert(items.begin() + index, std::move(item));
            return true;
        default:
            throw Error("\"" + file + "\": unknown list edit '" + std::string(1, op) + "'");
    }
}

bool sameText(const std::string& a, const std::string& b) {
    return a == b;
}

}  // namespace

std::string PageDigest(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("cannot read \"" + file.string() + "\"");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw Error("MD5 is not available");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size > 1024) {
        in.seekg(1024);
        char buf[65536];
        while (in) {
            in.read(buf, sizeof buf);
            if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(in.gcount()));
        }
        if (!in.eof()) throw Error("cannot read \"" + file.string() + "\"");
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

StoreOps::StoreOps(fs::path workDir, const SessionParams& params, const RefTables& tables,
                   MessageLookup lookup)
    : workDir_(std::move(workDir)),
      params_(params),
      tables_(tables),
      lookup_(std::move(lookup)),
      attachFolder_(AttachFolderFor(params)) {}

void StoreOps::SetExistImgList(std::vector<std::string> digests) {
    existImgList_ = std::move(digests);
    existSet_.clear();
    for (const std::string& d : existImgList_) existSet_.insert(AsciiUppered(d));
}

// ---- paths ----

fs::path StoreOps::CaseDir(std::string_view caseId) const {
    return CaseDirOf(workDir_, caseId);
}

fs::path StoreOps::DocDir(std::string_view caseId, std::string_view docFolder) const {
    return DocFolderDirOf(CaseDir(caseId), docFolder.empty() ? std::string_view(attachFolder_) : docFolder);
}

// ---- list edits ----

void StoreOps::EditCaseList(char op, int index, const std::string& caseId) {
    if (op != 'D') requireSafeNameComponent(caseId, "case number");
    std::vector<std::string> lines = ReadCaseList(workDir_);
    if (applyEdit(lines, op, index, caseId, sameText, kCaseListFile)) WriteCaseList(workDir_, lines);
}

void StoreOps::EditCaseDocList(char op, int index, int copies, const std::string& docFolder,
                               const std::string& caseId) {
    if (op != 'D') requireSafeNameComponent(docFolder, "document folder");
    const fs::path caseDir = CaseDir(caseId);
    std::vector<CaseDocEntry> entries = ReadCaseDocList(caseDir);
    std::string touched = docFolder;
    if (op == 'D' && index >= 0 && index < static_cast<int>(entries.size()))
        touched = entries[static_cast<size_t>(index)].folder;
    auto same = [](const CaseDocEntry& a, const CaseDocEntry& b) { return a.folder == b.folder; };
    if (!applyEdit(entries, op, index, CaseDocEntry{docFolder, copies}, same, kCaseDocNoFile)) return;
    WriteCaseDocList(caseDir, entries);
    if (op == 'A' || op == 'D') MarkDocEdited('A', caseId, touched);
}

void StoreOps::EditPageList(char op, int index, const std::string& pageName, const std::string& docFolder,
                            const std::string& caseId) {
    if (op != 'D') requireSafeNameComponent(pageName, "page name");
    const std::string folder = docFolderOrAttach(docFolder);
    MarkDocEdited('A', caseId, folder);
    const fs::path dir = DocDir(caseId, folder);
    std::vector<std::string> lines = LoadPageList(dir);
    if (applyEdit(lines, op, index, pageName, sameText, kPageListFile)) WritePageList(dir, lines);
}

void StoreOps::EditAttachList(char op, int index, const std::string& name, const std::string& caseId) {
    if (op != 'D') requireSafeNameComponent(name, "attached file");
    const fs::path caseDir = CaseDir(caseId);
    std::vector<std::string> lines = ReadAttachList(caseDir);
    if (applyEdit(lines, op, index, name, sameText, kAttachListFile)) WriteAttachList(caseDir, lines);
}

void StoreOps::MarkDocEdited(char op, const std::string& caseId, const std::string& docFolder) {
    const fs::path caseDir = CaseDir(caseId);
    if (op == 'A')
        AddEditedDocDir(caseDir, docFolder);
    else if (op == 'D')
        RemoveEditedDocDir(caseDir, docFolder);
    else
        throw Error(std::string("\"") + kEditedDocDirFile + "\": unknown edit '" + std::string(1, op) + "'");
}

// ---- forms and documents ----

bool StoreOps::IsValidFormID(std::string_view formId, bool checkDates) const {
    if (formId.empty()) return true;
    const int index = tables_.FormIndexOf(formId);
    if (index < 0) return false;
    if (!checkDates) return true;
    const std::string& docNo = tables_.FormDocNoList.at(static_cast<size_t>(index));
    const std::size_t row =
        RefTables::FindRow(tables_.Doc_Inf_List, {"DOC_NO", "DOC_VERSION"}, {docNo, FormVersion(formId)});
    if (row == 0) return false;
    std::string start = tables_.Doc_Inf_List.Field("START_DATE", row);
    std::string stop = tables_.Doc_Inf_List.Field("STOP_DATE", row);
    if (start.empty()) start = "00000000";
    if (stop.empty()) stop = "99999999";
    return start <= tables_.FServerDate && tables_.FServerDate <= stop;
}

bool StoreOps::IsDividedDoc(std::string_view docNo) const {
    const std::size_t row = RefTables::FindRow(tables_.Doc_Inf_List, {"DOC_NO"}, {std::string(docNo)});
    return row != 0 && tables_.Doc_Inf_List.Field("IS_DOC_DIV", row) == "Y";
}

bool StoreOps::IsWarehouseDoc(std::string_view docNo) const {
    return docNo.starts_with(kWarehouseCustomPrefix) || tables_.IsInWarehouse(docNo);
}

bool StoreOps::IsSessionDoc(std::string_view docNo) const {
    if (params_.FIs_In_Wh == "Y") return IsWarehouseDoc(docNo) && docNo != kSAttachFolder;
    if (params_.FIs_In_Wh == "N") return !IsWarehouseDoc(docNo) && docNo != kAttachFolder;
    return true;
}

bool StoreOps::FormSelectable(std::string_view formId) const {
    const std::string d = DocNoOfForm(formId);
    const bool always = IsAttachFolder(d) || d.starts_with(kWarehouseCustomPrefix);
    if (params_.FIs_In_Wh == "Y") return params_.FWH_category == "N" || IsWarehouseDoc(d) || always;
    if (params_.FIs_In_Wh == "N") return !IsWarehouseDoc(d) || always;
    return true;
}

std::string StoreOps::DocDisplayName(const std::string& caseId, const std::string& docNo) const {
    if (docNo == attachFolder_) return L("未歸類");
    const std::size_t row = RefTables::FindRow(tables_.Doc_Inf_List, {"DOC_NO"}, {docNo});
    std::string name = row ? tables_.Doc_Inf_List.Field("DOC_U_DESC", row) : std::string();
    if (name.empty() && isSafeNameComponent(docNo)) name = qs::CustomDocName(CaseDir(caseId), docNo);
    return name;
}

std::string StoreOps::FormDisplayName(const std::string& caseId, const std::string& formId) const {
    if (formId.empty() || IsAttachFolder(formId)) return L("未歸類");
    const std::size_t row = RefTables::FindRow(tables_.FORM_INF_List, {"T1.FORM_ID"}, {formId});
    std::string name = row ? tables_.FORM_INF_List.Field("T1.FORM_DESC", row) : std::string();
    if (name.empty()) {
        const std::string docNo = DocNoOfForm(formId);
        if (isSafeNameComponent(docNo)) name = qs::CustomDocName(CaseDir(caseId), docNo);
    }
    return name;
}

// ---- counts and copies ----

std::vector<std::string> StoreOps::LoadPageList(const fs::path& dir) const {
    struct stat st {};
    if (::stat((dir / kRenameJournalFile).c_str(), &st) == 0) {
        if (RecoverPageRenames(dir, rename_))
            Log("page renames in \"" + dir.string() + "\" finished after a break");
    }
    return ReadPageList(dir);
}

int StoreOps::countNonExisting(const fs::path& dir, const std::vector<std::string>& pages) const {
    if (existSet_.empty()) return static_cast<int>(pages.size());
    int n = 0;
    for (const std::string& p : pages)
        if (!isSafeNameComponent(p) || !IsExistingPage(dir / p)) ++n;
    return n;
}

std::optional<std::vector<std::string>> StoreOps::SessionPages(const fs::path& dir,
                                                               const std::string& baseDocNo,
                                                               std::vector<std::string> pages) const {
    if (KeepsAllDocuments()) {
        if (!IsWarehouseDoc(baseDocNo) && !existSet_.empty()) {
            std::erase_if(pages, [&](const std::string& p) {
                return isSafeNameComponent(p) && IsExistingPage(dir / p);
            });
        }
        return pages;
    }
    if (!IsSessionDoc(baseDocNo)) return std::nullopt;
    return pages;
}

int StoreOps::PageCount(const std::string& caseId, const std::string& docFolder) const {
    return static_cast<int>(LoadPageList(DocDir(caseId, docFolder)).size());
}

int StoreOps::CasePageTotal(const std::string& caseId) const {
    const fs::path caseDir = CaseDir(caseId);
    int total = 0;
    for (const CaseDocEntry& e : ReadCaseDocList(caseDir)) {
        if (!isSafeNameComponent(e.folder)) continue;
        const fs::path dir = DocFolderDirOf(caseDir, e.folder);
        const std::string base = BaseDocNo(e.folder);
        if (!KeepsAllDocuments() && !IsSessionDoc(base)) continue;  // skip without reading
        auto pages = SessionPages(dir, base, LoadPageList(dir));
        if (pages) total += static_cast<int>(pages->size());
    }
    total += static_cast<int>(LoadPageList(DocFolderDirOf(caseDir, attachFolder_)).size());
    return total;
}

StoreTotalsResult StoreOps::StoreTotals() const {
    StoreTotalsResult r;
    const std::vector<std::string> cases = ReadCaseList(workDir_);
    r.cases = static_cast<int>(cases.size());
    for (const std::string& caseId : cases) {
        if (!isSafeNameComponent(caseId)) continue;
        const fs::path caseDir = CaseDir(caseId);
        for (const CaseDocEntry& e : ReadCaseDocList(caseDir)) {
            if (!isSafeNameComponent(e.folder) || !IsSessionDoc(BaseDocNo(e.folder))) continue;
            r.pages += static_cast<int>(LoadPageList(DocFolderDirOf(caseDir, e.folder)).size());
        }
        r.pages += static_cast<int>(LoadPageList(DocFolderDirOf(caseDir, attachFolder_)).size());
        if (!KeepsAllDocuments()) continue;
        for (const std::string& folder : ReadEditedDocDirs(caseDir)) {
            if (folder == attachFolder_ || !isSafeNameComponent(folder) || IsWarehouseDoc(BaseDocNo(folder)))
                continue;
            const fs::path dir = DocFolderDirOf(caseDir, folder);
            r.pages += countNonExisting(dir, LoadPageList(dir));
        }
    }
    return r;
}

int StoreOps::CopiesOf(const std::string& caseId, const std::string& docFolder) const {
    for (const CaseDocEntry& e : ReadCaseDocList(CaseDir(caseId)))
        if (e.folder == docFolder) return e.copies;
    return 1;
}

void StoreOps::SetCopies(const std::string& caseId, const std::string& docFolder, int copies) {
    const fs::path caseDir = CaseDir(caseId);
    std::vector<CaseDocEntry> entries = ReadCaseDocList(caseDir);
    for (CaseDocEntry& e : entries) {
        if (e.folder != docFolder) continue;
        e.copies = copies;
        WriteCaseDocList(caseDir, entries);
        return;
    }
}

int StoreOps::TotalCopies(const std::string& caseId, const std::string& docNo) const {
    int total = 0;
    for (const CaseDocEntry& e : ReadCaseDocList(CaseDir(caseId)))
        if (BaseDocNo(e.folder) == docNo) total += e.copies;
    return total;
}

// ---- where a page goes ----

std::string StoreOps::LastDocFolder(const std::string& caseId, const std::string& docNo) const {
    const std::vector<CaseDocEntry> entries = ReadCaseDocList(CaseDir(caseId));
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->folder.starts_with(docNo)) return it->folder;
    return {};
}

std::string StoreOps::NextCopyFolder(const fs::path& caseDir, const std::string& docNo) const {
    if (docNo.empty()) return attachFolder_;
    requireSafeNameComponent(docNo + "(1)", "document folder");
    for (int n = 1;; ++n) {
        std::string name = docNo + "(" + std::to_string(n) + ")";
        std::error_code ec;
        if (!fs::exists(resolveName(caseDir, name), ec)) return name;
    }
}

std::string StoreOps::TargetDocFolder(const std::string& caseId, const std::string& formId,
                                      const std::string& candidate) const {
    const std::string d = DocNoOfForm(formId);
    if (IsDividedDoc(d)) {
        const fs::path caseDir = CaseDir(caseId);
        if (candidate.empty()) return NextCopyFolder(caseDir, d);
        const std::vector<std::string> pages = LoadPageList(DocDir(caseId, candidate));
        if (FormPageKind(formId) == "01" && !pages.empty()) return NextCopyFolder(caseDir, d);
        if (!pages.empty() && isSafeNameComponent(pages.front()) &&
            IsExistingPage(DocDir(caseId, candidate) / pages.front()))
            return NextCopyFolder(caseDir, d);
        return candidate;
    }
    if (!d.empty()) return d;
    return attachFolder_;
}

std::string StoreOps::DocFolderOfPath(const fs::path& dir, const std::string& caseId) const {
    const std::string wanted = withoutSlash(dir).lexically_normal().string();
    const fs::path caseDir = CaseDir(caseId);
    const std::vector<CaseDocEntry> entries = ReadCaseDocList(caseDir);
    // The folder as the list spells it; letter case decides only when nothing matches exactly.
    for (const CaseDocEntry& e : entries)
        if ((caseDir / e.folder).lexically_normal().string() == wanted) return e.folder;
    for (const CaseDocEntry& e : entries)
        if (sameNameIgnoringCase((caseDir / e.folder).lexically_normal().string(), wanted)) return e.folder;
    return {};
}

// ---- existing pages ----

bool StoreOps::IsExistingPage(const fs::path& file) const {
    if (existSet_.empty()) return false;  // no digest can match: no need to read the file
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    auto it = digestCache_.find(file.string());
    if (it == digestCache_.end() || it->second.size != st.st_size || it->second.mtime != mtime) {
        std::string digest;
        try {
            digest = PageDigest(file);
        } catch (const Error&) {
            return false;
        }
        it = digestCache_.insert_or_assign(file.string(), CachedDigest{st.st_size, mtime, digest}).first;
    }
    return existSet_.count(it->second.digest) > 0;
}

// ---- renaming and removing pages ----

RenameOutcome StoreOps::RenumberPages(const fs::path& dir) const {
    const std::vector<std::string> list = LoadPageList(dir);
    auto plan = [](const std::vector<std::string>& pages) {
        std::vector<PageMove> moves;
        moves.reserve(pages.size());
        for (size_t i = 0; i < pages.size(); ++i)
            moves.push_back({pages[i], ZeroPad(static_cast<long long>(i + 1), 3) + PageNameSuffix(pages[i])});
        return moves;
    };
    return ApplyPagePlan(dir, list, plan, "頁面重新編號未完成:");
}

RenameOutcome StoreOps::RegroupPages(const std::string& caseId, const std::string& docFolder) const {
    const fs::path dir = DocDir(caseId, docFolder);
    return RegroupPages(dir, LoadPageList(dir));
}

RenameOutcome StoreOps::RegroupPages(const fs::path& dir, const std::vector<std::string>& list) const {
    auto plan = [](const std::vector<std::string>& pages) {
        std::vector<std::string> forms;
        for (const std::string& p : pages) forms.push_back(FormIDOfPage(p));
        std::vector<std::string> distinct = forms;
        std::sort(distinct.begin(), distinct.end(), [](const std::string& a, const std::string& b) {
            const int c = LocaleCompare(a, b, LetterCase::Ignore);
            return c != 0 ? c < 0 : a < b;
        });
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        std::vector<PageMove> moves;
        moves.reserve(pages.size());
        for (const std::string& form : distinct)
            for (size_t i = 0; i < pages.size(); ++i)
                if (forms[i] == form)
                    moves.push_back({pages[i], ZeroPad(static_cast<long long>(moves.size() + 1), 3) + "_" +
                                                   form + extensionOf(pages[i])});
        return moves;
    };
    return ApplyPagePlan(dir, list, plan, "頁面重新分組未完成:");
}

// Runs a renaming plan over a folder's page list: nothing to do when every
// page keeps its name and place; lines naming no file are dropped (and
// logged) before the plan is made again; then the batch renames.
RenameOutcome StoreOps::ApplyPagePlan(const fs::path& dir, const std::vector<std::string>& list,
                                      const PagePlan& plan, const std::string& failureLog) const {
    std::vector<PageMove> moves = plan(list);
    bool same = moves.size() == list.size();
    for (size_t i = 0; same && i < moves.size(); ++i)
        same = moves[i].from == list[i] && moves[i].to == list[i];
    if (same) {
        RenameOutcome out;
        out.pages = list;
        return out;
    }
    std::vector<std::string> missing;
    const std::vector<std::string> present = ListedPagesOnDisk(dir, list, &missing);
    if (!missing.empty()) {
        Log("頁面清單中的檔案不存在,已自清單移除:" + Join(missing, ","));
        moves = plan(present);
    }
    RenameOutcome out = RenameListedPages(dir, list, moves, rename_);
    if (!out.ok) Log(failureLog + out.error);
    return out;
}

void StoreOps::RemovePage(const fs::path& dir, const std::string& pageName, const std::string& caseId) {
    const fs::path file = FileInFolder(dir, pageName, "page name");
    // The line goes first and the file after it, so that a crash in between
    // leaves an unlisted file rather than a line naming no file. A page that
    // cannot be deleted gets its line back where it was.
    const std::string docFolder = DocFolderOfPath(dir, caseId);
    const std::vector<std::string> before = LoadPageList(dir);
    const auto at = std::find(before.begin(), before.end(), pageName);
    EditPageList('D', kByName, pageName, docFolder, caseId);
    std::error_code ec;
    if (!RemoveAside(file, rename_) && fs::exists(file, ec)) {
        Log("無法刪除頁面檔案:" + file.string());
        if (at != before.end()) WritePageList(dir, before);
    }
}

void StoreOps::RemoveFormPages(const std::string& caseId, const std::string& docFolder,
                               const std::string& formId) {
    const fs::path dir = DocDir(caseId, docFolder);
    const std::vector<std::string> pages = LoadPageList(dir);
    const bool protectExisting = ProtectsExistingPages(params_, *this);
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        if (FormIDOfPage(*it) != formId) continue;
        if (protectExisting && isSafeNameComponent(*it) && IsExistingPage(dir / *it)) break;
        RemovePage(dir, *it, caseId);
    }
    RenumberPages(dir);
}

void StoreOps::ClearDocFolder(const fs::path& dir, const std::string& docNo) {
    const std::vector<std::string> listed = LoadPageList(dir);
    std::vector<std::string> pages;
    std::vector<fs::path> doomed;
    for (const std::string& p : listed) {
        const bool mine = docNo == attachFolder_ || DocNoOfForm(FormIDOfPage(p)) == docNo;
        if (mine && isSafeNameComponent(p)) {
            const fs::path file = FileInFolder(dir, p, "page name");
            if (!IsExistingPage(file)) {
                doomed.push_back(file);
                continue;
            }
        }
        pages.push_back(p);
    }
    // The shorter list first, then the files: a crash in between leaves
    // unlisted files, never lines naming deleted ones. Files that cannot be
    // deleted are listed again.
    if (!doomed.empty()) {
        WritePageList(dir, pages);
        bool kept = false;
        for (const fs::path& file : doomed) {
            std::error_code ec;
            if (!RemoveAside(file, rename_) && fs::exists(file, ec)) {
                Log("無法刪除頁面檔案:" + file.string());
                kept = true;
            }
        }
        if (kept) {
            pages.clear();
            for (const std::string& p : listed) {
                std::error_code ec;
                if (!isSafeNameComponent(p) || fs::exists(FileInFolder(dir, p, "page name"), ec))
                    pages.push_back(p);
            }
            WritePageList(dir, pages);
        }
    }
    if (!pages.empty()) return;

    const fs::path folder = withoutSlash(dir);
    const std::string folderName = folder.filename().string();
    const std::string caseId = folder.parent_path().filename().string();
    EditCaseDocList('D', kByName, 0, folderName, caseId);
    RemoveAside(folder);
}

void StoreOps::RemoveDocument(const std::string& caseId, const std::string& docFolder) {
    const fs::path dir = DocDir(caseId, docFolder);
    EditCaseDocList('D', kByName, 0, docFolder, caseId);
    if (!RemoveAside(dir)) Log("無法刪除文件目錄:" + dir.string());
}

void StoreOps::RemoveCase(const std::string& caseId) {
    RemoveCaseFolder(workDir_, CaseDir(caseId), caseId);
}

// ---- cases ----

std::optional<std::string> StoreOps::NewUnnumberedCaseID() const {
    return qs::NewUnnumberedCaseID(workDir_, lookup_);
}

void StoreOps::CreateStartCase() {
    const fs::path caseDir = ForceFolders(CaseDir(params_.FCaseID));
    CreateEmptyPageList(caseDir);
    WriteCaseList(workDir_, {params_.FCaseID});
}

// ---- custom documents and links ----

std::string StoreOps::AddCustomDoc(const fs::path& caseDir, const std::string& name) const {
    return qs::AddCustomDoc(caseDir, name, CustomDocPrefix(params_));
}
std::string StoreOps::CustomDocByName(const fs::path& caseDir, const std::string& name) const {
    return qs::CustomDocByName(caseDir, name);
}
bool StoreOps::CustomNameExists(const fs::path& caseDir, const std::string& name) const {
    return qs::CustomNameExists(caseDir, name);
}
std::string StoreOps::CustomDocName(const fs::path& caseDir, const std::string& docNo) const {
    return qs::CustomDocName(caseDir, docNo);
}
std::string StoreOps::CustomDocFormID(const fs::path& caseDir, const std::string& docNo) const {
    return qs::CustomDocFormID(caseDir, docNo);
}
void StoreOps::EraseCustomDoc(const fs::path& caseDir, const std::string& docNo) const {
    qs::EraseCustomDoc(caseDir, docNo);
}
bool StoreOps::IsCustomFormID(const fs::path& caseDir, std::string_view formId) const {
    return qs::IsCustomFormID(caseDir, formId);
}

std::string StoreOps::ReadUseCaseLink(char kind, const fs::path& caseDir,
                                      const std::string& docFolder) const {
    return qs::ReadUseCaseLink(kind == 'T' ? UseCaseLink::To : UseCaseLink::From, caseDir, docFolder);
}

void StoreOps::WriteUseCaseLink(char op, const fs::path& caseDir, const std::string& toCase,
                                const std::string& fromCase, const std::string& docFolder) const {
    if (op == 'D')
        EraseUseCaseLink(caseDir, docFolder);
    else
        qs::WriteUseCaseLink(caseDir, toCase, fromCase, docFolder);
}

// ---- credit-volume answer ----

void StoreOps::SaveCaseIndex(const fs::path& caseDir) {
    if (caseDir.empty()) return;
    try {
        WriteCaseIndex(caseDir, FCreditAnswer);
    } catch (const std::exception& e) {
        Log(std::string("CaseIndex.dat 寫入失敗:") + e.what());
    }
}

void StoreOps::LoadCaseIndex(const fs::path& caseDir) {
    if (std::optional<std::string> answer = ReadCaseIndex(caseDir)) FCreditAnswer = *answer;
    if (FCreditAnswer.empty() && !params_.FLoanDoc_Value.empty()) {
        FCreditAnswer = params_.FLoanDoc_Value;
        SaveCaseIndex(caseDir);
    }
}

// ---- flat page lists ----

bool StoreOps::BuildDocLists(const fs::path& dir) const {
    return qs::BuildDocLists(dir, [this](std::string_view formId) { return DocNoOfForm(formId); });
}

}  // namespace qs

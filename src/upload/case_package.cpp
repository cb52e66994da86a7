// Case packaging: upload folder, list files, Img.zip, summary texts, and the
// unpacking of a downloaded case. See case_package.h.
#include "upload/case_package.h"

#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "check/check_state.h"
#include "settings/scan_mode.h"
#include "store/att_context.h"
#include "store/case_files.h"
#include "store/custom_docs.h"
#include "store/page_name.h"
#include "store/use_case.h"
#include "store/work_dir.h"
#include "support/codepage.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "support/string_utils.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// Case files copied into the upload folder (and back by the unpacking).
constexpr const char* kUploadCaseFiles[] = {kCaseDocNoFile, kCaseDocCopiesFile, kCustomDocFile,
                                            kCaseIndexFile, kInWhFile,          kUseCaseFile};
// Unlike the upload set, this one leaves out kCaseIndexFile and kInWhFile and brings back
// kDocDirFile, which BuildUploadDir does not copy but writes from the pages it packed.
constexpr const char* kDownloadCaseFiles[] = {kCaseDocNoFile, kCaseDocCopiesFile, kCustomDocFile,
                                              kUseCaseFile, kDocDirFile};
// Second place where the unpacking looks for an attachment that does not lie beside the downloaded
// pages.
constexpr char kAttFileFolder[] = "AttFile";

// A list of the upload folder: CR LF after every line, written in one go
// without the flushes of the store's atomic writes (the folder is rebuilt
// from the case at every submission).
void writeDerivedList(const fs::path& file, const std::vector<std::string>& lines,
                      FileEncoding encoding = FileEncoding::CodePage) {
    std::string text;
    for (const std::string& l : lines) {
        text += l;
        text += "\r\n";
    }
    const std::string bytes = encodeFileText(text, encoding);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test has to come after it to catch a write that fails
    // only then.
    out.close();
    if (!out) throw Error("cannot write \"" + file.string() + "\"");
}

// The existing file of that name in `dir` (any letter case), or nothing.
bool existingFile(const fs::path& dir, const std::string& name, fs::path& found) {
    // `found` is overwritten even when the answer is false, so callers may use it only after true.
    found = resolveName(dir, name);
    std::error_code ec;
    return fs::is_regular_file(found, ec);
}

// Copies `src` to `dst` byte for byte, replacing `dst`. False when the source
// is missing or the copy failed (no partial file is kept).
bool copyFile(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    if (!fs::is_regular_file(src, ec)) return false;
    if (fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec)) return true;
    // This also removes a file that stood at `dst` before the call. `src` and `dst` must be
    // different files: copying a file onto itself is an error, and the removal would then delete
    // the source.
    fs::remove(dst, ec);
    return false;
}

std::string threeDigits(int n) {
    return ZeroPad(n, 3);
}

std::vector<std::string> splitTabs(const std::string& text) {
    return SplitText("\t", text);
}

// The folder's page count as its Context.dat says (0 for an unsafe name).
int folderPageCount(const fs::path& caseDir, const std::string& folder) {
    if (!isSafeNameComponent(folder)) return 0;
    return static_cast<int>(ReadPageList(DocFolderDirOf(caseDir, folder)).size());
}

void logSkipped(const StoreOps& store, const std::string& what, const std::string& name) {
    store.Log("packaging: " + what + " \"" + name + "\" left out");
}

}  // namespace

fs::path UploadDirOf(const StoreOps& store, const std::string& caseId) {
    return resolveName(store.CaseDir(caseId), kUploadFolder);
}

// Lists the folders whose base number is in the IN_WH table or carries the custom prefix. The full
// folder name is written although the base number is compared. With an empty table no folder is
// kept, not even a custom one, but the file is still written.
void WriteInWhList(const StoreOps& store, const std::string& caseId) {
    const fs::path caseDir = store.CaseDir(caseId);
    const std::vector<std::string>& inWh = store.Tables().IN_WH_DocNoList;
    std::vector<std::string> kept;
    if (!inWh.empty()) {
        for (const std::string& folder : ReadCaseDocFolders(caseDir)) {
            const std::string base = BaseDocNo(folder);
            if (Contains(inWh, base) || base.starts_with(kWarehouseCustomPrefix)) kept.push_back(folder);
        }
    }
    writeList(resolveName(caseDir, kInWhFile), kept);
}

// Rebuilds the folder in a fixed order: clear it, copy the case files, copy the pages of all
// folders under one running number, then write the lists that tell where each page came from.
// BuildCaseArchive works on the result. Throws when the folder cannot be cleared or created, or a
// list cannot be written; a page that cannot be copied is only logged.
fs::path BuildUploadDir(const StoreOps& store, const std::string& caseId) {
    const fs::path caseDir = store.CaseDir(caseId);
    fs::path upload = UploadDirOf(store, caseId);
    std::error_code ec;
    // Everything goes but the check result: packing or printing a case does
    // not change its check state (a check or an edit of the pages does).
    if (fs::is_directory(fs::symlink_status(upload, ec))) {
        // Entries are collected first and deleted afterwards, because it is unspecified whether a
        // directory iterator notices files removed under it. A check result name is spared only
        // when it is a regular file.
        std::vector<fs::directory_entry> doomed;
        for (fs::directory_iterator it(upload, ec), end; !ec && it != end; it.increment(ec))
            if (!IsCheckResultFile(it->path().filename().string()) || !it->is_regular_file(ec))
                doomed.push_back(*it);
        // A listing that broke off counts as not cleared, even if everything collected so far can
        // be deleted. The deletions stand to the left of && below, so one failure does not stop
        // the others.
        bool cleared = !ec;
        for (const fs::directory_entry& e : doomed) {
            std::error_code rc;
            // A link to a directory is removed as a link; descending into it would delete files
            // outside the upload folder.
            if (e.is_directory(rc) && !e.is_symlink(rc))
                cleared = DeleteTree(e.path()) && cleared;
            else
                cleared = fs::remove(e.path(), rc) && cleared;
        }
        if (!cleared) throw Error("cannot clear the upload folder \"" + upload.string() + "\"");
    } else if (fs::exists(fs::symlink_status(upload, ec)) && !DeleteTree(upload)) {
        // Reached when the name is taken by something other than a real directory, such as a file
        // or a link, and that could not be removed.
        throw Error("cannot clear the upload folder \"" + upload.string() + "\"");
    }
    fs::create_directories(upload, ec);
    if (ec) throw Error("cannot create the upload folder \"" + upload.string() + "\": " + ec.message());

    // Has to run before the copying and before ReadCaseDocFolders, so that both work from the list
    // it leaves behind.
    EnsureCaseDocList(caseDir);
    fs::path found;
    for (const char* name : kUploadCaseFiles)
        if (existingFile(caseDir, name, found)) copyFile(found, upload / name);

    std::vector<std::string> folders = ReadCaseDocFolders(caseDir);
    // The attachment folders are appended after the documents, so their pages get the highest
    // numbers.
    for (const char* attach : {kAttachFolder, kSAttachFolder}) {
        const fs::path d = resolveName(caseDir, attach);
        if (fs::is_directory(d, ec)) folders.push_back(attach);
    }

    std::vector<std::string> context, contextDocNo, docDir;
    std::set<std::string> visited;
    int n = 0;
    for (const std::string& folder : folders) {
        if (!isSafeNameComponent(folder)) {
            logSkipped(store, "document folder", folder);
            continue;
        }
        if (!visited.insert(folder).second) continue;  // a folder listed twice is packed once
        const fs::path dir = DocFolderDirOf(caseDir, folder);
        const std::string base = BaseDocNo(folder);
        for (const std::string& page : store.LoadPageList(dir)) {
            if (!isSafeNameComponent(page)) {
                logSkipped(store, "page", folder + "/" + page);
                continue;
            }
            // n rises only after a successful copy, so a missing page leaves no gap: of three
            // pages with the second missing, the first becomes 001 and the third 002.
            const std::string newName = threeDigits(n + 1) + PageNameSuffix(page);
            if (!copyFile(resolveName(dir, page), upload / newName)) {
                logSkipped(store, "missing page", folder + "/" + page);
                continue;
            }
            ++n;
            // The three lists grow together, so the same line in each describes the same page.
            // BuildCaseArchive matches the page list and the document numbers by position and
            // relies on this.
            context.push_back(newName);
            contextDocNo.push_back(base);
            docDir.push_back(folder);
        }
    }

    if (existingFile(caseDir, kAttachListFile, found)) {
        const std::vector<std::string> attachments = ReadAttachList(caseDir);
        for (const std::string& name : attachments) {
            if (!isSafeNameComponent(name)) {
                logSkipped(store, "attachment", name);
                continue;
            }
            copyFile(resolveName(caseDir, name), upload / name);
        }
        // The list goes out whole, including names whose file was not copied. BuildCaseArchive
        // checks each name and looks for its file again before packing it.
        writeDerivedList(upload / kAttachListFile, attachments);
    }

    writeDerivedList(upload / kPageListFile, context);
    writeDerivedList(upload / kContextDocNoFile, contextDocNo);
    writeDerivedList(upload / kDocDirFile, docDir);
    return upload;
}

// Returns the form of the first page, in page order, that is no divider, has a row in the form
// table and names the current scan mode in its division list. The result is empty when no page
// qualifies.
std::string FindMainFormId(const StoreOps& store, const std::vector<std::string>& pages) {
    const RefTables& t = store.Tables();
    const std::vector<std::string> dividers = t.Params.DivPageFormIDs();
    const std::string& mode = store.Params().FMode;
    std::set<std::string> tried;
    for (const std::string& page : pages) {
        const std::string formId = FormIDOfPage(page);
        // `tried` saves a second table search for a form that already failed; a form that passes
        // ends the loop at once.
        if (formId.empty() || Contains(dividers, formId) || !tried.insert(formId).second) continue;
        const std::size_t row = RefTables::FindRow(t.FORM_INF_List, {"T1.FORM_ID"}, {formId});
        // Table rows count from 1, and 0 means that no row was found.
        if (!row) continue;
        if (Contains(SplitCommaList(t.FORM_INF_List.Field("T1.DIVISION", row)), mode)) return formId;
    }
    return {};
}

namespace {

// Pages in the order the service files them: the forms of document type "1"
// in table order, then those of type "2", then the rest in page order; each
// renumbered 001.. with its suffix.
std::vector<std::string> ServerOrder(const RefTables& t, const std::vector<std::string>& pages) {
    // Page indexes are stored in ascending order under their form, so pages of one form keep their
    // order. For pages with forms B, A, C, A, where A has type "1", B type "2" and C neither, the
    // result is A, A, B, C, numbered 001 to 004.
    std::unordered_map<std::string, std::vector<std::size_t>> byForm;
    for (std::size_t i = 0; i < pages.size(); ++i) byForm[FormIDOfPage(pages[i])].push_back(i);
    std::vector<bool> taken(pages.size(), false);
    std::vector<std::size_t> order;
    const RefTable& forms = t.FORM_INF_List;
    const int idCol = forms.ColumnIndex("T1.FORM_ID");
    const int typeCol = forms.ColumnIndex("T2.DOC_TYPE");
    for (const char* docType : {"1", "2"}) {
        // Without either column nothing can be sorted, and the last loop takes all pages in page
        // order.
        if (idCol < 0 || typeCol < 0) break;
        for (std::size_t row = 1; row <= forms.RowCount(); ++row) {
            if (forms.FieldAt(typeCol, row) != docType) continue;
            const auto it = byForm.find(std::string(forms.FieldAt(idCol, row)));
            if (it == byForm.end()) continue;
            for (std::size_t i : it->second) {
                // A form may have more than one matching row in the table; without this test its
                // pages would be placed once per row.
                if (taken[i]) continue;
                taken[i] = true;
                order.push_back(i);
            }
        }
    }
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (!taken[i]) order.push_back(i);
    std::vector<std::string> out;
    out.reserve(order.size());
    // Only names are made here. The files in the upload folder keep the numbers that
    // BuildUploadDir gave them, so a name from this list must not be used to open a page.
    for (std::size_t k = 0; k < order.size(); ++k)
        out.push_back(threeDigits(static_cast<int>(k) + 1) + PageNameSuffix(pages[order[k]]));
    return out;
}

bool isDividedDoc(const RefTables& t, const std::string& docNo) {
    const std::size_t row = RefTables::FindRow(t.Doc_Inf_List, {"DOC_NO"}, {docNo});
    // A document without a row counts as not divided and so gets the star in the document name
    // list.
    return row && t.Doc_Inf_List.Field("IS_DOC_DIV", row) == "Y";
}

// Adds up the case's folders by base document number and fills the summary fields of `out`. Each
// row is tab-separated: name, copies, pages and a Y/N change mark, or for reused documents name,
// reused copies and source case.
void summaryTexts(const StoreOps& store, const std::string& caseId, CaseArchive& out) {
    const fs::path caseDir = store.CaseDir(caseId);
    const SessionParams& p = store.Params();
    const std::string attach = AttachFolderFor(p);
    out.attachFlag = folderPageCount(caseDir, attach) > 0 ? "Y" : "N";
    if (const auto answer = ReadCaseIndex(caseDir)) out.creditAnswer = *answer;

    const std::vector<CaseDocEntry> entries = ReadCaseDocList(caseDir);
    // The attachment flag and the credit answer are already set, so a case without documents still
    // reports them; only the four tables stay empty.
    if (entries.empty()) return;
    const std::vector<std::string> knownDocNos = splitTabs(p.FC_DocNoList);
    const std::vector<std::string> knownNames = splitTabs(p.FC_DocNameList);
    std::set<std::string> editedBases;
    // Edits are reduced to base numbers, so one edited folder marks the whole document as changed.
    for (const std::string& f : ReadEditedDocDirs(caseDir)) editedBases.insert(BaseDocNo(f));

    struct DocSum {
        int copies = 0, pages = 0, reusedCopies = 0;
        std::string fromCase;
        bool reused = false;
    };
    // The map sorts by key, so this keeps the documents in the order in which the case lists them.
    std::vector<std::string> order;
    std::map<std::string, DocSum> sums;
    for (const CaseDocEntry& e : entries) {
        const std::string base = BaseDocNo(e.folder);
        auto [it, added] = sums.try_emplace(base);
        if (added) order.push_back(base);
        DocSum& s = it->second;
        // For two folders of one document with 2 and 1 copies and 3 and 4 pages, the second one
        // reused, the sums are 3 copies, 7 pages and 1 reused copy.
        s.copies += e.copies;
        s.pages += folderPageCount(caseDir, e.folder);
        const std::string from = isSafeNameComponent(e.folder)
                                     ? ReadUseCaseLink(UseCaseLink::From, caseDir, e.folder)
                                     : std::string();
        if (!from.empty()) {
            // When folders of one document come from different cases, the first source found is
            // the one reported.
            if (!s.reused) s.fromCase = from;
            s.reused = true;
            s.reusedCopies += e.copies;
        }
    }
    std::vector<std::string> docRows, customRows, reusedRows, reusedCustomRows;
    for (const std::string& docNo : order) {
        const DocSum& s = sums[docNo];
        const bool custom = docNo.starts_with(kWarehouseCustomPrefix);
        const std::string name = custom && isSafeNameComponent(docNo) ? CustomDocName(caseDir, docNo) : docNo;
        // Y when a folder was edited or when the session's lists do not know the document. Custom
        // documents are looked up by name, the others by number.
        const bool changed = editedBases.count(docNo) > 0 ||
                             (custom ? !Contains(knownNames, name) : !Contains(knownDocNos, docNo));
        const std::string row = name + "\t" + std::to_string(s.copies) + "\t" + std::to_string(s.pages) +
                                "\t" + (changed ? "Y" : "N");
        (custom ? customRows : docRows).push_back(row);
        if (s.reused)
            (custom ? reusedCustomRows : reusedRows)
                .push_back(name + "\t" + std::to_string(s.reusedCopies) + "\t" + s.fromCase);
    }
    out.docData = Join(docRows, "\r\n");
    out.customDocData = Join(customRows, "\r\n");
    out.reusedDocData = Join(reusedRows, "\r\n");
    out.reusedCustomDocData = Join(reusedCustomRows, "\r\n");
}

}  // namespace

// Needs the folder as BuildUploadDir left it, since pages and document numbers are read back from
// its lists. Adds the derived lists to it, fills the summary fields and packs everything into one
// archive. `lastInitFormIds` holds the forms that are not to count as added.
CaseArchive BuildCaseArchive(const StoreOps& store, const fs::path& uploadDir, const std::string& caseId,
                             const std::vector<std::string>& lastInitFormIds) {
    const RefTables& t = store.Tables();
    const SessionParams& p = store.Params();
    CaseArchive out;

    const std::vector<std::string> pages = readList(uploadDir / kPageListFile);
    const std::vector<std::string> pageDocNos = readList(uploadDir / kContextDocNoFile);

    if (RulesOf(p).findsMainForm) out.mainFormId = FindMainFormId(store, pages);

    const std::vector<std::string> scanList = ServerOrder(t, pages);
    // This and the other derived lists must be on disk before the entries are gathered, because
    // add() silently passes over a name without a file.
    writeDerivedList(uploadDir / kScanListFile, scanList);

    std::vector<std::string> formLines, docLines, formIds;
    std::map<std::string, std::string> formNames;
    std::set<std::string> seenDocs;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string formId = FormIDOfPage(pages[i]);
        auto it = formNames.find(formId);
        // The display name is asked for once per form, however many pages the form has.
        if (it == formNames.end())
            it = formNames.emplace(formId, store.FormDisplayName(caseId, formId)).first;
        formLines.push_back(formId + "_" + it->second);
        formIds.push_back(formId);
        // A document list shorter than the page list is made up for by the document that the form
        // belongs to.
        const std::string docNo = i < pageDocNos.size() ? pageDocNos[i] : store.DocNoOfForm(formId);
        if (!seenDocs.insert(docNo).second) continue;
        // The star marks a document that is not divided: number D1 gives "*D1_" and its name, a
        // divided one "D1_" and its name. Each document is listed once, at its first page.
        docLines.push_back((isDividedDoc(t, docNo) ? "" : "*") + docNo + "_" +
                           store.DocDisplayName(caseId, docNo));
    }
    writeDerivedList(uploadDir / kFormCodeNameFile, formLines, FileEncoding::Utf8);
    writeDerivedList(uploadDir / kDocNoNameFile, docLines, FileEncoding::Utf8);

    summaryTexts(store, caseId, out);

    out.allForms = Join(formIds, "@#,");
    // Each earlier form cancels one page of the same form, not all of them: pages A, A, B with an
    // earlier A leave A, B. The break is needed because erase() invalidates the iterator.
    std::vector<std::string> added = formIds;
    for (const std::string& f : lastInitFormIds) {
        for (auto it = added.begin(); it != added.end(); ++it)
            if (*it == f) {
                added.erase(it);
                break;
            }
    }
    out.addedForms = Join(added, "@#,");
    std::vector<std::string> scanForms;
    for (const std::string& s : scanList) scanForms.push_back(FormIDOfPage(s));
    out.scanOrder = Join(scanForms, ",");

    // External cases in this mode carry the first archive along. It is taken from the download
    // folder under its own name or else as the case id with ".zip", and is packed under
    // kFirstImgZipFile either way.
    if (ModeOf(p) == ScanMode::ESCAN && p.FIsExternal == "Y") {
        const fs::path download = resolveName(store.CaseDir(caseId), kDownloadFolder);
        fs::path src;
        if (existingFile(download, kFirstImgZipFile, src) || existingFile(download, caseId + ".zip", src))
            copyFile(src, uploadDir / kFirstImgZipFile);
    }

    // Img.zip, each entry only when its file exists, under its bare name.
    std::vector<ZipInput> inputs;
    // Keeps an entry from being packed twice, for instance when the attachment list also names one
    // of the fixed files.
    std::set<std::string> named;
    auto add = [&](const std::string& name) {
        if (!isSafeNameComponent(name) || !named.insert(name).second) return;
        fs::path file;
        // The file may differ from the name in letter case; the entry gets the name as it was
        // asked for.
        if (existingFile(uploadDir, name, file)) inputs.push_back({name, file, {}});
    };
    for (const std::string& page : pages) {
        add(page);
        add("@" + page);
    }
    add(kPageListFile);
    for (const std::string& a : readList(uploadDir / kAttachListFile)) add(a);
    for (const char* name :
         {kAttachListFile, kContextDocNoFile, kScanListFile, kFormCodeNameFile, kDocNoNameFile, kReSizeFile,
          kFormIDReplaceFile, kAnchorErrorFile, kCaseDocNoFile, kCaseDocCopiesFile, kCustomDocFile,
          kDocDirFile, kInWhFile, kUseCaseFile, kFirstImgZipFile})
        add(name);

    out.archive = uploadDir / kImgZipFile;
    std::error_code ec;
    // The error is ignored because there is usually no earlier archive to remove.
    fs::remove(out.archive, ec);
    CreateZip(out.archive, inputs, kArchiveCompression);
    for (const ZipInput& in : inputs) out.entries.push_back(in.name);
    return out;
}

// ---- existing images ----

std::vector<std::string> LoadExistImgList(StoreOps& store, const fs::path& caseDir) {
    // A page with an unusable name or without a digest is logged and skipped, so this can be
    // shorter than the page list and must not be matched with it by position.
    std::vector<std::string> digests;
    const fs::path download = resolveName(caseDir, kDownloadFolder);
    for (const std::string& name : ReadPageList(download)) {
        if (!isSafeNameComponent(name)) {
            logSkipped(store, "downloaded page", name);
            continue;
        }
        const fs::path file = resolveName(download, name);
        std::string digest;
        try {
            digest = PageDigest(file);
        } catch (const Error& e) {
            store.Log(std::string(e.what()));
            continue;
        }
        store.Log(file.string() + ",MD5=" + digest);
        digests.push_back(digest);
    }
    store.Log("ExistImgList.text" + Join(digests, ","));
    store.SetExistImgList(digests);
    return digests;
}

// True for a folder without pages too; the first page already known to the store ends the search
// with false.
bool FolderHasNoExistingImage(const StoreOps& store, const fs::path& docFolderDir) {
    for (const std::string& page : ReadPageList(docFolderDir))
        if (isSafeNameComponent(page) && store.IsExistingPage(resolveName(docFolderDir, page))) return false;
    return true;
}

// ---- unpacking a downloaded case ----

void UnpackDownloadedCase(StoreOps& store, const fs::path& downloadDir, const fs::path& caseDir) {
    std::error_code ec;
    fs::create_directories(caseDir, ec);
    fs::path found;
    // Both lists are needed below; if either is missing they are built in the download folder,
    // which must happen before the files are copied into the case.
    if (!existingFile(downloadDir, kCaseDocNoFile, found) || !existingFile(downloadDir, kDocDirFile, found))
        store.BuildDocLists(downloadDir);
    for (const char* name : kDownloadCaseFiles)
        if (existingFile(downloadDir, name, found)) copyFile(found, resolveName(caseDir, name));

    const std::vector<std::string> pages = ReadPageList(downloadDir);
    std::vector<std::string> pageFolders = ReadDocDirList(downloadDir);
    for (std::size_t i = pageFolders.size(); i < pages.size(); ++i)
        pageFolders.push_back(store.DocNoOfForm(FormIDOfPage(pages[i])));
    // Cuts off surplus lines, so that every page index is valid in both lists. With 5 pages and 3
    // folder lines, the loop above has already filled in the last two from their forms.
    pageFolders.resize(pages.size());

    CaseDocLines docLists = ReadCaseDocLines(caseDir);
    // These are references into docLists, so every change made below is what WriteCaseDocLines
    // saves at the end.
    std::vector<std::string>& docs = docLists.folders;
    std::vector<std::string>& copies = docLists.copies;
    auto dropDoc = [&](std::size_t i) {
        docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(i));
        // The copies list can be shorter than the folder list. Erasing at the same index keeps the
        // remaining lines paired.
        if (i < copies.size()) copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(i));
    };

    // Folder → its page list, written after the page files are in place.
    std::map<std::string, std::vector<std::string>> lists;
    // Runs from the end so that dropping a line does not shift those still to be visited. Of a
    // folder listed twice the last line stays: it creates the directory, which the earlier one
    // then finds and is dropped.
    for (std::size_t i = docs.size(); i-- > 0;) {
        const std::string folder = docs[i];
        if (!isSafeNameComponent(folder)) {
            logSkipped(store, "document folder", folder);
            dropDoc(i);
            continue;
        }
        const fs::path dir = resolveName(caseDir, folder);
        if (fs::exists(dir, ec)) {
            dropDoc(i);
            continue;
        }
        fs::create_directories(dir, ec);
        lists[folder];  // an empty Context.dat
    }

    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string& page = pages[i];
        // A page without a folder goes to the attachments.
        std::string folder = pageFolders[i].empty() ? store.FAttachFolder() : pageFolders[i];
        if (!isSafeNameComponent(page) || !isSafeNameComponent(folder)) {
            logSkipped(store, "downloaded page", folder + "/" + page);
            continue;
        }
        const fs::path dir = resolveName(caseDir, folder);
        if (!fs::is_directory(dir, ec)) {
            fs::create_directories(dir, ec);
            if (!IsAttachFolder(folder) && !Contains(docs, folder)) {
                while (copies.size() < docs.size()) copies.push_back("1");
                // The folder list is padded first, so position docs.size() exists. With 2 folders
                // and 1 copies line, a "1" is padded for the second folder and another inserted
                // for the new one; surplus lines move behind it.
                copies.insert(copies.begin() + static_cast<std::ptrdiff_t>(docs.size()), "1");
                docs.push_back(folder);
            }
        }
        auto it = lists.find(folder);
        // A folder not created above starts from the page list it already has, so numbering goes
        // on: after two pages the next is 003. A failed copy does not use up its number.
        if (it == lists.end()) it = lists.emplace(folder, ReadPageList(dir)).first;
        const std::string newName =
            threeDigits(static_cast<int>(it->second.size()) + 1) + PageNameSuffix(page);
        if (!copyFile(resolveName(downloadDir, page), dir / newName)) {
            logSkipped(store, "missing downloaded page", page);
            continue;
        }
        it->second.push_back(newName);
    }
    for (const auto& [folder, list] : lists) {
        const fs::path dir = resolveName(caseDir, folder);
        // A folder that received no page still gets its list file.
        if (list.empty())
            writeList(resolveName(dir, kPageListFile), {});
        else
            WritePageList(dir, list);
    }

    // Attachment folders do not belong in the document list; only their line goes, while the
    // directory and its pages stay.
    for (std::size_t i = docs.size(); i-- > 0;)
        if (IsAttachFolder(docs[i])) dropDoc(i);
    while (copies.size() < docs.size()) copies.push_back("1");
    WriteCaseDocLines(caseDir, docLists);

    fs::path attList;
    if (existingFile(downloadDir, kAttachListFile, attList)) {
        const std::vector<std::string> attachments = readList(attList);
        const fs::path attFiles = resolveName(downloadDir, kAttFileFolder);
        for (const std::string& name : attachments) {
            if (!isSafeNameComponent(name)) {
                logSkipped(store, "attachment", name);
                continue;
            }
            fs::path src;
            if (existingFile(downloadDir, name, src) || existingFile(attFiles, name, src))
                copyFile(src, resolveName(caseDir, name));
        }
        WriteAttachList(caseDir, attachments);
    }

    // Digests are read from the download folder under caseDir, not from the downloadDir argument.
    if (ModeOf(store.Params()) == ScanMode::ESCAN) LoadExistImgList(store, caseDir);
}

}  // namespace qs

/*
 * Lets an operator pick documents of an earlier case for reuse. The record text is parsed once
 * into a list; loading the selected record makes sure its folder exists under the case folder,
 * downloading it if needed, may renumber its authorisation form, and then lists the documents that
 * qualify. Ticking and importing work on that list, so a load has to come first. The helpers share
 * the UTF-8 list files of the old case folder, where Context.dat and DocDir.dat run in parallel:
 * line i of one names a page, line i of the other the document folder it belongs to.
 */
#include "auxiliary/old_case_info.h"

#include <algorithm>
#include <cctype>

#include "settings/operator.h"
#include "settings/scan_mode.h"
#include "store/page_name.h"
#include "store/use_case.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/ini_file.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "support/text.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUtf8 = "UTF-8";

// Empty pieces are kept so that fields hold their positions: "a@#,@#,b" split on "@#," gives "a",
// "" and "b". Empty text gives one empty piece. The separator must not be empty, or the search
// would never advance.
std::vector<std::string> splitOn(std::string_view text, std::string_view sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

std::vector<std::string> readUtf8(const fs::path& dir, const char* name) {
    return readList(dir / name, kUtf8);
}

void writeUtf8(const fs::path& dir, const char* name, const std::vector<std::string>& lines) {
    writeList(resolveName(dir, name), lines, FileEncoding::Utf8);
}

// DocNo_Name.dat: "DocNo_name" lines, a "*" before the DocNo of a document
// that is not divided; the name without "*".
std::string docName(const std::vector<std::string>& lines, const std::string& docNo) {
    for (const std::string& listed : lines) {
        const std::string line = listed.starts_with('*') ? listed.substr(1) : listed;
        const std::size_t at = line.find('_');
        // The whole part before the first underscore has to equal the number, so "100" does not
        // match "1000_x". Later underscores stay in the name.
        if (at == std::string::npos || line.compare(0, at, docNo) != 0 || at != docNo.size()) continue;
        std::string name = line.substr(at + 1);
        name.erase(std::remove(name.begin(), name.end(), '*'), name.end());
        return name;
    }
    return {};
}

// The folder with its base DocNo replaced ("10000001(2)" → "11000001(2)").
std::string withBase(const std::string& folder, const std::string& base) {
    const std::size_t paren = folder.find('(');
    return paren == std::string::npos ? base : base + folder.substr(paren);
}

}  // namespace

// Entries have the form "name[count]". The last "[" is taken, so a name may contain brackets
// itself: "A[1][2]" answers 2 for "A[1]". No matching entry, an empty count or one that is not all
// digits gives 0.
int OldCaseRecord::CopiesGiven(const std::string& docNoOrName) const {
    for (const std::string& d : docs) {
        const std::size_t open = d.rfind('[');
        if (open == std::string::npos || d.back() != ']' || d.compare(0, open, docNoOrName) != 0 ||
            open != docNoOrName.size())
            continue;
        // Drops both brackets: for "AB[12]" the size is 6 and the bracket is at 2, which leaves 6
        // - 2 - 2 = 2 characters, "12".
        const std::string n = d.substr(open + 1, d.size() - open - 2);
        if (n.empty() || !std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); }))
            return 0;
        return std::stoi(n);
    }
    return 0;
}

std::vector<OldCaseRecord> ParseOldCaseInfo(std::string_view text) {
    std::vector<OldCaseRecord> records;
    if (text.empty()) return records;
    for (const std::string& rec : splitOn(text, "\t")) {
        if (rec.empty()) continue;
        std::vector<std::string> f = splitOn(rec, "@#,");
        // A short record is padded with empty strings so that the six fixed fields can be read;
        // whatever follows them is a document entry.
        f.resize(std::max<std::size_t>(f.size(), 6));
        OldCaseRecord r{f[0], f[1], f[2], f[3], f[4], f[5], {}};
        for (std::size_t i = 6; i < f.size(); ++i)
            if (!f[i].empty()) r.docs.push_back(f[i]);
        records.push_back(std::move(r));
    }
    return records;
}

std::string OldDocItem::Text() const {
    return folder + "{" + name + "}-" + std::to_string(pages);
}

std::vector<std::string> OldCasePages(const fs::path& oldDir, const std::string& folder) {
    const std::vector<std::string> pages = readUtf8(oldDir, "Context.dat");
    const std::vector<std::string> dirs = readUtf8(oldDir, "DocDir.dat");
    std::vector<std::string> out;
    // Pages and folders are paired by index, so a surplus line in either list has no partner and
    // is ignored.
    for (std::size_t i = 0; i < pages.size() && i < dirs.size(); ++i)
        if (dirs[i] == folder) out.push_back(pages[i]);
    return out;
}

std::vector<OldDocItem> ListOldCaseDocs(const fs::path& oldDir, const std::string& isInWh,
                                        const std::vector<std::string>& inWarehouse) {
    const std::vector<std::string> folders = readUtf8(oldDir, "CaseDocNo.dat");
    const std::vector<std::string> names = readUtf8(oldDir, "DocNo_Name.dat");
    const std::vector<std::string> dirs = readUtf8(oldDir, "DocDir.dat");
    std::vector<OldDocItem> items;
    for (const std::string& folder : folders) {
        const std::string docNo = IsAttachFolder(folder) ? folder : BaseDocNo(folder);
        if (IsAttachFolder(docNo)) continue;
        // The base number decides, so all copies of a document fall on the same side. Any isInWh
        // value other than "Y" or "N" lets both kinds through.
        const bool warehouse = docNo.starts_with("ZZZZZ") ||
                               std::find(inWarehouse.begin(), inWarehouse.end(), docNo) != inWarehouse.end();
        if (isInWh == "Y" && !warehouse) continue;
        if (isInWh == "N" && warehouse) continue;
        // Counts exact folder names, so each copy, such as "10000001(2)", has its own total; a
        // folder without pages is not offered.
        const int pages = static_cast<int>(std::count(dirs.begin(), dirs.end(), folder));
        if (pages == 0) continue;
        if (!isSafeNameComponent(folder)) continue;
        if (!ReadUseCaseLink(UseCaseLink::To, oldDir, folder).empty()) continue;  // reused elsewhere already
        items.push_back({folder, docNo, docName(names, docNo), pages, false});
    }
    return items;
}

// Moves pages, form codes, document folders and names from the old authorisation form number to
// the new one, in memory first and then in the list files. Returns the number of page entries
// renamed, which includes entries whose file is not there.
int RenumberAuthorisationForm(const fs::path& oldDir) {
    std::vector<std::string> pages = readUtf8(oldDir, "Context.dat");
    std::vector<std::string> dirs = readUtf8(oldDir, "DocDir.dat");
    std::vector<std::string> forms = readUtf8(oldDir, "FormCode_Name.dat");
    std::vector<std::string> folders = readUtf8(oldDir, "CaseDocNo.dat");
    std::vector<std::string> names = readUtf8(oldDir, "DocNo_Name.dat");
    const std::string authName = std::string(kAuthDocName);

    // Pages: the copy under the new name is written before any list names it;
    // the old file goes only after the lists are saved.
    std::vector<fs::path> stale;
    int renamed = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (FormIDOfPage(pages[i]) != kOldAuthFormID) continue;
        std::string name = pages[i];
        name.replace(name.find(kOldAuthFormID), std::string_view(kOldAuthFormID).size(), kNewAuthFormID);
        if (!isSafeNameComponent(pages[i]) || !isSafeNameComponent(name)) continue;
        const fs::path from = resolveName(oldDir, pages[i]);
        std::error_code ec;
        if (fs::is_regular_file(from, ec)) {
            // An existing target is overwritten, so a copy left by an interrupted run does not
            // stop the next one. A failing copy throws here, while the lists on disk still name
            // the old files.
            fs::copy_file(from, oldDir / name, fs::copy_options::overwrite_existing);
            stale.push_back(from);
        }
        pages[i] = name;
        if (i < dirs.size() && BaseDocNo(dirs[i]) == kOldAuthDocNo)
            dirs[i] = withBase(dirs[i], kNewAuthDocNo);
        ++renamed;
    }
    for (std::string& line : forms)
        if (line.starts_with(std::string(kOldAuthFormID) + "_") || line == kOldAuthFormID)
            line = std::string(kNewAuthFormID) + "_" + authName;
    for (std::string& folder : folders) {
        if (BaseDocNo(folder) != kOldAuthDocNo) continue;
        const std::string old = folder;
        folder = withBase(folder, kNewAuthDocNo);
        for (std::string& line : names)
            if (line.starts_with(old + "_")) line = folder + "_" + authName;
        // Pages listed under the old folder move with it.
        for (std::string& d : dirs)
            if (d == old) d = folder;
    }
    writeUtf8(oldDir, "Context.dat", pages);
    writeUtf8(oldDir, "DocDir.dat", dirs);
    // An empty list is not written, so this step creates no empty file.
    if (!forms.empty()) writeUtf8(oldDir, "FormCode_Name.dat", forms);
    writeUtf8(oldDir, "CaseDocNo.dat", folders);
    if (!names.empty()) writeUtf8(oldDir, "DocNo_Name.dat", names);
    for (const fs::path& f : stale) {
        std::error_code ec;
        // A failed delete is ignored: the saved lists no longer name this file.
        fs::remove(f, ec);
    }
    return renamed;
}

TOldCaseInfoModel::TOldCaseInfoModel(Inputs inputs, Operator& op, Downloader download, Lookup lookup)
    : in_(std::move(inputs)), op_(op), download_(std::move(download)), lookup_(std::move(lookup)) {
    // selected_ and loaded_ are indexes into this list, so its order must stay as parsed.
    records_ = ParseOldCaseInfo(in_.oldCaseInfo);
    caption_ = L("案件編號");
}

const OldCaseRecord* TOldCaseInfoModel::LoadedRecord() const {
    return loaded_ >= 0 ? &records_[static_cast<std::size_t>(loaded_)] : nullptr;
}

void TOldCaseInfoModel::LoadBtClick() {
    if (selected_ < 0) {
        op_.message(L("尚未選擇簽報書編號"));
        return;
    }
    const OldCaseRecord& r = records_[static_cast<std::size_t>(selected_)];
    page_ = Page::View;
    items_.clear();
    thumbnails_.clear();
    // The previous case's state is dropped before any check, so a load that fails leaves an empty
    // list and no loaded record.
    loaded_ = -1;
    // The case number becomes a folder name below, and that folder may be deleted, so it has to be
    // a plain name before any path is built from it.
    if (!isSafeNameComponent(r.caseNo)) {
        op_.message(r.caseNo + L("載入異動影像時,網路發生錯誤") + "\n" + L("錯誤原因:") + "case number");
        return;
    }
    oldDir_ = in_.caseDir / r.caseNo;
    // Hides the wait display on every way out from here, including early returns and exceptions.
    struct HideWait {
        Operator& op;
        ~HideWait() { op.hideWait(); }
    } hide{op_};
    std::error_code ec;
    // Context.dat marks a folder as already fetched. A folder without it is removed and downloaded
    // from the start, so leftovers do not mix with new files.
    if (!fs::exists(oldDir_ / "Context.dat", ec) && !fs::exists(resolveName(oldDir_, "Context.dat"), ec)) {
        if (fs::exists(oldDir_, ec)) DeleteTree(oldDir_);
        fs::create_directories(oldDir_);
        op_.showWait(L("影像下載中"));
        std::string error;
        if (!download_ || !download_(oldDir_, r, error)) {
            op_.message(r.caseNo + L("載入異動影像時,網路發生錯誤") + "\n" + error);
            return;
        }
    }
    // Has to come before the listing, which reads the folder and name lists back from disk.
    if (AsciiUppered(r.oldFlag) == "Y" && r.workType == "VOD") RenumberAuthorisationForm(oldDir_);
    items_ = ListOldCaseDocs(oldDir_, in_.isInWh, in_.inWarehouse);
    caption_ = L("編號%s可引用文件");
    if (const std::size_t at = caption_.find("%s"); at != std::string::npos)
        caption_.replace(at, 2, r.caseNo);
    // Set last, so LoadedRecord() stays null unless all steps above succeeded.
    loaded_ = selected_;
}

// The tick applies to every copy with the same base number, while the thumbnails show only the
// clicked folder. An index outside the list changes nothing.
void TOldCaseInfoModel::ClickItem(int index, bool checked) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    const std::string docNo = items_[static_cast<std::size_t>(index)].docNo;
    for (OldDocItem& item : items_)
        if (item.docNo == docNo) item.checked = checked;
    thumbnails_.clear();
    // Page names come from a list file, so those that are not plain file names are skipped; there
    // can be fewer thumbnails than the item's page count.
    for (const std::string& page : OldCasePages(oldDir_, items_[static_cast<std::size_t>(index)].folder))
        if (isSafeNameComponent(page)) thumbnails_.push_back(resolveName(oldDir_, page));
}

// The choice is rebuilt on each call, so repeated calls do not add up. It keeps the folder with
// its copy suffix, not the base number.
bool TOldCaseInfoModel::ImportBtClick() {
    chosen_.clear();
    for (const OldDocItem& item : items_)
        if (item.checked) chosen_.push_back({item.folder, item.name});
    if (chosen_.empty()) {
        op_.message(L("尚未選擇要引入的文件"));
        return false;
    }
    return true;
}

// From the view page this only steps back to the case list and returns false; the loaded documents
// and their ticks are kept. Called on the case list, it returns true.
bool TOldCaseInfoModel::ExitBtClick() {
    if (page_ == Page::View) {
        page_ = Page::CaseInfo;
        return false;
    }
    return true;
}

}  // namespace qs

// The case check engine. See case_check.h.
//
// The steps of CheckCase, in order: clear the old result; find the main form
// and check its documents (page counts, required and excluded documents);
// check that every form is valid on the server date; pick one page per form
// (OMRFileList); check the page limit of each form; then measure the marks of
// each picked page against its form's template: required fields (type 1),
// marks that require a mark on a related form (3), mutually exclusive marks
// (8), marks that require or exclude a document (4, 5), marks that require a
// scan memo (6), and value-reading fields (7, written to GetValue.xml).
#include "check/case_check.h"

#include <array>
#include <chrono>
#include <ctime>
#include <set>

#include "check/scan_memo.h"
#include "imaging/image_file.h"
#include "settings/scan_mode.h"
#include "store/case_files.h"
#include "store/custom_docs.h"
#include "store/page_name.h"
#include "store/tree_labels.h"
#include "store/work_dir.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/ini_file.h"
#include "support/list_file.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "support/string_utils.h"
#include "support/text.h"
#include "support/xml_tool.h"
#include "upload/case_package.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// Rule numbers.
enum Rule : int {
    kRulePageCount = 1,
    kRuleRequiredDoc = 2,
    kRuleExcludedDoc = 3,
    kRuleRequiredMark = 4,
    kRuleMarkNeedsDoc = 5,
    kRuleMarkExcludesDoc = 6,
    kRuleMarkNeedsMark = 7,
    kRuleMarkNeedsMemo = 8,
    kRuleFormValid = 9,
    kRuleMaxPages = 10,
    kRuleExclusiveMarks = 11,
};

// The number of trailing characters of a `coldesc` that are not shown.
constexpr std::size_t kDescriptionTail = 6;

// The text without its last n characters (UTF-8 code points).
std::string dropLastChars(const std::string& text, std::size_t n) {
    std::size_t end = text.size();
    while (n > 0 && end > 0) {
        --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        --n;
    }
    return text.substr(0, end);
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    for (const std::string& s : list)
        if (s == item) return true;
    return false;
}

std::string joinList(const std::vector<std::string>& list, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += separator;
        out += list[i];
    }
    return out;
}

int toInt(const std::string& text, int fallback) {
    try {
        std::size_t used = 0;
        const int v = std::stoi(text, &used);
        return used == text.size() ? v : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

std::string boolText(bool b) {
    return b ? "True" : "False";
}

// The local date and time as "yyyy/mm/dd hh:nn:ss".
std::string shortDateTime() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace

// ---- templates ----

// A child element of a template field: a mark (types 1, 2, 7) or a
// relation (types 3, 4, 5, 8), with its attributes.
struct CaseChecker::TemplateItem {
    std::string name;
    std::map<std::string, std::string> attrs;
    std::string Attr(const char* key) const {
        const auto it = attrs.find(key);
        return it == attrs.end() ? std::string() : it->second;
    }
};

struct CaseChecker::Template {
    struct Field {
        std::string name;
        std::string coldesc, site;
        int pixel = 0;
        std::vector<TemplateItem> children;
        std::string Description() const { return dropLastChars(coldesc, kDescriptionTail); }
    };
    bool exists = false;
    std::array<std::vector<Field>, 9> types;  // settype1 .. settype8

    const Field* FieldOfType(int type, const std::string& name) const {
        for (const Field& f : types[static_cast<std::size_t>(type)])
            if (f.name == name) return &f;
        return nullptr;
    }
};

const CaseChecker::Template& CaseChecker::templateOf(const std::string& formId) {
    auto it = templates_.find(formId);
    if (it != templates_.end()) return *it->second;
    auto t = std::make_shared<Template>();
    if (!formId.empty() && isSafeNameComponent(formId) && isSafeNameComponent(store_.Params().FWork_no)) {
        const fs::path file = resolvePath(omrDir_, fs::path(store_.Params().FWork_no) / (formId + ".xml"));
        TXMLTool xml;
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) {
            if (xml.LoadFromFile(file)) {
                t->exists = true;
                const pugi::xml_node form = xml.document().child("form");
                for (int type = 1; type <= 8; ++type) {
                    const std::string typeName = "settype" + std::to_string(type);
                    for (pugi::xml_node f : form.child(typeName.c_str()).children()) {
                        if (f.type() != pugi::node_element) continue;
                        Template::Field field;
                        field.name = f.name();
                        field.coldesc = f.attribute("coldesc").value();
                        field.site = f.attribute("colxy").value();
                        field.pixel = toInt(f.attribute("pixel").value(), 0);
                        for (pugi::xml_node m : f.children()) {
                            if (m.type() != pugi::node_element) continue;
                            TemplateItem item;
                            item.name = m.name();
                            for (pugi::xml_attribute a : m.attributes()) item.attrs[a.name()] = a.value();
                            field.children.push_back(std::move(item));
                        }
                        t->types[static_cast<std::size_t>(type)].push_back(std::move(field));
                    }
                }
            } else {
                logLine("form template \"" + file.string() + "\" cannot be read");
            }
        }
    }
    return *templates_.emplace(formId, std::move(t)).first->second;
}

// ---- free functions ----

std::vector<CheckFailure> ReadCheckFailures(const fs::path& uploadDir) {
    std::vector<CheckFailure> out;
    const fs::path file = resolveName(uploadDir, kCheckErrFile);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return out;
    IniFile ini(file);
    for (const std::string& section : ini.sections()) {
        const int index = toInt(section, 0);
        if (index <= 0) continue;
        CheckFailure f;
        f.index = index;
        f.Reason = ini.readString(section, "Reason");
        f.Ignorable = ini.readString(section, "Ingnore") == "1";
        f.FileName = ini.readString(section, "FileName");
        f.Site = ini.readString(section, "Site");
        f.RelaFileName = ini.readString(section, "RelaFileName");
        f.RelaSite = ini.readString(section, "RelaSite");
        f.Anchor = ini.readString(section, "Anchor");
        f.RelaAnchor = ini.readString(section, "RelaAnchor");
        const std::string del = AsciiUppered(ini.readString(section, "Del"));
        f.Deleted = del == "1" || del == "TRUE";
        out.push_back(std::move(f));
    }
    return out;
}

std::string CollectCheckReasons(const StoreOps& store) {
    std::string out;
    for (const std::string& caseId : ReadCaseList(store.WorkDir())) {
        if (!isSafeNameComponent(caseId)) continue;
        for (const CheckFailure& f : ReadCheckFailures(UploadDirOf(store, caseId)))
            if (!f.Deleted) out += f.Reason + "\r\n";
    }
    return out;
}

std::string AnchorTypeOfForm(const RefTables& tables, const std::string& formId) {
    const std::size_t row = RefTables::FindRow(tables.FORM_INF_List, {"T1.FORM_ID"}, {formId});
    const std::string a = row ? AsciiUppered(tables.FORM_INF_List.Field("T1.ANCHOR", row)) : std::string();
    if (a == "1") return "ANCHOR";
    if (a == "2") return "FRAME";
    return "NONE";
}

// ---- the checker ----

CaseChecker::CaseChecker(StoreOps& store, fs::path omrSettingsDir, TextFn log, TextFn trace)
    : store_(store), omrDir_(std::move(omrSettingsDir)), log_(std::move(log)), trace_(std::move(trace)) {}

void CaseChecker::traceLine(const std::string& text) const {
    if (trace_) trace_(text);
}

void CaseChecker::logLine(const std::string& text) const {
    if (log_) log_(text);
}

bool CaseChecker::ruleApplies(int rule) const {
    const std::string& mode = store_.Params().FMode;
    return !mode.empty() && store_.Tables().Rule(rule).Modes.find(mode) != std::string::npos;
}

bool CaseChecker::HasScanMemo(const std::string& caseId) const {
    return qs::HasScanMemo(store_.CaseDir(caseId));
}

bool CaseChecker::isExisting(const fs::path& file) const {
    return store_.Params().FWH_category == "N" && store_.IsExistingPage(file);
}

bool CaseChecker::isResizedExisting(const fs::path& file) const {
    if (store_.Params().FWH_category != "N" || reSizeExistImgList().empty()) return false;
    try {
        return contains(reSizeExistImgList(), PageDigest(file));
    } catch (const Error&) {
        return false;
    }
}

std::string CaseChecker::formName(const std::string& caseId, const std::string& formId) {
    auto it = formNames_.find(formId);
    if (it == formNames_.end()) it = formNames_.emplace(formId, store_.FormDisplayName(caseId, formId)).first;
    return it->second;
}

void CaseChecker::report(int rule, const std::string& caseId, const std::string& reason,
                         const std::string& fileName, const std::string& site,
                         const std::string& relaFileName, const std::string& relaSite,
                         const std::string& anchor, const std::string& relaAnchor) {
    const OMRRule& r = store_.Tables().Rule(rule);
    RecordCheckFailure(caseId, reason, fileName, site, relaFileName, relaSite, anchor, relaAnchor, false,
                       r.Ignorable, r.ShowInList);
    if (r.ShowInList) result_ = false;
}

void CaseChecker::RecordCheckFailure(const std::string& caseId, const std::string& reason,
                                     const std::string& fileName, const std::string& site,
                                     const std::string& relaFileName, const std::string& relaSite,
                                     const std::string& anchor, const std::string& relaAnchor, bool deleted,
                                     bool ignorable, bool showInList) {
    if (!showInList) {
        AppendLine(reason, resolveName(store_.CaseDir(caseId), kCheckMemoFile));
        return;
    }
    IniFile ini(resolveName(UploadDirOf(store_, caseId), kCheckErrFile));
    const long long count = ini.readInteger(kCheckCountSection, "Count", 0) + 1;
    const std::string section = std::to_string(count);
    ini.writeString(section, "Reason", reason);
    ini.writeString(section, "Ingnore", ignorable ? "1" : "0");
    ini.writeString(section, "FileName", fileName);
    ini.writeString(section, "Site", site);
    ini.writeString(section, "RelaFileName", relaFileName);
    ini.writeString(section, "RelaSite", relaSite);
    ini.writeString(section, "Anchor", anchor);
    ini.writeString(section, "RelaAnchor", relaAnchor);
    ini.writeString(section, "Del", deleted ? "1" : "0");
    ini.writeInteger(kCheckCountSection, "Count", count);
}

PageAnchors CaseChecker::anchorsOf(const fs::path& page, const std::string& anchorType) {
    PageAnchors anchors;
    const auto type = ParseAnchorType(anchorType).value_or(AnchorType::None);
    if (type == AnchorType::None) return anchors;  // top-left (0, 0)
    try {
        // The page is loaded into the mark counter, which keeps it for the
        // marks measured next.
        loadedPage_ = loadImage(page);
        loadedFile_ = page;
        FindPageAnchors(loadedPage_, type, anchors);
    } catch (const Error& e) {
        traceLine(page.filename().string() + " " + e.what());
    }
    return anchors;
}

long CaseChecker::measure(const fs::path& page, const std::string& site, const PageAnchors& anchors,
                          const std::string& fieldName, const std::string& description, int pixel) {
    long count = 0;
    std::string diag;
    try {
        if (counter_.PageFile() != page && loadedFile_ == page) {
            counter_.SetPage(page, loadedPage_, kMarkSensitivity);
            loadedFile_.clear();
        }
        count = counter_.CountMarkPixels(page, site, kMarkSensitivity, anchors.topLeft, &diag);
        traceLine(diag);
    } catch (const Error& e) {
        traceLine(page.filename().string() + " " + site + " " + e.what());
    }
    traceLine(fieldName + " " + description + "   圖像實際點數=" + std::to_string(count) +
              " 設定點數=" + std::to_string(pixel + kMarkMargin));
    return count;
}

void CaseChecker::CheckPageAnchor(const std::string& caseId, const std::string& pageName) {
    const std::string formId = FormIDOfPage(pageName);
    FAnchorPoints = PageAnchors{};
    if (formId.empty() || !isSafeNameComponent(pageName)) return;
    const RefTables& t = store_.Tables();
    const std::size_t row = RefTables::FindRow(t.FORM_INF_List, {"T1.FORM_ID"}, {formId});
    if (!row) return;
    const std::string height = t.FORM_INF_List.Field("T1.FORM_HEIGHT", row);
    const std::string width = t.FORM_INF_List.Field("T1.FORM_WIDTH", row);
    const std::string anchorType = AnchorTypeOfForm(t, formId);
    traceLine(formId + "," + height + "," + width);
    const auto type = ParseAnchorType(anchorType).value_or(AnchorType::None);
    if (type == AnchorType::None) return;

    const fs::path upload = UploadDirOf(store_, caseId);
    const fs::path file = resolveName(upload, pageName);
    counter_.Clear();
    loadedFile_.clear();
    if (isExisting(file)) return;
    PageImage page;
    try {
        page = loadImage(file);
    } catch (const Error& e) {
        AppendLine(pageName + "-->" + e.what(), upload / kAnchorErrorFile);
        return;
    }
    FindPageAnchors(page, type, FAnchorPoints);
    const PageAnchors found = FAnchorPoints;
    const bool fellBack = found.topLeft == ImagePoint{0, 0} ||
                          found.topRight == ImagePoint{page.width(), 0} ||
                          found.bottomLeft == ImagePoint{0, page.height()};
    // A corner the search did not find falls back to the page corner; a
    // size taken from it would be wrong, so such a page is not resized.
    std::string result;
    if (fellBack)
        result = "ERROR" + anchorType + " anchor not found";
    else if (!height.empty() && !width.empty())
        result = FitPageToForm(page, found.topLeft, found.topRight, found.bottomLeft, height, width);
    if (!result.empty() && result.rfind("ERROR", 0) != 0) {
        FindPageAnchors(page, type, FAnchorPoints);
        std::string oldDigest;
        try {
            oldDigest = PageDigest(file);
        } catch (const Error&) {
        }
        const bool wasExisting = !oldDigest.empty() && contains(store_.ExistImgList(), oldDigest) &&
                                 !contains(reSizeExistImgList(), oldDigest);
        try {
            saveImage(file, page);
            if (wasExisting) reSizeExistImgList().push_back(PageDigest(file));
            AppendLine(pageName + "," + result + "\b" + shortDateTime(), upload / kReSizeFile);
        } catch (const Error& e) {
            AppendLine(pageName + "-->" + e.what(), upload / kAnchorErrorFile);
        }
    } else if (!result.empty()) {
        AppendLine(pageName + "-->" + result.substr(5), upload / kAnchorErrorFile);
    }
    // The page as measured next: the mark counter takes this copy instead
    // of reading the file again.
    loadedPage_ = std::move(page);
    loadedFile_ = file;
}

int CaseChecker::CountMainFormPages(const std::string& caseId, const std::string& docNo,
                                    const std::string& version, int expected) {
    const fs::path upload = UploadDirOf(store_, caseId);
    const std::vector<std::string> pages = readList(upload / kPageListFile);
    const std::vector<std::string> dirs = readList(upload / kDocDirFile);
    const bool skipExisting = store_.Params().FIs_In_Wh == "Y";
    std::vector<bool> existing(pages.size(), false);
    if (skipExisting)
        for (std::size_t i = 0; i < pages.size(); ++i)
            existing[i] = isSafeNameComponent(pages[i]) && isExisting(resolveName(upload, pages[i]));
    int found = 0;
    bool haveReference = false;
    std::string reference;
    for (int k = 1; k <= expected; ++k) {
        const std::string kk = ZeroPad(k, 2);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (existing[i]) continue;
            const std::string folder = i < dirs.size() ? dirs[i] : std::string();
            if (folder.size() > 8 && folder.find(docNo) != std::string::npos) {
                const std::size_t open = folder.find('('), close = folder.find(')');
                const std::string copy =
                    open != std::string::npos && close != std::string::npos && close > open
                        ? folder.substr(open + 1, close - open - 1)
                        : std::string();
                if (!haveReference) {
                    haveReference = true;
                    reference = copy;
                } else if (copy != reference) {
                    break;
                }
            }
            const std::string formId = FormIDOfPage(pages[i]);
            const std::string pageVersion = FormVersion(formId);
            const std::string pageDocNo = store_.DocNoOfForm(formId);
            const std::string pageNo = FormPageKind(formId);
            const std::string line = "CheckCaseDocNoPage caseno=" + caseId + "," + version + "," +
                                     pageVersion + "," + docNo + "," + pageDocNo + "," + kk + "," + pageNo;
            logLine(line);
            if (version == pageVersion && docNo == pageDocNo && pageNo == kk) {
                logLine(line);
                ++found;
                break;
            }
        }
    }
    return found;
}

bool CaseChecker::CheckCase(const std::string& caseId) {
    result_ = true;
    templates_.clear();
    formNames_.clear();
    const SessionParams& p = store_.Params();
    const RefTables& t = store_.Tables();
    const fs::path caseDir = store_.CaseDir(caseId);
    const fs::path upload = UploadDirOf(store_, caseId);
    auto uploadFile = [&](const std::string& name) { return (upload / name).string(); };

    // 1. The previous result goes.
    ResetCheckResult(caseDir);
    OMRFileList.clear();
    DocNo_VerinCase.clear();

    std::vector<std::string> pages;
    for (const std::string& page : readList(upload / kPageListFile)) {
        if (isSafeNameComponent(page))
            pages.push_back(page);
        else
            logLine("check: page \"" + page + "\" left out");
    }
    // A case without pages has nothing to deliver: it never passes.
    if (pages.empty()) {
        RecordCheckFailure(caseId, caseId + store_.L("無影像需傳送"), "", "", "", "", "NONE", "NONE", false,
                           false, true);
        return false;
    }
    std::vector<bool> existing(pages.size()), resized(pages.size());
    std::vector<std::string> formIds(pages.size()), docNos(pages.size());
    // The documents the case has: of every page, and of the pages that did
    // not come from the server.
    std::set<std::string> caseDocNos, newCaseDocNos;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const fs::path file = resolveName(upload, pages[i]);
        existing[i] = isExisting(file);
        resized[i] = !existing[i] && isResizedExisting(file);
        formIds[i] = FormIDOfPage(pages[i]);
        docNos[i] = store_.DocNoOfForm(formIds[i]);
        caseDocNos.insert(docNos[i]);
        if (!existing[i] && !resized[i]) newCaseDocNos.insert(docNos[i]);
    }
    // The case-level page list counts as well (documents the case had).
    for (const std::string& page : ReadPageList(caseDir)) {
        const std::string d = store_.DocNoOfForm(FormIDOfPage(page));
        caseDocNos.insert(d);
        newCaseDocNos.insert(d);
    }

    // 2. The main form.
    const std::string mainFormId = FindMainFormId(store_, pages);
    logLine(" " + p.FModeName + " " + caseId + " MainFormID=" + mainFormId);

    // 3. The main form's documents.
    if (!mainFormId.empty()) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (existing[i] || resized[i]) continue;
            const std::string version = FormVersion(formIds[i]);
            if (docNos[i].empty() || version.empty()) continue;
            const std::string entry = docNos[i] + "_" + version;
            if (!contains(DocNo_VerinCase, entry)) DocNo_VerinCase.push_back(entry);
        }
        logLine(" " + caseId + " DocNo_VerinCase.Text=" + joinList(DocNo_VerinCase, ","));

        if (ruleApplies(kRulePageCount)) {
            for (const std::string& entry : DocNo_VerinCase) {
                const std::size_t cut = entry.find('_');
                const std::string docNo = entry.substr(0, cut), version = entry.substr(cut + 1);
                const std::size_t row =
                    RefTables::FindRow(t.Doc_Inf_List, {"DOC_NO", "DOC_VERSION"}, {docNo, version});
                const int expected = row ? toInt(t.Doc_Inf_List.Field("FORM_PAGES", row), 0) : 0;
                const int found = CountMainFormPages(caseId, docNo, version, expected);
                logLine(caseId + ",MainDocNo=" + docNo + ",MainVersion=" + version + ",MainFormPage=" +
                        std::to_string(expected) + ",CaseFormPage=" + std::to_string(found));
                if (expected > 0 && found != expected)
                    report(kRulePageCount, caseId,
                           docNo + FormatText(t.Rule(kRulePageCount).Message,
                                              {std::to_string(expected), std::to_string(found)}));
            }
        }

        const std::string mainDocNo = store_.DocNoOfForm(mainFormId);
        const std::size_t dm = RefTables::FindRow(t.DM_FORM_INF_List, {"MAIN_FORM_ID", "DOC_VERSION"},
                                                  {mainDocNo, FormVersion(mainFormId)});
        const std::vector<std::string> required =
            dm ? SplitCommaList(t.DM_FORM_INF_List.Field("DEPE_FORM_ID", dm)) : std::vector<std::string>{};
        const std::vector<std::string> excluded =
            dm ? SplitCommaList(t.DM_FORM_INF_List.Field("MUTEX_FORM_ID", dm)) : std::vector<std::string>{};
        if (ruleApplies(kRuleRequiredDoc))
            for (const std::string& docNo : required)
                if (!caseDocNos.count(docNo))
                    report(
                        kRuleRequiredDoc, caseId,
                        FormatText(t.Rule(kRuleRequiredDoc).Message, {store_.DocDisplayName(caseId, docNo)}));
        if (ruleApplies(kRuleExcludedDoc))
            for (const std::string& docNo : excluded)
                if (newCaseDocNos.count(docNo))
                    report(
                        kRuleExcludedDoc, caseId,
                        FormatText(t.Rule(kRuleExcludedDoc).Message, {store_.DocDisplayName(caseId, docNo)}));
    }

    // 4. Every form valid on the server date.
    if (ruleApplies(kRuleFormValid)) {
        std::map<std::string, bool> valid;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::string& formId = formIds[i];
            if (formId.empty()) continue;
            auto it = valid.find(formId);
            if (it == valid.end()) {
                bool ok = false;
                const std::size_t row = RefTables::FindRow(t.FORM_INF_List, {"T1.FORM_ID"}, {formId});
                if (row) {
                    const std::string docNo = t.FORM_INF_List.Field("T1.DOC_NO", row);
                    const std::size_t d = RefTables::FindRow(t.Doc_Inf_List, {"DOC_NO", "DOC_VERSION"},
                                                             {docNo, FormVersion(formId)});
                    if (d) {
                        std::string start = t.Doc_Inf_List.Field("START_DATE", d);
                        std::string stop = t.Doc_Inf_List.Field("STOP_DATE", d);
                        if (start.empty()) start = "00000000";
                        if (stop.empty()) stop = "99999999";
                        ok = start <= t.FServerDate && t.FServerDate <= stop;
                    }
                }
                if (!ok)
                    ok = IniFile(resolveName(upload, kCustomDocFile))
                             .readString(formId.substr(0, 8), "FormID") == formId;
                it = valid.emplace(formId, ok).first;
            }
            if (!it->second)
                report(kRuleFormValid, caseId,
                       FormatText(t.Rule(kRuleFormValid).Message, {formName(caseId, formId)}));
        }
    }

    // 5. One page per form.
    logLine("最大頁數A段 " + caseId + " OMRFileList.Text=" + joinList(OMRFileList, ","));
    {
        std::set<std::string> listedForms;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            logLine(pages[i] + " ISExistImg=" + boolText(existing[i]));
            logLine(pages[i] + " reSizeExistImgList=" + boolText(resized[i]));
            if (existing[i] || resized[i]) continue;
            if (!formIds[i].empty() && !listedForms.insert(formIds[i]).second) continue;
            OMRFileList.push_back(pages[i]);
        }
    }

    // 6. The page limit of every form.
    if (!IsChangeModeName(p, store_) && ruleApplies(kRuleMaxPages)) {
        logLine("最大頁數B段 " + caseId + " OMRFileList.Text=" + joinList(OMRFileList, ","));
        for (const std::string& page : OMRFileList) {
            const std::string formId = FormIDOfPage(page);
            if (formId.empty()) continue;  // lists no limit; its pages are not existing images
            const std::size_t row = RefTables::FindRow(t.FORM_INF_List, {"T1.FORM_ID"}, {formId});
            int maximum = 0;
            if (row) {
                const std::string m = t.FORM_INF_List.Field("T1.MAX_PAGE", row);
                maximum = m.empty() ? 9999 : toInt(m, 0);
            }
            if (maximum <= 0) continue;
            int count = 0;
            for (std::size_t i = 0; i < pages.size(); ++i)
                if (formIds[i] == formId && !existing[i]) ++count;
            if (maximum < count)
                report(kRuleMaxPages, caseId,
                       FormatText(t.Rule(kRuleMaxPages).Message,
                                  {formName(caseId, formId), std::to_string(maximum)}));
        }
    }

    // 7. The marks of each form's page.
    logLine("必填 " + caseId + " OMRFileList.Text=" + joinList(OMRFileList, ","));
    TXMLTool values;
    values.Create();
    std::string lastValue;
    const bool skipTemplates =
        p.FWork_no == "VOD" && caseId.size() >= 9 && (caseId[8] == '3' || caseId[8] == '4');
    const bool hasMemo = HasScanMemo(caseId);
    for (const std::string& page : skipTemplates ? std::vector<std::string>{} : OMRFileList) {
        const std::string formId = FormIDOfPage(page);
        const std::string name = formName(caseId, formId);
        const std::string anchor = AnchorTypeOfForm(t, formId);
        CheckPageAnchor(caseId, page);
        logLine("OMRFile=" + page + ",OMRFormCode=" + formId + ",OMRFormName=" + name);
        const Template& tpl = templateOf(formId);
        if (!tpl.exists) continue;
        const fs::path file = resolveName(upload, page);
        const std::string fileName = uploadFile(page);
        const PageAnchors own = FAnchorPoints;
        auto filled = [&](const fs::path& f, const std::string& site, int pixel, const PageAnchors& a,
                          const std::string& fieldName, const std::string& desc) {
            return measure(f, site, a, fieldName, desc, pixel) > pixel + kMarkMargin;
        };
        auto ownFilled = [&](const Template::Field& field) {
            return filled(file, field.site, field.pixel, own, field.name, field.Description());
        };
        auto hasDocPage = [&](const std::string& docNo) {
            for (const std::string& d : docNos)
                if (d == docNo) return true;
            return false;
        };

        // A relation to a type 2 field on a related form's page (types 3 and 8).
        struct Related {
            std::string text, pageName, site;
            std::string anchor;
            int filledMarks = 0;
        };
        auto relate = [&](const Template::Field& field, const TemplateItem& rel, int rule, bool countAll) {
            Related r;
            const std::string relaFormId = rel.Attr("relaformid");
            std::string relaPage;
            for (std::size_t i = 0; i < pages.size(); ++i)
                if (formIds[i] == relaFormId) {
                    relaPage = pages[i];
                    break;
                }
            const std::string relaName = formName(caseId, relaFormId);
            r.anchor = AnchorTypeOfForm(t, relaFormId);
            const Template& relaTpl = templateOf(relaFormId);
            traceLine(relaPage + "," + relaName);
            const fs::path relaFile = relaPage.empty() ? fs::path() : resolveName(upload, relaPage);
            std::error_code ec;
            const bool relaExists = !relaPage.empty() && fs::is_regular_file(relaFile, ec);
            PageAnchors relaAnchors;
            if (relaExists) relaAnchors = anchorsOf(relaFile, r.anchor);
            const Template::Field* target = relaTpl.FieldOfType(2, rel.Attr("rela_col_name"));
            const bool located = target && !target->children.empty();
            std::vector<std::string> sites;
            if (located) {
                for (const TemplateItem& m : target->children) {
                    sites.push_back(m.Attr("colxy"));
                    if (!relaExists) continue;
                    if (filled(relaFile, m.Attr("colxy"), toInt(m.Attr("pixel"), 0), relaAnchors,
                               target->name, target->Description())) {
                        ++r.filledMarks;
                        if (!countAll) break;
                    }
                }
            }
            r.text =
                FormatText(t.Rule(rule).Message,
                           {field.Description(), dropLastChars(rel.Attr("relacoldesc"), kDescriptionTail)});
            if (relaExists && !located) r.text += "(" + store_.L("未定位") + ")";
            if (relaPage.empty()) r.text += "(" + store_.L("未附") + relaName + ")";
            r.pageName = relaPage;
            r.site = joinList(sites, "@");
            return r;
        };

        // Type 1: at least one mark of the field filled.
        if (ruleApplies(kRuleRequiredMark)) {
            for (const Template::Field& field : tpl.types[1]) {
                std::vector<std::string> sites;
                bool any = false;
                for (const TemplateItem& m : field.children) {
                    sites.push_back(m.Attr("colxy"));
                    if (filled(file, m.Attr("colxy"), toInt(m.Attr("pixel"), 0), own, field.name,
                               field.Description())) {
                        any = true;
                        break;
                    }
                }
                if (!any)
                    report(kRuleRequiredMark, caseId,
                           FormatText(t.Rule(kRuleRequiredMark).Message, {field.Description()}), fileName,
                           joinList(sites, "@"), {}, {}, anchor);
            }
        }
        // Type 3: a filled mark requires a filled mark on the related form.
        if (ruleApplies(kRuleMarkNeedsMark)) {
            for (const Template::Field& field : tpl.types[3]) {
                if (!ownFilled(field)) continue;
                for (const TemplateItem& rel : field.children) {
                    const Related r = relate(field, rel, kRuleMarkNeedsMark, false);
                    if (r.filledMarks == 0)
                        report(kRuleMarkNeedsMark, caseId, r.text, fileName, field.site,
                               uploadFile(r.pageName), r.site, anchor, r.anchor);
                }
            }
        }
        // Type 8: the field's mark and the related marks exclude each other.
        if (ruleApplies(kRuleExclusiveMarks)) {
            for (const Template::Field& field : tpl.types[8]) {
                int count = ownFilled(field) ? 1 : 0;
                for (const TemplateItem& rel : field.children) {
                    const Related r = relate(field, rel, kRuleExclusiveMarks, true);
                    count += r.filledMarks;
                    if (count > 1)
                        report(kRuleExclusiveMarks, caseId, r.text, fileName, field.site,
                               uploadFile(r.pageName), r.site, anchor, r.anchor);
                }
            }
        }
        // Types 4 and 5: a filled mark requires or excludes a document.
        for (const auto& [type, rule] :
             {std::pair{4, kRuleMarkNeedsDoc}, std::pair{5, kRuleMarkExcludesDoc}}) {
            if (!ruleApplies(rule)) continue;
            for (const Template::Field& field : tpl.types[static_cast<std::size_t>(type)]) {
                if (!ownFilled(field)) continue;
                for (const TemplateItem& rel : field.children) {
                    const bool present = hasDocPage(rel.Attr("relaformid"));
                    if (present == (type == 5))
                        report(
                            rule, caseId,
                            FormatText(t.Rule(rule).Message, {field.Description(), rel.Attr("relaformname")}),
                            fileName, field.site, {}, {}, anchor);
                }
            }
        }
        // Type 6: a filled mark requires a scan memo.
        if (ruleApplies(kRuleMarkNeedsMemo)) {
            for (const Template::Field& field : tpl.types[6])
                if (ownFilled(field) && !hasMemo)
                    report(kRuleMarkNeedsMemo, caseId,
                           FormatText(t.Rule(kRuleMarkNeedsMemo).Message, {field.Description()}), fileName,
                           field.site, {}, {}, anchor);
        }
        // Type 7: the value of the first filled mark.
        for (const Template::Field& field : tpl.types[7]) {
            const std::string path = "/content/" + field.name + "/@savevalue";
            values.SetValue(path, "");
            for (const TemplateItem& m : field.children) {
                if (filled(file, m.Attr("colxy"), toInt(m.Attr("pixel"), 0), own, field.name,
                           field.Description())) {
                    lastValue = m.Attr("getvalue");
                    values.SetValue(path, lastValue);
                    break;
                }
            }
        }
        if (!lastValue.empty()) values.SaveToFile(caseDir / kGetValueFile);
    }
    counter_.Clear();
    loadedFile_.clear();
    loadedPage_ = PageImage();
    return result_;
}

}  // namespace qs

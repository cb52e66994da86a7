// The case check engine. See case_check.h.
//
// CheckCase clears the old result and reads the case's pages (startRun),
// then runs the steps of caseSteps() in order: with a main form, its
// documents (page counts, required and excluded documents); every form valid
// on the server date; one page per form (OMRFileList); the page limit of each
// form; then, unless the case is exempt from template checks, the marks of
// each picked page against its form's template through the rules of
// pageRules(): required fields (type 1), marks that require a mark on a
// related form (3), mutually exclusive marks (8), marks that require or
// exclude a document (4, 5), marks that require a scan memo (6), and
// value-reading fields (7, written to GetValue.xml). A step or page rule with
// a rule number runs only where that rule applies to the mode; each reports
// its failures through report().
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

// A field of a template with its own mark (`colxy`, `pixel`; types 3 to 6
// and 8) and its child elements.
struct CaseChecker::TemplateField {
    std::string name;
    std::string coldesc, site;
    int pixel = 0;
    std::vector<TemplateItem> children;
    std::string Description() const { return dropLastChars(coldesc, kDescriptionTail); }
};

struct CaseChecker::Template {
    bool exists = false;
    std::array<std::vector<TemplateField>, 9> types;  // settype1 .. settype8

    const TemplateField* FieldOfType(int type, const std::string& name) const {
        for (const TemplateField& f : types[static_cast<std::size_t>(type)])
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
                        TemplateField field;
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
        return Contains(reSizeExistImgList(), PageDigest(file));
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
        AppendCheckMemo(store_.CaseDir(caseId), reason);
        return;
    }
    CheckFailure f;
    f.Reason = reason;
    f.FileName = fileName;
    f.Site = site;
    f.RelaFileName = relaFileName;
    f.RelaSite = relaSite;
    f.Anchor = anchor;
    f.RelaAnchor = relaAnchor;
    f.Ignorable = ignorable;
    f.Deleted = deleted;
    AppendCheckFailure(UploadDirOf(store_, caseId), f);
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
    if (!result.empty() && !result.starts_with("ERROR")) {
        FindPageAnchors(page, type, FAnchorPoints);
        std::string oldDigest;
        try {
            oldDigest = PageDigest(file);
        } catch (const Error&) {
        }
        const bool wasExisting = !oldDigest.empty() && Contains(store_.ExistImgList(), oldDigest) &&
                                 !Contains(reSizeExistImgList(), oldDigest);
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

// ---- the check of a case ----

struct CaseChecker::CaseRun {
    std::string caseId;
    fs::path caseDir, upload;
    // The pages of the upload list and, for each, whether it is an existing
    // image or a resized one, its FormID and its DocNo.
    std::vector<std::string> pages, formIds, docNos;
    std::vector<bool> existing, resized;
    // The documents the case has: of every page, and of the pages that did
    // not come from the server.
    std::set<std::string> caseDocNos, newCaseDocNos;
    std::string mainFormId;
    // The values of the value-reading fields (GetValue.xml) and the last
    // value read.
    TXMLTool values;
    std::string lastValue;

    std::string UploadFile(const std::string& name) const { return (upload / name).string(); }
    bool FromServer(std::size_t i) const { return existing[i] || resized[i]; }
};

struct CaseChecker::PageRun {
    CaseRun& run;
    const Template& tpl;
    fs::path file;
    std::string fileName;  // as written to Checkerr.ini
    std::string anchor;    // the anchor type of the page's form
    PageAnchors own;       // the page's anchor points
    bool hasMemo;          // whether the case has a scan memo
};

struct CaseChecker::Related {
    std::string text, pageName, site;
    std::string anchor;
    int filledMarks = 0;
};

struct CaseChecker::CaseStep {
    int rule;
    bool (CaseChecker::*when)(const CaseRun&) const;
    void (CaseChecker::*run)(CaseRun&);
};

struct CaseChecker::PageRule {
    int rule;
    void (CaseChecker::*run)(PageRun&);
};

const std::vector<CaseChecker::CaseStep>& CaseChecker::caseSteps() {
    static const std::vector<CaseStep> steps = {
        {0, &CaseChecker::hasMainForm, &CaseChecker::collectMainDocuments},
        {kRulePageCount, &CaseChecker::hasMainForm, &CaseChecker::checkMainPageCounts},
        {kRuleRequiredDoc, &CaseChecker::hasMainForm, &CaseChecker::checkRequiredDocuments},
        {kRuleExcludedDoc, &CaseChecker::hasMainForm, &CaseChecker::checkExcludedDocuments},
        {kRuleFormValid, nullptr, &CaseChecker::checkFormsValid},
        {0, nullptr, &CaseChecker::collectOmrPages},
        {kRuleMaxPages, &CaseChecker::notChangedCase, &CaseChecker::checkPageLimits},
        {0, nullptr, &CaseChecker::startValues},
        {0, &CaseChecker::templatesApply, &CaseChecker::checkFormTemplates},
    };
    return steps;
}

const std::vector<CaseChecker::PageRule>& CaseChecker::pageRules() {
    static const std::vector<PageRule> rules = {
        {kRuleRequiredMark, &CaseChecker::checkRequiredMarks},
        {kRuleMarkNeedsMark, &CaseChecker::checkMarksNeedingMarks},
        {kRuleExclusiveMarks, &CaseChecker::checkExclusiveMarks},
        {kRuleMarkNeedsDoc, &CaseChecker::checkMarksNeedingDocuments},
        {kRuleMarkExcludesDoc, &CaseChecker::checkMarksExcludingDocuments},
        {kRuleMarkNeedsMemo, &CaseChecker::checkMarksNeedingMemo},
        {0, &CaseChecker::readValues},
    };
    return rules;
}

bool CaseChecker::CheckCase(const std::string& caseId) {
    CaseRun run;
    if (startRun(caseId, run)) {
        for (const CaseStep& step : caseSteps()) {
            if (step.rule != 0 && !ruleApplies(step.rule)) continue;
            if (step.when != nullptr && !(this->*step.when)(run)) continue;
            (this->*step.run)(run);
        }
    }
    counter_.Clear();
    loadedFile_.clear();
    loadedPage_ = PageImage();
    return result_;
}

bool CaseChecker::startRun(const std::string& caseId, CaseRun& run) {
    result_ = true;
    templates_.clear();
    formNames_.clear();
    run.caseId = caseId;
    run.caseDir = store_.CaseDir(caseId);
    run.upload = UploadDirOf(store_, caseId);

    // The previous result goes.
    ResetCheckResult(run.caseDir);
    OMRFileList.clear();
    DocNo_VerinCase.clear();

    for (const std::string& page : readList(run.upload / kPageListFile)) {
        if (isSafeNameComponent(page))
            run.pages.push_back(page);
        else
            logLine("check: page \"" + page + "\" left out");
    }
    // A case without pages has nothing to deliver: it never passes.
    if (run.pages.empty()) {
        RecordCheckFailure(caseId, caseId + store_.L("無影像需傳送"), "", "", "", "", "NONE", "NONE", false,
                           false, true);
        result_ = false;
        return false;
    }
    const std::size_t n = run.pages.size();
    run.existing.assign(n, false);
    run.resized.assign(n, false);
    run.formIds.assign(n, {});
    run.docNos.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
        const fs::path file = resolveName(run.upload, run.pages[i]);
        run.existing[i] = isExisting(file);
        run.resized[i] = !run.existing[i] && isResizedExisting(file);
        run.formIds[i] = FormIDOfPage(run.pages[i]);
        run.docNos[i] = store_.DocNoOfForm(run.formIds[i]);
        run.caseDocNos.insert(run.docNos[i]);
        if (!run.FromServer(i)) run.newCaseDocNos.insert(run.docNos[i]);
    }
    // The case-level page list counts as well (documents the case had).
    for (const std::string& page : ReadPageList(run.caseDir)) {
        const std::string d = store_.DocNoOfForm(FormIDOfPage(page));
        run.caseDocNos.insert(d);
        run.newCaseDocNos.insert(d);
    }

    run.mainFormId = FindMainFormId(store_, run.pages);
    logLine(" " + store_.Params().FModeName + " " + caseId + " MainFormID=" + run.mainFormId);
    return true;
}

// ---- conditions of the steps ----

bool CaseChecker::hasMainForm(const CaseRun& run) const {
    return !run.mainFormId.empty();
}

// The page limits do not hold for a changed case.
bool CaseChecker::notChangedCase(const CaseRun&) const {
    return !IsChangeModeName(store_.Params(), store_);
}

bool TemplateChecksApply(const std::string& workNo, const std::string& caseId) {
    return !(workNo == "VOD" && caseId.size() >= 9 && (caseId[8] == '3' || caseId[8] == '4'));
}

bool CaseChecker::templatesApply(const CaseRun& run) const {
    return TemplateChecksApply(store_.Params().FWork_no, run.caseId);
}

// ---- the steps over the case ----

// DocNo_VerinCase: DocNo "_" version of every page that did not come from
// the server.
void CaseChecker::collectMainDocuments(CaseRun& run) {
    for (std::size_t i = 0; i < run.pages.size(); ++i) {
        if (run.FromServer(i)) continue;
        const std::string version = FormVersion(run.formIds[i]);
        if (run.docNos[i].empty() || version.empty()) continue;
        const std::string entry = run.docNos[i] + "_" + version;
        if (!Contains(DocNo_VerinCase, entry)) DocNo_VerinCase.push_back(entry);
    }
    logLine(" " + run.caseId + " DocNo_VerinCase.Text=" + Join(DocNo_VerinCase, ","));
}

// Rule 1: every page 01 .. FORM_PAGES of each document.
void CaseChecker::checkMainPageCounts(CaseRun& run) {
    const RefTables& t = store_.Tables();
    for (const std::string& entry : DocNo_VerinCase) {
        const std::size_t cut = entry.find('_');
        const std::string docNo = entry.substr(0, cut), version = entry.substr(cut + 1);
        const std::size_t row =
            RefTables::FindRow(t.Doc_Inf_List, {"DOC_NO", "DOC_VERSION"}, {docNo, version});
        const int expected = row ? toInt(t.Doc_Inf_List.Field("FORM_PAGES", row), 0) : 0;
        const int found = CountMainFormPages(run.caseId, docNo, version, expected);
        logLine(run.caseId + ",MainDocNo=" + docNo + ",MainVersion=" + version +
                ",MainFormPage=" + std::to_string(expected) + ",CaseFormPage=" + std::to_string(found));
        if (expected > 0 && found != expected)
            report(kRulePageCount, run.caseId,
                   docNo + FormatText(t.Rule(kRulePageCount).Message,
                                      {std::to_string(expected), std::to_string(found)}));
    }
}

// The DocNos of a column (DEPE_FORM_ID, MUTEX_FORM_ID) of the main form's
// DM_FORM_INF_List row; none when it has no row.
std::vector<std::string> CaseChecker::mainFormDocuments(const CaseRun& run, const char* column) const {
    const RefTables& t = store_.Tables();
    const std::size_t dm =
        RefTables::FindRow(t.DM_FORM_INF_List, {"MAIN_FORM_ID", "DOC_VERSION"},
                           {store_.DocNoOfForm(run.mainFormId), FormVersion(run.mainFormId)});
    return dm ? SplitCommaList(t.DM_FORM_INF_List.Field(column, dm)) : std::vector<std::string>{};
}

// Rule 2: the documents the main form requires are there.
void CaseChecker::checkRequiredDocuments(CaseRun& run) {
    for (const std::string& docNo : mainFormDocuments(run, "DEPE_FORM_ID"))
        if (!run.caseDocNos.count(docNo))
            report(kRuleRequiredDoc, run.caseId,
                   FormatText(store_.Tables().Rule(kRuleRequiredDoc).Message,
                              {store_.DocDisplayName(run.caseId, docNo)}));
}

// Rule 3: no new page of a document the main form excludes.
void CaseChecker::checkExcludedDocuments(CaseRun& run) {
    for (const std::string& docNo : mainFormDocuments(run, "MUTEX_FORM_ID"))
        if (run.newCaseDocNos.count(docNo))
            report(kRuleExcludedDoc, run.caseId,
                   FormatText(store_.Tables().Rule(kRuleExcludedDoc).Message,
                              {store_.DocDisplayName(run.caseId, docNo)}));
}

// Rule 9: the form of every page is valid on the server date, or is the
// form of a custom document of the case.
void CaseChecker::checkFormsValid(CaseRun& run) {
    const RefTables& t = store_.Tables();
    std::map<std::string, bool> valid;
    for (const std::string& formId : run.formIds) {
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
                ok = IniFile(resolveName(run.upload, kCustomDocFile))
                         .readString(formId.substr(0, 8), "FormID") == formId;
            it = valid.emplace(formId, ok).first;
        }
        if (!it->second)
            report(kRuleFormValid, run.caseId,
                   FormatText(t.Rule(kRuleFormValid).Message, {formName(run.caseId, formId)}));
    }
}

// OMRFileList: the first page of every form, and every page without a
// form, of the pages that did not come from the server.
void CaseChecker::collectOmrPages(CaseRun& run) {
    logLine("最大頁數A段 " + run.caseId + " OMRFileList.Text=" + Join(OMRFileList, ","));
    std::set<std::string> listedForms;
    for (std::size_t i = 0; i < run.pages.size(); ++i) {
        logLine(run.pages[i] + " ISExistImg=" + boolText(run.existing[i]));
        logLine(run.pages[i] + " reSizeExistImgList=" + boolText(run.resized[i]));
        if (run.FromServer(i)) continue;
        if (!run.formIds[i].empty() && !listedForms.insert(run.formIds[i]).second) continue;
        OMRFileList.push_back(run.pages[i]);
    }
}

// Rule 10: no form has more pages than its T1.MAX_PAGE (empty: 9999).
void CaseChecker::checkPageLimits(CaseRun& run) {
    const RefTables& t = store_.Tables();
    logLine("最大頁數B段 " + run.caseId + " OMRFileList.Text=" + Join(OMRFileList, ","));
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
        for (std::size_t i = 0; i < run.pages.size(); ++i)
            if (run.formIds[i] == formId && !run.existing[i]) ++count;
        if (maximum < count)
            report(kRuleMaxPages, run.caseId,
                   FormatText(t.Rule(kRuleMaxPages).Message,
                              {formName(run.caseId, formId), std::to_string(maximum)}));
    }
}

// GetValue.xml starts empty in every check, whether or not marks are read.
void CaseChecker::startValues(CaseRun& run) {
    logLine("必填 " + run.caseId + " OMRFileList.Text=" + Join(OMRFileList, ","));
    run.values.Create();
}

// Each page of OMRFileList: its anchors found, then the rules over the
// fields of its form's template.
void CaseChecker::checkFormTemplates(CaseRun& run) {
    const bool hasMemo = HasScanMemo(run.caseId);
    for (const std::string& page : OMRFileList) {
        const std::string formId = FormIDOfPage(page);
        const std::string name = formName(run.caseId, formId);
        const std::string anchor = AnchorTypeOfForm(store_.Tables(), formId);
        CheckPageAnchor(run.caseId, page);
        logLine("OMRFile=" + page + ",OMRFormCode=" + formId + ",OMRFormName=" + name);
        const Template& tpl = templateOf(formId);
        if (!tpl.exists) continue;
        PageRun p{run,           tpl,    resolveName(run.upload, page), run.UploadFile(page), anchor,
                  FAnchorPoints, hasMemo};
        for (const PageRule& rule : pageRules())
            if (rule.rule == 0 || ruleApplies(rule.rule)) (this->*rule.run)(p);
        if (!run.lastValue.empty()) run.values.SaveToFile(run.caseDir / kGetValueFile);
    }
}

// ---- the rules over a page's template fields ----

bool CaseChecker::filled(const fs::path& file, const std::string& site, int pixel, const PageAnchors& anchors,
                         const std::string& fieldName, const std::string& description) {
    return measure(file, site, anchors, fieldName, description, pixel) > pixel + kMarkMargin;
}

bool CaseChecker::ownMarkFilled(const PageRun& page, const TemplateField& field) {
    return filled(page.file, field.site, field.pixel, page.own, field.name, field.Description());
}

// Measures the marks of the related form's type 2 field named by the
// relation on the first page of that form; all of them when `countAll`,
// else up to the first filled one.
CaseChecker::Related CaseChecker::relate(const PageRun& page, const TemplateField& field,
                                         const TemplateItem& rel, int rule, bool countAll) {
    const CaseRun& run = page.run;
    Related r;
    const std::string relaFormId = rel.Attr("relaformid");
    std::string relaPage;
    for (std::size_t i = 0; i < run.pages.size(); ++i)
        if (run.formIds[i] == relaFormId) {
            relaPage = run.pages[i];
            break;
        }
    const std::string relaName = formName(run.caseId, relaFormId);
    r.anchor = AnchorTypeOfForm(store_.Tables(), relaFormId);
    const Template& relaTpl = templateOf(relaFormId);
    traceLine(relaPage + "," + relaName);
    const fs::path relaFile = relaPage.empty() ? fs::path() : resolveName(run.upload, relaPage);
    std::error_code ec;
    const bool relaExists = !relaPage.empty() && fs::is_regular_file(relaFile, ec);
    PageAnchors relaAnchors;
    if (relaExists) relaAnchors = anchorsOf(relaFile, r.anchor);
    const TemplateField* target = relaTpl.FieldOfType(2, rel.Attr("rela_col_name"));
    const bool located = target && !target->children.empty();
    std::vector<std::string> sites;
    if (located) {
        for (const TemplateItem& m : target->children) {
            sites.push_back(m.Attr("colxy"));
            if (!relaExists) continue;
            if (filled(relaFile, m.Attr("colxy"), toInt(m.Attr("pixel"), 0), relaAnchors, target->name,
                       target->Description())) {
                ++r.filledMarks;
                if (!countAll) break;
            }
        }
    }
    r.text = FormatText(store_.Tables().Rule(rule).Message,
                        {field.Description(), dropLastChars(rel.Attr("relacoldesc"), kDescriptionTail)});
    if (relaExists && !located) r.text += "(" + store_.L("未定位") + ")";
    if (relaPage.empty()) r.text += "(" + store_.L("未附") + relaName + ")";
    r.pageName = relaPage;
    r.site = Join(sites, "@");
    return r;
}

// Rule 4, type 1: at least one mark of the field filled.
void CaseChecker::checkRequiredMarks(PageRun& page) {
    for (const TemplateField& field : page.tpl.types[1]) {
        std::vector<std::string> sites;
        bool any = false;
        for (const TemplateItem& m : field.children) {
            sites.push_back(m.Attr("colxy"));
            if (filled(page.file, m.Attr("colxy"), toInt(m.Attr("pixel"), 0), page.own, field.name,
                       field.Description())) {
                any = true;
                break;
            }
        }
        if (!any)
            report(kRuleRequiredMark, page.run.caseId,
                   FormatText(store_.Tables().Rule(kRuleRequiredMark).Message, {field.Description()}),
                   page.fileName, Join(sites, "@"), {}, {}, page.anchor);
    }
}

// Rule 7, type 3: a filled mark requires a filled mark on the related form.
void CaseChecker::checkMarksNeedingMarks(PageRun& page) {
    for (const TemplateField& field : page.tpl.types[3]) {
        if (!ownMarkFilled(page, field)) continue;
        for (const TemplateItem& rel : field.children) {
            const Related r = relate(page, field, rel, kRuleMarkNeedsMark, false);
            if (r.filledMarks == 0)
                report(kRuleMarkNeedsMark, page.run.caseId, r.text, page.fileName, field.site,
                       page.run.UploadFile(r.pageName), r.site, page.anchor, r.anchor);
        }
    }
}

// Rule 11, type 8: the field's mark and the related marks exclude each
// other; the count runs on over the relations of a field.
void CaseChecker::checkExclusiveMarks(PageRun& page) {
    for (const TemplateField& field : page.tpl.types[8]) {
        int count = ownMarkFilled(page, field) ? 1 : 0;
        for (const TemplateItem& rel : field.children) {
            const Related r = relate(page, field, rel, kRuleExclusiveMarks, true);
            count += r.filledMarks;
            if (count > 1)
                report(kRuleExclusiveMarks, page.run.caseId, r.text, page.fileName, field.site,
                       page.run.UploadFile(r.pageName), r.site, page.anchor, r.anchor);
        }
    }
}

// Types 4 and 5: a filled mark requires (4) or excludes (5) a document.
void CaseChecker::checkMarkDocuments(PageRun& page, int type, int rule) {
    for (const TemplateField& field : page.tpl.types[static_cast<std::size_t>(type)]) {
        if (!ownMarkFilled(page, field)) continue;
        for (const TemplateItem& rel : field.children) {
            const bool present = Contains(page.run.docNos, rel.Attr("relaformid"));
            if (present == (type == 5))
                report(rule, page.run.caseId,
                       FormatText(store_.Tables().Rule(rule).Message,
                                  {field.Description(), rel.Attr("relaformname")}),
                       page.fileName, field.site, {}, {}, page.anchor);
        }
    }
}

// Rule 5, type 4.
void CaseChecker::checkMarksNeedingDocuments(PageRun& page) {
    checkMarkDocuments(page, 4, kRuleMarkNeedsDoc);
}

// Rule 6, type 5.
void CaseChecker::checkMarksExcludingDocuments(PageRun& page) {
    checkMarkDocuments(page, 5, kRuleMarkExcludesDoc);
}

// Rule 8, type 6: a filled mark requires a scan memo.
void CaseChecker::checkMarksNeedingMemo(PageRun& page) {
    for (const TemplateField& field : page.tpl.types[6])
        if (ownMarkFilled(page, field) && !page.hasMemo)
            report(kRuleMarkNeedsMemo, page.run.caseId,
                   FormatText(store_.Tables().Rule(kRuleMarkNeedsMemo).Message, {field.Description()}),
                   page.fileName, field.site, {}, {}, page.anchor);
}

// Type 7: the value of the first filled mark of each field.
void CaseChecker::readValues(PageRun& page) {
    CaseRun& run = page.run;
    for (const TemplateField& field : page.tpl.types[7]) {
        const std::string path = "/content/" + field.name + "/@savevalue";
        run.values.SetValue(path, "");
        for (const TemplateItem& m : field.children) {
            if (filled(page.file, m.Attr("colxy"), toInt(m.Attr("pixel"), 0), page.own, field.name,
                       field.Description())) {
                run.lastValue = m.Attr("getvalue");
                run.values.SetValue(path, run.lastValue);
                break;
            }
        }
    }
}

}  // namespace qs

// The case check: a case's upload folder (rebuilt by BuildUploadDir) is
// checked against the work type's eleven check rules (OMRErrInfo of the
// reference tables) and the form templates of the OMR settings folder, which
// describe the optical marks of each form.
//
//   CheckCase            rules 1-11 in their fixed order, one function each,
//                        dispatched from a table of steps; true when no
//                        failure of a rule shown in the list was found
//   RecordCheckFailure   a failure → a section of upload/Checkerr.ini, or a line
//                        of Case/CheckMemo.dat for rules not shown in the list
//   CheckPageAnchor      finds a page's anchors and brings it to its form's
//                        size (upload/ReSize.dat, upload/AnchorError.dat)
//   CountMainFormPages   the pages 01..expected of a main document found in the case
//   (the state the result files hold: check_state.h)
//   CollectCheckReasons  the open failures of every case, for the log
//
// The result files and their format: check_state.h.
// Sites are "x1,y1,x2,y2" rectangles in cm from the page's anchor point,
// joined by "@".
//
// The scan memo of a case (rule 8) is kept in Case/ScanMemo.dat (see
// scan_memo.h); a case has one when that file holds a non-blank line.
//
// Marks are counted on one cleaned copy of a page, reused while consecutive
// marks lie on the same page. Pages that came from the server with the case
// (existing images, FWH_category "N") are left out of the page-based rules.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check/check_state.h"
#include "imaging/anchors.h"
#include "imaging/marks.h"
#include "store/store_ops.h"

namespace qs {

inline constexpr char kGetValueFile[] = "GetValue.xml";
// The sensitivity of the form-line removal for mark counting.
inline constexpr int kMarkSensitivity = 4;
// A mark is filled when its count exceeds its `pixel` value by more than this.
inline constexpr int kMarkMargin = 20;

// For every case of CaseList.dat, the Reason of every section of its
// Checkerr.ini that is not deleted, one per line (CR LF after each).
std::string CollectCheckReasons(const StoreOps& store);

// Whether the marks of a case's forms are checked against their templates:
// not for the cases of work type VOD whose ninth character is "3" or "4".
bool TemplateChecksApply(const std::string& workNo, const std::string& caseId);

// "NONE", "ANCHOR" or "FRAME" for a form's T1.ANCHOR ("0", "1", "2"; anything
// else "NONE").
std::string AnchorTypeOfForm(const RefTables& tables, const std::string& formId);

class CaseChecker {
  public:
    using TextFn = std::function<void(const std::string& text)>;

    // `omrSettingsDir`: the OMR settings folder; the templates are read from
    // its sub-folder FWork_no. `log` receives the log lines (the caller adds
    // the time prefix), `trace` the diagnostics lines.
    CaseChecker(StoreOps& store, std::filesystem::path omrSettingsDir, TextFn log = {}, TextFn trace = {});

    bool CheckCase(const std::string& caseId);

    void RecordCheckFailure(const std::string& caseId, const std::string& reason, const std::string& fileName,
                            const std::string& site, const std::string& relaFileName,
                            const std::string& relaSite, const std::string& anchor,
                            const std::string& relaAnchor, bool deleted, bool ignorable, bool showInList);

    // Prepares one page (a file name of the upload folder) for mark
    // measurement: its anchors become FAnchorPoints; an ANCHOR or FRAME page
    // is brought to its form's size and saved over the page file.
    void CheckPageAnchor(const std::string& caseId, const std::string& pageName);

    int CountMainFormPages(const std::string& caseId, const std::string& docNo, const std::string& version,
                           int expected);

    // Whether the case has a scan memo (rule 8).
    bool HasScanMemo(const std::string& caseId) const;

    // Working lists of the last check.
    std::vector<std::string> DocNo_VerinCase;
    std::vector<std::string> OMRFileList;
    // Digests of existing images after they were resized; kept by the owner
    // across checks (see the constructor taking it).
    std::vector<std::string>& reSizeExistImgList() { return reSize_ ? *reSize_ : ownReSize_; }
    const std::vector<std::string>& reSizeExistImgList() const { return reSize_ ? *reSize_ : ownReSize_; }
    // The anchor points of the page being measured.
    PageAnchors FAnchorPoints;

    // Shares a resized-digest list kept by the session.
    void ShareReSizeList(std::vector<std::string>* list) { reSize_ = list; }

  private:
    struct Template;
    struct TemplateField;
    struct TemplateItem;
    // One check of a case: its pages and what the steps share.
    struct CaseRun;
    // One page of OMRFileList measured against its form's template.
    struct PageRun;
    // A relation of a field to a type 2 field of a related form's page.
    struct Related;
    // A step of the check over the whole case, and a rule over the fields of
    // one page's template; each runs only where its rule applies to the mode
    // (rule 0: always) and its condition (when given) holds.
    struct CaseStep;
    struct PageRule;
    static const std::vector<CaseStep>& caseSteps();
    static const std::vector<PageRule>& pageRules();

    // The common set-up: the old result goes, the pages and the main form
    // are read; false (and the failure written) for a case without pages.
    bool startRun(const std::string& caseId, CaseRun& run);

    // Conditions of the steps.
    bool hasMainForm(const CaseRun& run) const;
    bool notChangedCase(const CaseRun& run) const;
    bool templatesApply(const CaseRun& run) const;

    // The steps over the case, in their order.
    void collectMainDocuments(CaseRun& run);
    void checkMainPageCounts(CaseRun& run);
    void checkRequiredDocuments(CaseRun& run);
    void checkExcludedDocuments(CaseRun& run);
    void checkFormsValid(CaseRun& run);
    void collectOmrPages(CaseRun& run);
    void checkPageLimits(CaseRun& run);
    void startValues(CaseRun& run);
    void checkFormTemplates(CaseRun& run);

    // The rules over a page's template fields, in their order.
    void checkRequiredMarks(PageRun& page);
    void checkMarksNeedingMarks(PageRun& page);
    void checkExclusiveMarks(PageRun& page);
    void checkMarksNeedingDocuments(PageRun& page);
    void checkMarksExcludingDocuments(PageRun& page);
    void checkMarksNeedingMemo(PageRun& page);
    void readValues(PageRun& page);

    std::vector<std::string> mainFormDocuments(const CaseRun& run, const char* column) const;
    void checkMarkDocuments(PageRun& page, int type, int rule);
    Related relate(const PageRun& page, const TemplateField& field, const TemplateItem& rel, int rule,
                   bool countAll);
    bool filled(const std::filesystem::path& file, const std::string& site, int pixel,
                const PageAnchors& anchors, const std::string& fieldName, const std::string& description);
    bool ownMarkFilled(const PageRun& page, const TemplateField& field);

    bool ruleApplies(int rule) const;
    void report(int rule, const std::string& caseId, const std::string& reason,
                const std::string& fileName = {}, const std::string& site = {},
                const std::string& relaFileName = {}, const std::string& relaSite = {},
                const std::string& anchor = {}, const std::string& relaAnchor = {});
    bool isExisting(const std::filesystem::path& file) const;
    bool isResizedExisting(const std::filesystem::path& file) const;
    std::string formName(const std::string& caseId, const std::string& formId);
    const Template& templateOf(const std::string& formId);
    long measure(const std::filesystem::path& page, const std::string& site, const PageAnchors& anchors,
                 const std::string& fieldName, const std::string& description, int pixel);
    PageAnchors anchorsOf(const std::filesystem::path& page, const std::string& anchorType);
    void traceLine(const std::string& text) const;
    void logLine(const std::string& text) const;

    StoreOps& store_;
    std::filesystem::path omrDir_;
    TextFn log_, trace_;
    MarkCounter counter_;
    // The page last loaded for its anchors, handed to the mark counter only
    // when a mark of that page is measured (cleaning a page costs more than
    // loading it, and most pages prepared for upload have no marks).
    std::filesystem::path loadedFile_;
    PageImage loadedPage_;
    std::vector<std::string> ownReSize_;
    std::vector<std::string>* reSize_ = nullptr;  // null: ownReSize_
    bool result_ = true;
    std::map<std::string, std::shared_ptr<const Template>> templates_;
    std::map<std::string, std::string> formNames_;
};

}  // namespace qs

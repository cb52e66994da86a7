/*
 * Runs the operator's scanning commands on the control's session. A scan command fills the shared
 * ScanState, lets a ScanSession acquire the pages and then rebuilds the tree from what was stored.
 * Because that state outlives a single scan, its fields have to be set before the acquisition
 * starts. The tool bar and main area stay disabled for as long as a guard object lives. The
 * remaining commands choose the source or change the session's scan settings, which go into the
 * ScanEnv of the next scan.
 */
#include "control/scan_commands.h"

#include <algorithm>

#include "check/check_state.h"
#include "control/control.h"
#include "settings/scan_mode.h"
#include "store/tree_labels.h"

namespace qs {

namespace {

// Disables the tool bar and the main panel while it lives.
class PanelsDisabled {
  public:
    explicit PanelsDisabled(Control& control) : view_(control.view()) {
        view_.toolbarEnabled = false;
        view_.mainAreaEnabled = false;
    }
    // The panels come back unless the start-up disabled them for good.
    ~PanelsDisabled() {
        // The flags are set from disabledForGood, not put back to their earlier values. With
        // nested guards, as when SelectScanBtnClick calls ChooseScanSource, the panels therefore
        // return when the inner guard ends.
        view_.toolbarEnabled = !view_.disabledForGood;
        view_.mainAreaEnabled = !view_.disabledForGood;
    }
    // A copy would run the destructor a second time and enable the panels while the first guard
    // still lives.
    PanelsDisabled(const PanelsDisabled&) = delete;
    PanelsDisabled& operator=(const PanelsDisabled&) = delete;

  private:
    ControlView& view_;
};

// One acquisition on the session's source.
void acquire(Control& control) {
    Session& s = control.session();
    ScanSession session(MakeScanEnv(control), s.scanState);
    // Giving up here or below is not reported to the caller, which goes on to rebuild its tree
    // nodes with whatever the store holds.
    if (!control.ScannerIdle()) return;
    std::unique_ptr<Scanner> scanner;
    try {
        scanner = control.MakeScanner();
    } catch (const std::exception& e) {
        s.Log(std::string("scanner source: ") + e.what());
        control.op().message(control.L("TWAIN 掃瞄驅動尚未安裝") + "\n" + e.what());
        return;
    }
    session.AcquirePages(*scanner);
    // The tally is read after AcquirePages so that it covers the whole run.
    control.TellReplacedCases(session.Tally().replaced);
}

// The scan commands test this before acquiring, because MakeScanEnv dereferences store and tree
// without a check of its own.
bool storeReady(Control& control) {
    return control.session().StoreReady() && control.session().tree;
}

}  // namespace

// The two lambdas hold the session by reference, so the returned environment must not outlive it.
ScanEnv MakeScanEnv(Control& control) {
    Session& s = control.session();
    return ScanEnv{s.params,
                   s.scan,
                   s.tables,
                   *s.store,
                   *s.tree,
                   control.op(),
                   [&s](const std::string& text) { return s.L(text); },
                   [&s](const std::string& text) { s.Log(text); },
                   s.scanDisplay};
}

void NewScanBtnClick(Control& control) {
    if (!control.RequireLoaded() || !storeReady(control)) return;
    Session& s = control.session();
    DocTree& tree = *s.tree;
    ScanState& state = s.scanState;
    s.Log("掃瞄開始");

    // Under this rule a new scan becomes an add scan into the first case. With no case in the tree
    // the command ends without scanning.
    if (RulesOf(s.params).newScanAddsToFirstCase) {
        if (tree.FRootNode && !tree.FRootNode->Children.empty()) {
            // The click comes first because AddScanBtnClick takes its case from tree.Current and
            // refuses to run when none is selected.
            control.TreeView1Click(tree.FRootNode->Children.front().get());
            state.FFirstScanFolder.clear();
            state.FGuideFormID.clear();
            state.FDividerFormID.clear();
            AddScanBtnClick(control);
        }
        return;
    }

    if (tree.FRootNode) {
        tree.FRootNode->Expanded = true;
        control.TreeView1Click(tree.FRootNode);
    }
    {
        PanelsDisabled disabled(control);
        state.FScanKind = ScanKind::NewScan;
        state.FScanPageCount = 0;
        // A new scan starts with no folder and no case ID, unlike an add scan, which presets both
        // from the selected case.
        state.FScanPageDir.clear();
        state.FScanCaseID.clear();
        state.FGuideFormID.clear();
        state.FDividerFormID.clear();
        if (ScanDisplay* display = control.session().scanDisplay) display->ClearPanes();
        tree.CurPageList.clear();
        acquire(control);
        s.Log("掃瞄結束");
    }
    // Runs after the guard's block, so the panels are enabled again, and also when acquire gave up
    // early.
    tree.BuildTree();
}

void AddScanBtnClick(Control& control) {
    if (!control.RequireLoaded() || !storeReady(control)) return;
    Session& s = control.session();
    DocTree& tree = *s.tree;
    ScanState& state = s.scanState;
    if (tree.Current.FCaseNode == nullptr || tree.Current.FCurCaseID.empty()) {
        control.op().message(control.L("請先選擇案件"));
        return;
    }
    // Node and ID are kept in locals so that the steps after the scan work on the case selected at
    // the start, whatever tree.Current holds by then.
    TreeNode* caseNode = tree.Current.FCaseNode;
    const std::string caseId = tree.Current.FCurCaseID;
    {
        PanelsDisabled disabled(control);
        // Every add scan starts afresh: a guide or divider FormID, or a first
        // folder, left by an earlier session must not steer this one.
        state.FGuideFormID.clear();
        state.FDividerFormID.clear();
        state.FFirstScanFolder.clear();
        state.FScanKind = ScanKind::AddScan;
        // Counting goes on from the pages currently listed: with 3 pages in CurPageList the count
        // starts at 3, where a new scan starts at 0.
        state.FScanPageCount = static_cast<int>(tree.CurPageList.size());
        state.FScanPageDir = tree.Current.FCurCasePath;
        state.FScanCaseID = caseId;
        state.FScanDocFolder = tree.Current.FCurDocFolder;
        acquire(control);
    }
    tree.BuildCaseNodes(caseNode, caseId);
    tree.RefreshRootLabel();
    tree.RelabelCase(caseNode, caseId);
    // An earlier check result need not fit the case once pages were added. The reset happens even
    // if the scan brought none.
    ResetCheckResult(s.store->CaseDir(caseId), caseNode);
    // FFirstScanFolder was cleared before the scan, so a value here was set during it. That
    // document is selected; if the name is empty or has no node, the case itself is.
    if (!state.FFirstScanFolder.empty() && tree.SelectDocNodeByName(caseNode, state.FFirstScanFolder)) {
        tree.TreeView1Click();
    } else {
        control.TreeView1Click(caseNode);
    }
}

void PM103Click(Control& control) {
    if (!storeReady(control)) {
        control.RequireLoaded();
        return;
    }
    const TreeNode* selected = control.session().tree->Selected;
    // Level 0 is the root. No selection at all is treated the same way, as a new scan.
    if (selected == nullptr || selected->Level() == 0)
        NewScanBtnClick(control);
    else
        AddScanBtnClick(control);
}

void SelectScanBtnClick(Control& control) {
    PanelsDisabled disabled(control);
    if (!control.ScannerIdle()) return;
    // The task is called at once on this thread, with the panels already disabled while the
    // sources are listed.
    ChooseScanSource(control, control.ScanSourceListTask()());
}

void ChooseScanSource(Control& control, const std::vector<ScanSource>& sources) {
    Session& s = control.session();
    PanelsDisabled disabled(control);
    if (sources.empty()) {
        control.op().message(control.L("TWAIN 掃瞄驅動尚未安裝"));
        return;
    }
    const ComponentTexts* button = control.view().texts.Find("SelectScanBtn");
    const std::string title = button != nullptr && button->hint ? *button->hint : "選擇掃描器";
    const std::optional<std::string> chosen = control.op().chooseScanner(title, sources, s.ScannerSource);
    // Only an ID from the list is taken over. A cancelled dialog gives no value and matches
    // nothing, so the session keeps its present source.
    const auto listed = [&](const ScanSource& source) { return chosen && source.id == *chosen; };
    if (std::any_of(sources.begin(), sources.end(), listed)) {
        s.ScannerSource = *chosen;
        s.Log("scanner source: " + *chosen);
    }
}

void OptionBtnClick(Control& control) {
    if (!control.RequireLoaded()) return;
    Session& s = control.session();
    control.op().showWait(control.L("掃瞄參數設定中,請稍候"));
    // Hides the wait panel on each way out, including the early return on cancel and an exception.
    struct HideWait {
        Operator& op;
        ~HideWait() { op.hideWait(); }
    } hide{control.op()};
    // The dialog edits this separate model. Session settings change only in TakeBack, so a cancel
    // leaves both them and the ini file as they were.
    TPatchDlgModel model;
    model.Fill(s.scan, s.scanFile);
    if (!control.op().editScanSettings(model, s.tables.Params.Scan, s.texts)) return;
    model.TakeBack(s.scan, s.scanFile);
    SaveScanIni(s.folders.UnitFolder / kScanIniFileName, s.scan, s.scanFile);
    // The dialog may have changed Duplex, so the check box outside it has to follow.
    control.view().duplexChecked = s.scan.Duplex;
}

void CB1Click(Control& control, bool checked) {
    control.session().scan.ShowSourceUI = checked;
}

void ScanDuplexCBClick(Control& control, bool checked) {
    control.session().scan.Duplex = checked;
    control.view().duplexChecked = checked;
}

void ScanGrayCBClick(Control& control, bool checked) {
    Session& s = control.session();
    // Unchecking returns to colour when FScanColor is 2 and to black and white otherwise.
    // Resolution and file extension stay as they are, unlike with the menu items below.
    s.scan.ImageType =
        checked ? kImageTypeGrey : (s.params.FScanColor == 2 ? kImageTypeColour : kImageTypeBlackWhite);
    control.view().greyChecked = checked;
}

void PM301Click(Control& control) {
    Session& s = control.session();
    s.scan.ImageType = kImageTypeBlackWhite;
    // Black and white takes its resolution from the loaded parameters, while grey and colour use a
    // fixed 200 and switch pages to JPEG.
    s.scan.DPI = s.tables.Params.Scan.DPI;
    s.scan.PageExt = ".tif";
}

void PM302Click(Control& control) {
    Session& s = control.session();
    s.scan.ImageType = kImageTypeGrey;
    s.scan.DPI = 200;
    s.scan.PageExt = ".jpg";
}

void PM303Click(Control& control) {
    Session& s = control.session();
    s.scan.ImageType = kImageTypeColour;
    s.scan.DPI = 200;
    s.scan.PageExt = ".jpg";
}

}  // namespace qs

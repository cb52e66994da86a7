// The case check, the packaging and the scan memo box as control commands.
#include "control/check_commands.h"

#include "check/scan_memo.h"
#include "control/control.h"
#include "store/doc_tree.h"
#include "store/tree_labels.h"
#include "support/error.h"
#include "support/list_file.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// Throws when the store is not open, so the commands below can use the reference without a test of
// their own.
StoreOps& storeOf(Control& control) {
    Session& s = control.session();
    if (!s.StoreReady()) throw Error("the case store is not ready");
    return *s.store;
}

}  // namespace

// Both callbacks and the shared list refer to the session, so the session must outlive the
// returned checker.
CaseChecker MakeCaseChecker(Session& session) {
    if (!session.StoreReady()) throw Error("the case store is not ready");
    CaseChecker checker(
        *session.store, session.folders.OmrSite, [&session](const std::string& text) { session.Log(text); },
        [&session](const std::string& text) {
            auto& d = session.Display1;
            d.push_back(text);
            // Drops the oldest lines so that at most kDisplay1Lines remain: with a limit of 100
            // and 101 lines, the first one goes.
            if (d.size() > Session::kDisplay1Lines)
                d.erase(d.begin(),
                        d.begin() + static_cast<std::ptrdiff_t>(d.size() - Session::kDisplay1Lines));
        });
    checker.ShareReSizeList(&session.reSizeExistImgList);
    return checker;
}

bool CheckCaseForUpload(Control& control, const std::string& caseId) {
    StoreOps& store = storeOf(control);
    WriteInWhList(store, caseId);
    const fs::path upload = BuildUploadDir(store, caseId);
    CaseChecker checker = MakeCaseChecker(control.session());
    // The pages come from the list in the upload folder just built, and all are brought to size
    // before CheckCase judges the case.
    for (const std::string& page : readList(upload / kPageListFile)) checker.CheckPageAnchor(caseId, page);
    return checker.CheckCase(caseId);
}

CaseArchive ArchiveCase(Control& control, const std::string& caseId) {
    StoreOps& store = storeOf(control);
    // Takes the upload folder as it stands and does not build it, so CheckCaseForUpload or the
    // BuildUploadDir call in PackCase has to come first.
    return BuildCaseArchive(store, UploadDirOf(store, caseId), caseId, control.session().LastInitFormidList);
}

CaseArchive PackCase(Control& control, const std::string& caseId) {
    StoreOps& store = storeOf(control);
    WriteInWhList(store, caseId);
    BuildUploadDir(store, caseId);
    return ArchiveCase(control, caseId);
}

bool CheckCaseBtnClick(Control& control) {
    if (!control.RequireLoaded()) return false;
    Session& s = control.session();
    const std::string caseId = s.CurrentCaseID();
    TreeNode* caseNode = s.tree ? s.tree->Current.FCaseNode : nullptr;
    if (!s.StoreReady() || caseId.empty() || caseNode == nullptr) {
        control.op().message(control.L("請先選擇案件"));
        return false;
    }
    control.SetWaitMessage(caseId + control.L("檢核中,請稍候"));
    control.WaitPanel(true, true);
    bool pass = false;
    // The panel must go on an exception too, since it keeps the toolbar and main area disabled.
    // The rethrow skips the icon and the message, so the node keeps its earlier state.
    try {
        pass = CheckCaseForUpload(control, caseId);
    } catch (...) {
        control.WaitPanel(false, false);
        throw;
    }
    control.WaitPanel(false, false);
    caseNode->ImageIndex = pass ? kImageCasePassed : kImageCaseAlert;
    s.tree->Panel.CheckReviewVisible = !pass;
    control.op().message(caseId + control.L(pass ? "檢核完成,無錯誤" : "檢核失敗,請按「?」查看原因"));
    return pass;
}

void ScanMemoClick(Control& control) {
    if (!control.RequireLoaded()) return;
    Session& s = control.session();
    const std::string caseId = s.CurrentCaseID();
    if (!s.StoreReady() || caseId.empty()) {
        control.op().message(control.L("請先選擇案件"));
        return;
    }
    const fs::path caseDir = s.store->CaseDir(caseId);
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (MemoPhraseGroup& g : MemoPhrases(s.tables)) groups.emplace_back(g.typeName, g.phrases);
    ScanMemoModel model({}, ReadScanMemo(caseDir));
    std::string text = model.Text();
    if (!control.op().editScanMemo(groups, text)) return;
    model.SetText(text);
    // Compares what would be written with what is on disk: a memo confirmed without a change keeps
    // the check result.
    if (model.Lines() == ReadScanMemo(caseDir)) return;
    try {
        WriteScanMemo(caseDir, model.Lines());
    } catch (const Error& e) {
        control.op().message(control.L("掃描備註無法儲存") + "\n" + e.what());
        return;
    }
    s.Log("ScanMemo " + caseId + " lines=" + std::to_string(model.Lines().size()));
    // Reached only after the memo was written; a failed write returns above and leaves the check
    // result alone. Without a tree the reset gets a null node.
    ResetCheckResult(caseDir, s.tree ? s.tree->FindCaseNode(caseId) : nullptr);
}

}  // namespace qs

// Classification: pages of the thumbnail strip to a picked form or a new
// custom document, and a whole form node to another form.
#include <algorithm>

#include "classify/doc_list_model.h"
#include "classify/page_moves.h"
#include "control/command_support.h"
#include "store/custom_docs.h"
#include "store/page_entry.h"
#include "store/page_name.h"
#include "support/file_utils.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// A custom document's name is stored in the case's INI file: one line that
// could also serve as a file name.
bool acceptableCustomName(const std::string& name) {
    if (!isSafeNameComponent(name)) return false;
    // Control characters such as a line break (0x0A) would split the INI line. The cast matters
    // for UTF-8 names: where char is signed, the byte 0xE6 is -26 and would count as below 0x20.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The attachment-node level to reselect after a classification, -1 when the
// current document is not the attachment folder.
int rememberAttachLevel(const DocTree& tree) {
    // Has to be read before the pages move, because finishMoves rebuilds the case's nodes and
    // selects the case node.
    if (tree.Current.FDocNode != nullptr && IsAttachFolder(tree.Current.FDocNode->DocFolder) &&
        tree.Selected != nullptr)
        return tree.Selected->Level();
    return -1;
}

// After pages left their folders: renumber each source folder, rebuild the
// case, reset its check result, reselect and apply the selection.
void finishMoves(Control& control, const MoveReport& report, const std::string& caseId, int attachLevel) {
    Session& s = control.session();
    DocTree& tree = *s.tree;
    // Renumbering comes before BuildCaseNodes, so the rebuilt nodes reflect the final page names.
    // The tree is refreshed after a partly failed move as well, as the pages moved before the
    // failure stay moved.
    for (const fs::path& dir : report.sourceDirs) tree.RenumberPages(dir);
    TreeNode* caseNode = tree.FindCaseNode(caseId);
    if (caseNode != nullptr) {
        tree.BuildCaseNodes(caseNode, caseId);
        commands::relabelCase(control, caseNode, caseId);
    }
    ResetCheckResult(s.store->CaseDir(caseId), caseNode);
    tree.RefreshRootLabel();
    if (caseNode != nullptr) tree.Select(caseNode);
    // Replaces the case node selected just above, so the operator stays at the attachment level;
    // TreeView1Click then applies whichever selection came last.
    if (attachLevel >= 0) tree.SelectAttachNode(attachLevel);
    tree.TreeView1Click();
}

// Called after the tree was refreshed, so the operator reads the reason with the pages already
// shown where they ended up.
void reportFailure(Control& control, const MoveReport& report) {
    if (report.ok()) return;
    control.session().Log("歸類中止:" + report.error);
    control.op().message(control.L(kPageCopyFailedMessage) + "\n" + report.error);
}

}  // namespace

ThumbMenuState Control::PopupMenu6Popup(const PageList& selected) const {
    if (!session_.StoreReady() || !session_.tree) return {};
    return PopupMenu6State(*session_.store, *session_.tree, selected);
}

void Control::PM601Click(const PageList& selected, const fs::path& shownPage, const FormPickerDialog& pick) {
    if (!RequireLoaded() || !commands::storeReady(*this)) return;
    Session& s = session_;
    DocTree& tree = *s.tree;
    const std::string caseId = tree.Current.FCurCaseID;
    if (caseId.empty()) return;
    const int attachLevel = rememberAttachLevel(tree);
    SetWaitMessage(L("文件歸類中,請稍候"));
    WaitPanel(true, true);
    // Covers the returns for a cancelled or empty pick and any exception. After the explicit
    // WaitPanel call further down, its second hide has no effect, because hideWait runs only while
    // a panel is showing.
    commands::WaitGuard wait(*this);
    s.Log("縮圖  歸類開始");

    TDocListModel model;
    model.CustomBoxVisible = false;
    FillFormPicker(model, *s.store, FormIDOfPage(shownPage.filename().string()));
    if (!pick || !pick(model)) return;
    const std::string formId = model.PickedFormID();
    if (formId.empty()) return;

    const MoveReport report = ClassifyPages(
        *s.store, [&s](const std::string& text) { s.Log(text); }, caseId, selected, formId);
    finishMoves(*this, report, caseId, attachLevel);
    // Hidden here and not left to the guard, so the failure message does not appear under a wait
    // panel.
    WaitPanel(false, false);
    reportFailure(*this, report);
}

void Control::PM602Click(const PageList& selected) {
    if (!RequireLoaded() || !commands::storeReady(*this)) return;
    Session& s = session_;
    DocTree& tree = *s.tree;
    const std::string caseId = tree.Current.FCurCaseID;
    // Without pages there is nothing to classify: no document is made.
    if (caseId.empty() || selected.empty()) return;
    const int attachLevel = rememberAttachLevel(tree);
    std::string name;
    if (!op_.input(L("輸入其他文件名稱"), L("文件名稱"), name)) return;
    const fs::path caseDir = s.store->CaseDir(caseId);
    if (!acceptableCustomName(name)) {
        op_.message(L("輸入格式錯誤"));
        return;
    }
    if (s.store->CustomNameExists(caseDir, name)) {
        op_.message(FormatText(L("文件名稱:\"%s\"己存在"), {name}));
        return;
    }
    // The document is registered and its folder prepared before the move, as ClassifyPagesToCustom
    // requires both.
    const std::string docNo = s.store->AddCustomDoc(caseDir, name);
    s.Log("縮圖 歸類自訂文件 DocDir=" + docNo);
    PageEntry(*s.store).PrepareFolder(caseId, docNo);

    const MoveReport report = ClassifyPagesToCustom(*s.store, caseId, selected, docNo);
    // Only a move without any success undoes the document. If the second of three pages fails,
    // moved is 1 and the document stays with that page.
    if (report.moved == 0) {
        // Not one page arrived: the new document goes again.
        s.store->RemoveDocument(caseId, docNo);
        s.store->EraseCustomDoc(caseDir, docNo);
    }
    finishMoves(*this, report, caseId, attachLevel);
    // Looks the node up again after the rebuild, then opens it and all its descendants with an
    // explicit stack, so the new document is visible. The order of the visits does not matter.
    if (TreeNode* caseNode = tree.FindCaseNode(caseId)) {
        std::vector<TreeNode*> stack{caseNode};
        while (!stack.empty()) {
            TreeNode* n = stack.back();
            stack.pop_back();
            n->Expanded = true;
            for (auto& child : n->Children) stack.push_back(child.get());
        }
    }
    reportFailure(*this, report);
}

// Reclassifies the whole form selected in the tree, not single thumbnails. Each refusal or "no"
// returns before the case is changed; the shown page only supplies the form ID handed to the
// picker.
void Control::PM108Click(const fs::path& shownPage, const FormPickerDialog& pick) {
    if (!RequireLoaded() || !commands::storeReady(*this)) return;
    Session& s = session_;
    DocTree& tree = *s.tree;
    const std::string caseId = tree.Current.FCurCaseID;
    const std::string oldFormId = tree.Current.FCurFormID;
    const std::string folder = tree.Current.FCurDocFolder;
    if (caseId.empty() || folder.empty()) return;
    s.Log("Tree 歸類開始");
    TDocListModel model;
    model.CustomBoxVisible = true;
    FillFormPicker(model, *s.store, FormIDOfPage(shownPage.filename().string()));
    if (!pick || !pick(model)) return;
    const std::string picked = model.PickedFormID();
    const std::string question = L("是否將\"%s\"的所有影像歸類成\"%s\"");
    const fs::path caseDir = s.store->CaseDir(caseId);
    MoveReport report;
    if (model.CustomChecked) {
        std::string name = model.SearchText();
        // Trims spaces only: "  ab " gives first 2 and last 3, so a length of 2 and "ab". A name
        // of spaces alone becomes empty and is refused; a tab is kept here and refused by
        // acceptableCustomName.
        const auto first = name.find_first_not_of(' ');
        name = first == std::string::npos ? std::string()
                                          : name.substr(first, name.find_last_not_of(' ') - first + 1);
        if (name.empty()) {
            op_.message(L("未輸入文件名稱"));
            return;
        }
        if (!acceptableCustomName(name)) {
            op_.message(L("輸入格式錯誤"));
            return;
        }
        if (s.store->CustomNameExists(caseDir, name)) {
            op_.message(FormatText(L("文件名稱:\"%s\"己存在"), {name}));
            return;
        }
        // Asked before AddCustomDoc, so any answer but Yes leaves no empty document registered in
        // the case.
        if (op_.confirm(FormatText(question, {s.store->FormDisplayName(caseId, oldFormId), name})) !=
            ConfirmAnswer::Yes)
            return;
        const std::string docNo = s.store->AddCustomDoc(caseDir, name);
        s.Log("Tree 歸類到自訂文件 CustomDocNo=" + docNo);
        SetWaitMessage(L("歸類中,請稍侯"));
        WaitPanel(true, true);
        // The new document is addressed by a form ID, its number plus the custom suffix, so
        // ReclassifyForm treats it like any picked form.
        report = ReclassifyForm(*s.store, caseId, folder, docNo + kCustomFormSuffix, oldFormId);
    } else {
        if (picked.empty()) return;
        if (picked == oldFormId) {
            // Copying a form onto itself would remove the copies with the
            // originals: nothing changes.
            op_.message(L("影像已屬於此表單,無需歸類"));
            return;
        }
        if (op_.confirm(FormatText(question, {s.store->FormDisplayName(caseId, oldFormId),
                                              s.store->FormDisplayName(caseId, picked)})) !=
            ConfirmAnswer::Yes)
            return;
        SetWaitMessage(L("歸類中,請稍侯"));
        WaitPanel(true, true);
        s.Log("Tree 歸類到既有文件 NewFormID=" + picked);
        report = ReclassifyForm(*s.store, caseId, folder, picked, oldFormId);
    }
    commands::WaitGuard wait(*this);
    TreeNode* caseNode = tree.FindCaseNode(caseId);
    // finishMoves is not used here because ReclassifyForm has already renumbered the source
    // folder. The reset and the rebuild run whether or not every page moved.
    ResetCheckResult(caseDir, caseNode);
    if (caseNode != nullptr) {
        tree.BuildCaseNodes(caseNode, caseId);
        commands::relabelCase(*this, caseNode, caseId);
        tree.RefreshRootLabel();
    }
    WaitPanel(false, false);
    // Selects the case node and applies it, since the form node that was selected may have lost
    // its pages.
    if (caseNode != nullptr) TreeView1Click(caseNode);
    reportFailure(*this, report);
}

}  // namespace qs

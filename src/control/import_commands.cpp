// Pages from image files, PDF attachments of a case, and the answer to the
// new-credit-volume question.
#include <system_error>

#include "classify/file_import.h"
#include "control/command_support.h"
#include "control/scan_commands.h"
#include "scan/scan_session.h"
#include "store/att_context.h"
#include "store/store_removal.h"
#include "support/file_utils.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// Rebuilds the list from the case directory each time instead of editing it in place. The clear
// comes first, so without a current case the panel ends up empty. Names are decoded for display,
// and the delete and open handlers turn them back through listedAttachName.
void refreshAttachList(DocTree& tree) {
    tree.Panel.AttachList.clear();
    if (tree.Current.FCurCasePath.empty()) return;
    for (const std::string& encoded : ReadAttachList(tree.Current.FCurCasePath))
        tree.Panel.AttachList.push_back(DecodeAttachName(encoded));
}

// The listed (encoded) name of an attachment shown as `name`.
std::string listedAttachName(const fs::path& caseDir, const std::string& name) {
    if (caseDir.empty()) return {};
    // Either form of the name matches, decoded or encoded, and the entry is returned just as the
    // list holds it. A name that isn't listed falls through to a fresh encoding, so callers still
    // get a file name to work with.
    for (const std::string& encoded : ReadAttachList(caseDir))
        if (DecodeAttachName(encoded) == name || encoded == name) return encoded;
    return EncodeAttachName(name);
}

}  // namespace

// The level of the selected node decides where the pages go: no selection or level 0 is the root,
// 1 the case, and 3 or deeper the form. The target also decides how much of the tree is rebuilt
// afterwards. Only the first chosen file is imported.
void Control::PM104Click() {
    if (!RequireLoaded() || !commands::storeReady(*this)) return;
    Session& s = session_;
    DocTree& tree = *s.tree;
    const TreeNode* selected = tree.Selected;
    const int level = selected == nullptr ? 0 : selected->Level();
    if (level == 2) return;  // not offered on a document node
    const ImportTarget target = level == 0   ? ImportTarget::Root
                                : level == 1 ? ImportTarget::Case
                                             : ImportTarget::Form;
    const std::vector<std::string> files = op_.openFiles(L("從檔案加入影像(File)"), kImportFilter);
    if (files.empty() || files.front().empty()) return;
    const fs::path file = files.front();
    SetWaitMessage(L(kImportWaitText));
    WaitPanel(true, true);
    commands::WaitGuard wait(*this);
    s.Log("檔案加入中開始");

    std::error_code ec;
    // The error_code overload is used so that a file that can't be read ends in a message, not in
    // an exception leaving the click handler.
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) {
        WaitPanel(false, false);
        op_.message(L("找不到檔案:") + file.string());
        return;
    }
    // An empty text means the size is accepted. The check runs before the importer is built, so a
    // refused file changes nothing in the case.
    const std::string refusal = ImportSizeRefusal(size, s.params.FFileSizeLimit, L(kImportTooLargePattern));
    if (!refusal.empty()) {
        WaitPanel(false, false);
        op_.message(refusal);
        return;
    }

    FileImporter importer(MakeScanEnv(*this), s.tables.Params.FILE_COMPRESSION, [this](int p, int n) {
        SetWaitMessage(
            FormatText(L(kImportProgressPattern), {static_cast<long long>(p), static_cast<long long>(n)}));
        op_.showWait(view_.waitMessage);
        op_.pump();
    });
    ImportReport report;
    std::string failure;
    // An exception is kept as text instead of ending the handler, because the log line, the tree
    // update and the closing of the wait panel must still happen. The assignment to the report
    // doesn't take place then, so its case ID stays empty.
    try {
        report = importer.Import(file, target);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    s.Log("檔案加入結束 " + file.filename().string() + " pages=" + std::to_string(report.pages) +
          " stored=" + std::to_string(report.stored) + (failure.empty() ? "" : " error=" + failure));

    // Falls back to the current case when the import named none, as after an exception. An earlier
    // check result doesn't cover the new pages, so it is reset even after a failure.
    const std::string caseId = report.caseId.empty() ? tree.Current.FCurCaseID : report.caseId;
    if (!caseId.empty() && isSafeNameComponent(caseId)) ResetCheckResult(s.store->CaseDir(caseId), nullptr);
    // An import at the root or into a case rebuilds the whole tree. The node is therefore looked
    // up again by case ID, and the pointer taken at the top must not be used from here on.
    if (target != ImportTarget::Form) {
        tree.BuildTree();
        if (TreeNode* node = caseId.empty() ? nullptr : tree.FindCaseNode(caseId)) TreeView1Click(node);
    } else {
        TreeNode* caseNode = tree.FindCaseNode(caseId);
        // Folder and form ID are copied before the branch is rebuilt and the selection moves to
        // the case node. The old position can then be found again by name, without relying on
        // nodes that existed before the rebuild.
        const std::string folder = tree.Current.FCurDocFolder;
        const std::string formId = tree.Current.FCurFormID;
        if (caseNode != nullptr) {
            tree.BuildCaseNodes(caseNode, caseId);
            commands::relabelCase(*this, caseNode, caseId);
            // Selection goes down step by step: case, document, form. If no child has the old form
            // ID, the document node stays selected, and the click below acts on whatever was
            // reached.
            tree.Select(caseNode);
            if (tree.SelectDocNodeByName(caseNode, folder) && tree.Selected) {
                for (const auto& form : tree.Selected->Children)
                    if (form->FormID == formId) {
                        tree.Select(form.get());
                        break;
                    }
            }
            tree.TreeView1Click();
        }
    }
    tree.RefreshRootLabel();
    op_.pump();
    WaitPanel(false, false);
    TellReplacedCases(report.recovered);
    if (!failure.empty()) op_.message(L("檔案加入失敗:") + failure);
}

// Copies each chosen PDF into the case folder under its encoded name and enters it in the
// attachment list. Files are handled one by one: a failure is collected for a single message at
// the end and the loop goes on with the next file.
void Control::AddAttFileLBClick() {
    if (!RequireLoaded() || !commands::storeReady(*this)) return;
    Session& s = session_;
    DocTree& tree = *s.tree;
    const std::string caseId = tree.Current.FCurCaseID;
    if (caseId.empty()) return;
    const std::vector<std::string> files = op_.openFiles(L("加入"), "PDF files|*.pdf");
    if (files.empty()) return;
    SetWaitMessage(L(kImportWaitText));
    WaitPanel(true, true);
    commands::WaitGuard wait(*this);
    const fs::path caseDir = s.store->CaseDir(caseId);
    std::string failures;
    for (const std::string& chosen : files) {
        if (chosen.empty()) continue;
        // Only the last path component is encoded, so "/tmp/a.pdf" is stored under the encoding of
        // "a.pdf". Two files of the same name from different folders therefore meet in the
        // overwrite question.
        const std::string encoded = EncodeAttachName(fs::path(chosen).filename().string());
        // The encoded name becomes a file of the case folder: checked first.
        if (!isSafeNameComponent(encoded)) {
            failures += "\n" + chosen;
            continue;
        }
        const fs::path target = caseDir / encoded;
        std::error_code ec;
        if (fs::exists(target, ec)) {
            // Declining skips this file without counting it as a failure. On Yes the existing list
            // entry is taken out first, because the 'A' edit after the copy enters the name again.
            if (op_.confirm(FormatText(L("%s己存在,是否覆蓋??"), {encoded})) != ConfirmAnswer::Yes) continue;
            s.store->EditAttachList('D', kByName, encoded, caseId);
        }
        // The copy comes before the 'A' edit, so a file that could not be copied is not entered in
        // the list.
        fs::copy_file(chosen, target, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            s.Log("附件加入失敗 " + chosen + ": " + ec.message());
            failures += "\n" + chosen;
            continue;
        }
        s.store->EditAttachList('A', kByName, encoded, caseId);
        s.Log("附件加入 " + encoded);
        refreshAttachList(tree);
    }
    // Repeated after the loop because an iteration can leave through continue after the list was
    // already edited.
    refreshAttachList(tree);
    WaitPanel(false, false);
    if (!failures.empty()) op_.message(L("檔案加入失敗:") + failures);
}

void Control::DelAttFileLBClick(const std::vector<std::string>& selectedNames) {
    if (!RequireLoaded() || !commands::storeReady(*this)) return;
    Session& s = session_;
    DocTree& tree = *s.tree;
    if (selectedNames.empty()) {
        op_.message(L("請選擇要刪除的電子檔"));
        return;
    }
    if (op_.confirm(FormatText(L("是否刪除這%d筆??"), {static_cast<long long>(selectedNames.size())})) !=
        ConfirmAnswer::Yes)
        return;
    const std::string caseId = tree.Current.FCurCaseID;
    if (caseId.empty()) return;
    const fs::path caseDir = s.store->CaseDir(caseId);
    for (const std::string& name : selectedNames) {
        // The shown name is mapped back to the listed one, since both the list entry and the file
        // on disk use the encoded form. The result must pass as a single name component before it
        // is joined to the case directory.
        const std::string encoded = listedAttachName(caseDir, name);
        if (!isSafeNameComponent(encoded)) continue;
        s.store->EditAttachList('D', kByName, encoded, caseId);
        RemoveAside(caseDir / encoded);
        s.Log("附件刪除 " + encoded);
    }
    refreshAttachList(tree);
    // The list was just rebuilt, so the selection that the remove command worked on no longer
    // applies.
    tree.Panel.AttachRemoveEnabled = false;
    op_.message(L("刪除完成"));
}

void Control::AttListBoxDblClick(const std::string& name) {
    if (!commands::storeReady(*this) || name.empty()) return;
    DocTree& tree = *session_.tree;
    const std::string encoded = listedAttachName(tree.Current.FCurCasePath, name);
    std::error_code ec;
    const fs::path file = tree.Current.FCurCasePath / encoded;
    // No current case, an unusable name and a missing file all end in the same message. The case
    // path is tested as well because joining a name to an empty path would give one relative to
    // the working directory.
    if (tree.Current.FCurCasePath.empty() || !isSafeNameComponent(encoded) ||
        !fs::is_regular_file(file, ec)) {
        op_.message(FormatText(L("找不到檔案:%s"), {encoded}));
        return;
    }
    session_.Log("開啟附件 " + file.string());
    if (!op_.openDocument(file.string())) op_.message(FormatText(L("找不到檔案:%s"), {encoded}));
}

// Accepts the answer either as the translated label or as "Y"/"N" and stores it as "Y" or "N". The
// answer is set before SaveCaseIndex so that the index is written with the new value. An empty
// choice clears both the stored answer and the panel text.
void Control::AddCredit1RGClick(const std::string& choice) {
    if (!commands::storeReady(*this)) return;
    DocTree& tree = *session_.tree;
    if (tree.Current.FCurCasePath.empty()) return;
    StoreOps& store = *session_.store;
    store.FCreditAnswer = choice == L("是") || choice == "Y"   ? "Y"
                          : choice == L("否") || choice == "N" ? "N"
                                                               : "";
    store.SaveCaseIndex(tree.Current.FCurCasePath);
    tree.Panel.CreditChoiceText = choice.empty()               ? std::string()
                                  : store.FCreditAnswer == "Y" ? L("是")
                                                               : L("否");
}

}  // namespace qs

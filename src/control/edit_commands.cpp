// Editing the case store from the tree's menu, the thumbnail strip's menu
// and drag and drop: deleting, renumbering a case, changing copies,
// deleting pages, moving pages onto a form and reordering pages.
#include <algorithm>
#include <system_error>
#include <tuple>

#include "classify/page_moves.h"
#include "control/command_support.h"
#include "scan/scan_session.h"
#include "settings/scan_mode.h"
#include "store/case_files.h"
#include "store/page_entry.h"
#include "store/page_name.h"
#include "store/store_removal.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// A document number counts as custom by its first five characters alone. The delete menu and the
// undo pass BaseDocNo(folder) here, not the folder name itself, and touch or look up the recorded
// custom name only when this holds.
bool isCustomDocNo(const std::string& docNo) {
    return docNo.starts_with("ZZZZZ") || docNo.starts_with("YYYYY");
}

// What a page's bytes were, to see later that it is unchanged: its size
// and a hash of its bytes; empty when it cannot be read.
std::string pageFingerprint(const fs::path& file) {
    // Size and hash must both match for two pages to count as equal. std::hash promises equal
    // results only within one run of the program, so a fingerprint serves comparisons in memory
    // and must not be kept on disk. A page of zero bytes still gives a text beginning "0:"; the
    // empty text is kept for "unreadable", and callers test for it before they trust a match.
    std::string bytes;
    if (!readFileBytes(file, bytes)) return {};
    return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
}

// Characters of a UTF-8 text.
std::size_t characterCount(const std::string& text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each code point counts
    // once. "案A1" is the five bytes E6 A1 88 41 31; A1 and 88 give 0x80 under the mask and are
    // left out, which leaves 3.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The pages of the case's documents (its CaseDocNo.dat folders) and of its
// attachment folders: the pages it would deliver. Other folders of the case
// (the upload folder, downloaded cases) hold copies and do not count.
std::size_t listedPagesOfCase(const StoreOps& store, const fs::path& caseDir) {
    std::vector<std::string> folders;
    for (const CaseDocEntry& e : ReadCaseDocList(caseDir)) folders.push_back(e.folder);
    folders.push_back(kAttachFolder);
    folders.push_back(kSAttachFolder);
    // A folder can come both from the document list and from the two attachment names added above.
    // std::unique drops only neighbours, hence the sort first. Counting such a folder twice would
    // spoil the comparison with the number of dragged pages in TreeView1DragDrop.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::size_t n = 0;
    std::error_code ec;
    for (const std::string& folder : folders) {
        if (!isSafeNameComponent(folder)) continue;
        const fs::path dir = DocFolderDirOf(caseDir, folder);
        // A listed folder that is not on disk adds nothing. With the error_code argument
        // is_directory answers false on trouble instead of throwing, so one bad folder does not
        // end the count.
        if (fs::is_directory(dir, ec)) n += store.LoadPageList(dir).size();
    }
    return n;
}

// Every case of the store goes (the root's "刪除"): each listed case by the
// removal path, then whatever else the working directory holds.
void removeAllCases(StoreOps& store, const fs::path& workDir) {
    // A case that cannot be removed is logged and the loop goes on with the next one; what it
    // leaves in the working directory is met again by the sweep below.
    for (const std::string& caseId : ReadCaseList(workDir)) {
        if (!isSafeNameComponent(caseId)) continue;
        try {
            store.RemoveCase(caseId);
        } catch (const Error& e) {
            store.Log(std::string("案件刪除失敗:") + e.what());
        }
    }
    // The paths are gathered first and removed afterwards, because it is unspecified which entries
    // a directory_iterator still yields once the directory changes under it. If the directory
    // cannot be read, ec ends the gathering without an exception and only the paths found so far
    // are removed.
    std::vector<fs::path> rest;
    std::error_code ec;
    for (fs::directory_iterator it(workDir, ec), end; !ec && it != end; it.increment(ec))
        rest.push_back(it->path());
    for (const fs::path& p : rest) RemoveAside(p);
}

// ClearViewer is an optional callback and may be unset, so it is tested before the call. In
// PM101Click the root, case and document branches come here after the operator's Yes and before
// anything is removed.
void clearViewer(Control& control) {
    if (control.ClearViewer) control.ClearViewer();
    control.op().pump();
}

}  // namespace

// When the store is not ready or there is no tree, a default TreeMenuState goes back before either
// pointer is dereferenced.
TreeMenuState Control::PopupMenu1Popup() const {
    if (!session_.StoreReady() || !session_.tree) return {};
    return PopupMenu1State(*session_.store, *session_.tree);
}

// Deletes what the selected node stands for, chosen by its level: 0 all cases, 1 a case, 2 a
// document folder, 3 the pages of one form. Each of these branches asks before it touches the
// store and returns on any answer but Yes, so Cancel counts as No. Afterwards the nodes are built
// anew from the store instead of being edited in place.
void Control::PM101Click() {
    if (!RequireLoaded() || !commands::storeReady(*this)) return;
    Session& s = session_;
    DocTree& tree = *s.tree;
    StoreOps& store = *s.store;
    TreeNode* selected = tree.Selected;
    if (selected == nullptr) return;
    const SessionParams& p = s.params;
    // In ESCAN the session is tied to the case FCaseID that was handed over. The root and case
    // branches therefore make sure that its folder exists again before the tree is built, while in
    // the other modes a deleted case simply disappears.
    const bool escan = ModeOf(p) == ScanMode::ESCAN;
    s.Log("Tree 按下刪除");
    switch (selected->Level()) {
        case 0: {
            s.Log("Tree 全部刪除");
            if (op_.confirm(L("是否刪除所有案件?")) != ConfirmAnswer::Yes) return;
            clearViewer(*this);
            removeAllCases(store, s.WorkDir());
            // The sweep has emptied the working directory, the folder of FCaseID included. The
            // directories must be back before CreateStartCase and BuildTree run on them.
            ForceFolders(s.WorkDir());
            if (escan) {
                ForceFolders(store.CaseDir(p.FCaseID));
                store.CreateStartCase();
            }
            tree.BuildTree();
            op_.message(L("刪除完成"));
            return;
        }
        case 1: {
            const std::string caseId = tree.Current.FCurCaseID;
            s.Log("Tree 案件編號刪除 NowCaseno=" + caseId);
            if (op_.confirm(FormatText(L("編號(%s)是否刪除?"), {caseId})) != ConfirmAnswer::Yes) return;
            clearViewer(*this);
            const fs::path caseDir = store.CaseDir(caseId);
            if (!escan) {
                // A failed removal is only logged. The steps after it still run, so the tree is
                // rebuilt in that case too.
                try {
                    store.RemoveCase(caseId);
                } catch (const Error& e) {
                    s.Log(std::string("Tree 案件刪除失敗:") + e.what());
                }
            } else {
                // The case folder of the handed-over case stays; its documents go.
                for (const auto& doc : selected->Children) {
                    // This refers into the tree node, so the nodes must not be rebuilt before the
                    // loop has ended; BuildTree waits until after it.
                    const std::string& folder = doc->DocFolder;
                    if (!isSafeNameComponent(folder)) continue;
                    store.RemoveDocument(caseId, folder);
                    // Removal, link entry and the erasing of a custom name follow each other here
                    // as in the document branch below. A change to this sequence in one place
                    // belongs in the other as well.
                    store.WriteUseCaseLink('D', caseDir, "", "", folder);
                    if (isCustomDocNo(BaseDocNo(folder))) store.EraseCustomDoc(caseDir, BaseDocNo(folder));
                }
            }
            // No case node is passed, because the whole tree is built anew a few lines further
            // down.
            ResetCheckResult(caseDir, nullptr);
            std::error_code ec;
            if (escan && !fs::exists(store.CaseDir(p.FCaseID), ec)) {
                ForceFolders(store.CaseDir(p.FCaseID));
                store.CreateStartCase();
            }
            tree.BuildTree();
            return;
        }
        case 2: {
            // Taken as copies, so that they keep their values whatever the rebuilding of the nodes
            // does to tree.Current; the number is still needed after BuildCaseNodes.
            const std::string caseId = tree.Current.FCurCaseID;
            const std::string folder = tree.Current.FCurDocFolder;
            if (op_.confirm(FormatText(L("文件(%s)是否刪除?"),
                                       {store.DocDisplayName(caseId, tree.Current.FCurDocNo)})) !=
                ConfirmAnswer::Yes)
                return;
            clearViewer(*this);
            s.Log("Tree 文件層號刪除 NowDocDir=" + folder);
            requireSafeNameComponent(folder, "document folder");
            const fs::path caseDir = store.CaseDir(caseId);
            const fs::path dir = store.DocDir(caseId, folder);
            // A folder name of exactly eight bytes, or the attachment folder, is cleared and may
            // keep pages; a folder with a longer or shorter name is removed as a whole document. A
            // name of 8 bytes thus goes to ClearDocFolder, one of 11 bytes to RemoveDocument.
            if (folder.size() == 8 || folder == store.FAttachFolder()) {
                // New pages go, pages that came with the case stay.
                store.ClearDocFolder(dir, folder);
            } else {
                store.RemoveDocument(caseId, folder);
            }
            store.WriteUseCaseLink('D', caseDir, "", "", folder);
            if (isCustomDocNo(BaseDocNo(folder))) store.EraseCustomDoc(caseDir, BaseDocNo(folder));
            TreeNode* caseNode = tree.Current.FCaseNode;
            // The nodes below the case come first, then the label and the check result of the
            // case, then the root's label. The click goes to the case node, since the node of the
            // deleted document can no longer be relied on.
            tree.BuildCaseNodes(caseNode, caseId);
            commands::relabelCase(*this, caseNode, caseId);
            ResetCheckResult(caseDir, caseNode);
            tree.RefreshRootLabel();
            TreeView1Click(caseNode);
            return;
        }
        case 3: {
            const std::string caseId = tree.Current.FCurCaseID;
            const std::string folder = tree.Current.FCurDocFolder;
            const std::string formId = tree.Current.FCurFormID;
            if (op_.confirm(FormatText(L("文件(%s)是否刪除?"), {selected->FormID})) != ConfirmAnswer::Yes)
                return;
            s.Log("Tree FormID層號刪除 NowFormCode=" + formId);
            store.RemoveFormPages(caseId, folder, formId);
            // This branch changes a document instead of deleting it, so the folder is marked as
            // edited with 'A', as PM111Click does after a change of copies, and no 'D' link entry
            // is written.
            store.MarkDocEdited('A', caseId, folder);
            TreeNode* caseNode = tree.Current.FCaseNode;
            tree.BuildCaseNodes(caseNode, caseId);
            commands::relabelCase(*this, caseNode, caseId);
            ResetCheckResult(store.CaseDir(caseId), caseNode);
            tree.RefreshRootLabel();
            TreeView1Click(caseNode);
            return;
        }
        default:
            return;
    }
}

// Gives the current case a new number. The folder is renamed first, and the case list and the tree
// follow only when that worked, so a failed rename leaves both as they were. Length, name and an
// existing entry are checked before the final question.
void Control::PM102Click() {
    if (!RequireLoaded() || !commands::storeReady(*this)) return;
    Session& s = session_;
    DocTree& tree = *s.tree;
    StoreOps& store = *s.store;
    const std::string caseId = tree.Current.FCurCaseID;
    TreeNode* caseNode = tree.Current.FCaseNode;
    if (caseId.empty() || caseNode == nullptr) return;
    if (ClearViewer) ClearViewer();
    std::string answer;
    if (!op_.input(L("修改案件編號"), L("新案件編號"), answer) || answer.empty()) return;
    // The number becomes a folder name: refused before anything is touched.
    if (characterCount(answer) != static_cast<std::size_t>(s.params.FCaseIDLen) ||
        !isSafeNameComponent(answer)) {
        // The operator learns the length a case number must have.
        op_.message(L("輸入格式錯誤") + "\n" +
                    FormatText(L("案件編號長度須為%s碼"), {std::to_string(s.params.FCaseIDLen)}));
        return;
    }
    std::error_code ec;
    // A name already present in the working directory is refused even when the case list does not
    // hold it. The test has to come before the rename: on POSIX systems renaming a directory onto
    // an existing empty one succeeds and replaces it.
    if (fs::exists(resolveName(s.WorkDir(), answer), ec)) {
        op_.message(answer + L("己存在,無法修改"));
        return;
    }
    if (op_.confirm(FormatText(L("是否將%s改為%s"), {caseId, answer})) != ConfirmAnswer::Yes) return;
    if (ClearViewer) ClearViewer();
    fs::rename(store.CaseDir(caseId), s.WorkDir() / answer, ec);
    if (ec) {
        op_.message(L("修改失敗") + ":" + ec.message());
        return;
    }
    // The old number is looked up to get its zero-based index, which tells EditCaseList the entry
    // to replace; the third case of the list gives 2. A case that had a folder but no entry is
    // added under its new number instead.
    const std::vector<std::string> cases = ReadCaseList(s.WorkDir());
    const auto it = std::find(cases.begin(), cases.end(), caseId);
    if (it != cases.end())
        store.EditCaseList('E', static_cast<int>(it - cases.begin()), answer);
    else
        store.EditCaseList('A', kByName, answer);
    s.Log("Tree 修改案件編號 " + caseId + " -> " + answer);
    commands::relabelCase(*this, caseNode, answer);
    tree.BuildCaseNodes(caseNode, answer);
    TreeView1Click(caseNode);
    op_.message(L("修改完成"));
}

// Changes the number of copies of the current document. SetCopies is reached only with a whole
// number from 1 to 9999 that differs from the present one; entering the present number again ends
// without a message and without marking the document as edited.
void Control::PM111Click() {
    if (!RequireLoaded() || !commands::storeReady(*this)) return;
    Session& s = session_;
    DocTree& tree = *s.tree;
    StoreOps& store = *s.store;
    const std::string caseId = tree.Current.FCurCaseID;
    const std::string folder = tree.Current.FCurDocFolder;
    if (caseId.empty() || folder.empty()) return;
    const int current = store.CopiesOf(caseId, folder);
    std::string answer = std::to_string(current);
    if (!op_.input(L("修改份數"), L("請輸入修改後的份數"), answer)) return;
    long long copies = 0;
    std::size_t used = 0;
    // stoll stops at the first character that is no digit and reports how many it used: "12a"
    // gives used 2 against a size of 3 and is refused. Text without a number, or a number too
    // large for long long, throws and sets used to 0. An empty text would then match its own size
    // of 0, which is why it has a test of its own.
    try {
        copies = std::stoll(answer, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (answer.empty() || used != answer.size()) {
        op_.message(L("輸入錯誤"));
        return;
    }
    // The value stays a long long up to this test, so that 3000000000 is refused for its range and
    // is not cut to some other number. After the test the cast to int below cannot lose anything.
    if (copies < 1 || copies > 9999) {
        op_.message(L("輸入範圍錯誤"));
        return;
    }
    if (copies == current) return;
    // The extra question is put only for a divided document going down to one copy, because its
    // text warns that the copies cannot be changed again afterwards. Any other change goes
    // straight on.
    if (store.IsDividedDoc(tree.Current.FCurDocNo) && copies == 1 &&
        op_.confirm(L("修改至1份後此文件將無法再進行份數修改,是否確定??")) != ConfirmAnswer::Yes)
        return;
    store.SetCopies(caseId, folder, static_cast<int>(copies));
    store.MarkDocEdited('A', caseId, folder);
    TreeNode* caseNode = tree.Current.FCaseNode;
    ResetCheckResult(store.CaseDir(caseId), caseNode);
    tree.BuildCaseNodes(caseNode, caseId);
    // The document is searched again by its folder name, as a node pointer from before
    // BuildCaseNodes must not be used any more.
    tree.SelectDocNodeByName(caseNode, folder);
    tree.TreeView1Click();
    op_.message(L("修改完成"));
}

void Control::PM605Click(const PageList& selected) {
    if (!RequireLoaded() || !commands::storeReady(*this)) return;
    Session& s = session_;
    DocTree& tree = *s.tree;
    StoreOps& store = *s.store;
    if (op_.confirm(L("是否確定刪除??")) != ConfirmAnswer::Yes) return;
    if (selected.empty()) return;
    const std::string caseId = tree.Current.FCurCaseID;
    // Collects each folder that lost pages once. Renumbering waits until the last page is removed:
    // done in between, it could rename pages that are still waiting in selected under their old
    // names.
    std::vector<fs::path> dirs;
    for (const fs::path& page : selected) {
        s.Log("縮圖刪除 iISB.FileName=" + page.string());
        store.RemovePage(page.parent_path(), page.filename().string(), caseId);
        if (std::find(dirs.begin(), dirs.end(), page.parent_path()) == dirs.end())
            dirs.push_back(page.parent_path());
    }
    for (const fs::path& dir : dirs) tree.RenumberPages(dir);
    TreeNode* caseNode = tree.FindCaseNode(caseId);
    // Folder, level and form are noted before the case is rebuilt, to find the same place again
    // afterwards. Without a selected node the level is taken as 1, so the selection ends on the
    // case.
    const std::string folder = tree.Current.FCurDocFolder;
    const int level = tree.Selected ? tree.Selected->Level() : 1;
    const std::string formId = tree.Current.FCurFormID;
    if (caseNode != nullptr) {
        tree.BuildCaseNodes(caseNode, caseId);
        commands::relabelCase(*this, caseNode, caseId);
    }
    tree.RefreshRootLabel();
    ResetCheckResult(store.CaseDir(caseId), caseNode);
    // The selection goes back to the document (or the case when it is gone).
    if (caseNode != nullptr) {
        tree.Select(caseNode);
        // SelectDocNodeByName moves the selection to the document and tells whether it was found.
        // The tests run from left to right, so tree.Selected->Children is read as the document's
        // forms only after that succeeded. If the form went with its last page, the document stays
        // selected.
        if (level >= 2 && !folder.empty() && tree.SelectDocNodeByName(caseNode, folder) && level == 3) {
            for (const auto& form : tree.Selected->Children)
                if (form->FormID == formId) {
                    tree.Select(form.get());
                    break;
                }
        }
    }
    tree.TreeView1Click();
}

// Moves the selected pages onto a form node; a target of another level or an empty selection
// returns false. The result is true as soon as one page has moved, even when the move stopped
// half-way and the operator was told of the error.
bool Control::TreeView1DragDrop(TreeNode* target, const PageList& selected) {
    if (!RequireLoaded() || !commands::storeReady(*this)) return false;
    if (target == nullptr || target->Level() != 3 || selected.empty()) return false;
    Session& s = session_;
    DocTree& tree = *s.tree;
    StoreOps& store = *s.store;
    const std::string currentCase = tree.Current.FCurCaseID;
    if (currentCase.empty()) return false;
    // Everything needed from target is copied here and the pointer is not used again, since the
    // rebuilding further down may replace the node it points to.
    const std::string targetCase = target->CaseID;
    const std::string targetFolder = target->DocFolder;
    const std::string targetForm = target->FormID;
    requireSafeNameComponent(targetCase, "case number");
    requireSafeNameComponent(targetFolder, "document folder");
    // Stays -1 unless the current document is an attachment folder. Otherwise it keeps the level
    // that was selected, so that SelectAttachNode can return there after the rebuild.
    const int attachLevel = tree.Current.FDocNode != nullptr &&
                                    IsAttachFolder(tree.Current.FDocNode->DocFolder) &&
                                    tree.Selected != nullptr
                                ? tree.Selected->Level()
                                : -1;

    const fs::path currentDir = store.CaseDir(currentCase);
    // True when the drag would take the last pages of a case that the mode's rules then delete.
    // With 5 listed pages, dragging 5 to another case asks the question and dragging 4 does not.
    // The count stands last, so the folders are read only when the two cheaper tests hold.
    const bool emptiesCase = targetCase != currentCase && RulesOf(s.params).removesEmptiedCase &&
                             listedPagesOfCase(store, currentDir) == selected.size();
    if (emptiesCase && op_.confirm(FormatText(L("移動後(%s)案件無影像,將刪除此案件,是否確定移動?"),
                                              {currentCase})) != ConfirmAnswer::Yes)
        return false;

    // Where each page was, for Ctrl+Z.
    PageChange change;
    change.caseId = currentCase;
    change.targetCase = targetCase;
    change.targetFolder = targetFolder;
    // This has to run before the move, while the pages still lie in their old folders: list
    // position and fingerprint cannot be had afterwards.
    for (const fs::path& page : selected) {
        MovedPage m;
        m.sourceFolder = page.parent_path().filename().string();
        const std::vector<std::string> list = store.LoadPageList(page.parent_path());
        const auto at = std::find(list.begin(), list.end(), page.filename().string());
        // Positions count from 1. The third page of seven gets 3; a page that the list does not
        // hold gets 8, the place after the last one.
        m.position =
            at == list.end() ? static_cast<int>(list.size()) + 1 : static_cast<int>(at - list.begin()) + 1;
        m.formId = FormIDOfPage(page.filename().string());
        m.digest = pageFingerprint(page);
        change.moved.push_back(std::move(m));
    }
    // The pages moved, found in the target folder by their bytes once the
    // tree has regrouped it (from its end, where the move put them).
    auto noteMoved = [&](int moved) {
        if (moved <= 0) return;
        // When the move stopped early, only the records of the pages that did move are kept. This
        // relies on MovePagesToForm taking the pages in the order of selected, the order in which
        // the records were made.
        change.moved.resize(static_cast<std::size_t>(moved));
        const fs::path dir = store.DocDir(targetCase, targetFolder);
        const std::vector<std::string> list = store.LoadPageList(dir);
        std::vector<std::string> prints(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            if (isSafeNameComponent(list[i])) prints[i] = pageFingerprint(dir / list[i]);
        for (MovedPage& m : change.moved) {
            // The unsigned index is tested before it is lowered, so the walk ends after entry 0
            // without wrapping round. Clearing a print once it is matched gives two pages with
            // identical bytes two different names.
            for (std::size_t i = list.size(); i-- > 0;)
                if (!m.digest.empty() && prints[i] == m.digest) {
                    m.targetName = list[i];
                    prints[i].clear();  // taken
                    break;
                }
            if (m.targetName.empty()) return;
        }
        lastPageChange_ = std::move(change);
    };

    s.Log("拖曳移動 " + std::to_string(selected.size()) + " 頁至 " + targetCase + "/" + targetFolder + "/" +
          targetForm);
    const MoveReport report =
        MovePagesToForm(store, currentCase, selected, targetCase, targetFolder, targetForm);
    // The earlier count was only a forecast, so the pages are counted again: the case goes only if
    // the move had no error and no listed page is left. The move is still recorded, but once the
    // case is gone UndoLastPageChange answers that it no longer exists.
    if (emptiesCase && report.ok() && listedPagesOfCase(store, currentDir) == 0) {
        try {
            store.RemoveCase(currentCase);
        } catch (const Error& e) {
            s.Log(std::string("拖曳移動後案件刪除失敗:") + e.what());
        }
        ResetCheckResult(store.CaseDir(targetCase), nullptr);
        tree.BuildTree();
        noteMoved(report.moved);
        return true;
    }
    // The source folders are renumbered only now that the whole move is over, and before the nodes
    // are built from them.
    for (const fs::path& dir : report.sourceDirs) tree.RenumberPages(dir);
    TreeNode* caseNode = tree.FindCaseNode(currentCase);
    if (caseNode != nullptr) {
        tree.BuildCaseNodes(caseNode, currentCase);
        commands::relabelCase(*this, caseNode, currentCase);
    }
    ResetCheckResult(currentDir, caseNode);
    // A move within one case is covered by the lines above. Another target case needs its own
    // nodes, label and check result.
    if (targetCase != currentCase) {
        TreeNode* targetNode = tree.FindCaseNode(targetCase);
        if (targetNode != nullptr) {
            tree.BuildCaseNodes(targetNode, targetCase);
            commands::relabelCase(*this, targetNode, targetCase);
        }
        ResetCheckResult(store.CaseDir(targetCase), targetNode);
    }
    tree.RefreshRootLabel();
    if (caseNode != nullptr) tree.Select(caseNode);
    if (attachLevel >= 0) tree.SelectAttachNode(attachLevel);
    tree.TreeView1Click();
    if (!report.ok()) {
        s.Log("拖曳移動中止:" + report.error);
        op_.message(L(kPageCopyFailedMessage) + "\n" + report.error);
    }
    noteMoved(report.moved);
    return report.moved > 0;
}

// Takes back the one recorded change, a move or a reordering. The record is copied and dropped
// before anything is tried, so an undo that is refused or fails uses it up too, and the next call
// finds nothing to undo.
bool Control::UndoLastPageChange() {
    if (!RequireLoaded() || !commands::storeReady(*this)) return false;
    if (!lastPageChange_) {
        op_.message(L("沒有可復原的頁面移動"));
        return false;
    }
    const PageChange change = *lastPageChange_;
    lastPageChange_.reset();
    if (!change.reorder) return undoPageMove(change);
    Session& s = session_;
    const std::vector<std::string> now = s.store->LoadPageList(change.dir);
    // The list must be exactly the one noted after the drag. Both positions count from 1, and 0
    // stands for a page ThumbnailDragDrop did not find, so they are checked against 1 and the list
    // size before they serve as indexes.
    if (now != change.after || change.to < 1 || change.from < 1 || change.to > static_cast<int>(now.size()) ||
        change.from > static_cast<int>(now.size())) {
        op_.message(L("頁面已有其他異動,無法復原上一次的頁面順序調整"));
        return false;
    }
    // The same drag in reverse: the page now at place "to" is dropped on the page now at place
    // "from". For a drag from 4 to 2 that is now[1] dropped on now[3].
    if (!ReorderPages(*s.store, change.dir, now[static_cast<std::size_t>(change.to - 1)],
                      now[static_cast<std::size_t>(change.from - 1)]))
        return false;
    s.Log("復原縮圖移動 " + change.dir.filename().string());
    DocTree& tree = *s.tree;
    ResetCheckResult(s.store->CaseDir(change.caseId), tree.FindCaseNode(change.caseId));
    tree.TreeView1Click();
    return true;
}

// Puts moved pages back into their old folders and places. All checks come first and nothing in
// the store changes until they have passed. An error after that ends the copying, but the pages
// already back still get their places and the tree is refreshed before false is returned.
bool Control::undoPageMove(const PageChange& change) {
    Session& s = session_;
    StoreOps& store = *s.store;
    DocTree& tree = *s.tree;
    const fs::path caseDir = store.CaseDir(change.caseId);
    const std::vector<std::string> cases = ReadCaseList(store.WorkDir());
    std::error_code ec;
    // Folder and list entry must both be there; a case with only one of them counts as gone.
    if (!fs::is_directory(caseDir, ec) ||
        std::find(cases.begin(), cases.end(), change.caseId) == cases.end()) {
        op_.message(FormatText(L("案件(%s)已不存在,無法復原頁面移動"), {change.caseId}));
        return false;
    }
    // Every moved page is still where the move put it, as it was.
    const fs::path targetDir = store.DocDir(change.targetCase, change.targetFolder);
    const std::vector<std::string> targetList = store.LoadPageList(targetDir);
    // One page that is missing, changed or unreadable refuses the whole undo, so there is no
    // half-undone move at this point. The name is checked before it is joined to a path and read.
    for (const MovedPage& m : change.moved) {
        if (std::find(targetList.begin(), targetList.end(), m.targetName) == targetList.end() ||
            !isSafeNameComponent(m.targetName) || m.digest.empty() ||
            pageFingerprint(targetDir / m.targetName) != m.digest) {
            op_.message(L("頁面已有其他異動,無法復原上一次的頁面移動"));
            return false;
        }
    }
    // Every source folder exists, or can be made again: the attachment
    // folders and standard documents simply, a custom document only while
    // its name is still recorded.
    const std::vector<CaseDocEntry> docs = ReadCaseDocList(caseDir);
    // Holds, once each, the source folders that the document list no longer names; attachment
    // folders are left out. Each is listed again when its first page comes back.
    std::vector<std::string> unlisted;
    for (const MovedPage& m : change.moved) {
        const std::string& folder = m.sourceFolder;
        if (!isSafeNameComponent(folder)) return false;
        const bool listed = std::any_of(docs.begin(), docs.end(),
                                        [&folder](const CaseDocEntry& e) { return e.folder == folder; });
        if (listed || IsAttachFolder(folder) ||
            std::find(unlisted.begin(), unlisted.end(), folder) != unlisted.end())
            continue;
        if (isCustomDocNo(BaseDocNo(folder)) && store.CustomDocName(caseDir, BaseDocNo(folder)).empty()) {
            op_.message(FormatText(L("文件(%s)已不存在,無法復原頁面移動"), {folder}));
            return false;
        }
        unlisted.push_back(folder);
    }

    // Back folder by folder, in the order the pages had there: each one is
    // copied to the end of its folder, listed, and only then removed from
    // the target; then it takes its old place. Nothing is renumbered until
    // every page is back, so the names recorded above stay valid.
    std::vector<std::size_t> order(change.moved.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting by folder and then by position turns X/5, A/1, X/2 into A/1, X/2, X/5. Both later
    // steps depend on it: placed.back() needs the pages of a folder together, and the placing loop
    // needs their positions ascending.
    std::stable_sort(order.begin(), order.end(), [&change](std::size_t a, std::size_t b) {
        const MovedPage &x = change.moved[a], &y = change.moved[b];
        return std::tie(x.sourceFolder, x.position) < std::tie(y.sourceFolder, y.position);
    });
    std::vector<std::pair<std::string, std::vector<int>>> placed;  // folder, positions of its pages put back
    std::string error;
    for (std::size_t i : order) {
        const MovedPage& m = change.moved[i];
        try {
            const fs::path dir = store.DocDir(change.caseId, m.sourceFolder);
            // The entry is made just before the folder's first page returns and the folder is then
            // struck off, so its further pages do not add a second entry.
            if (std::find(unlisted.begin(), unlisted.end(), m.sourceFolder) != unlisted.end()) {
                store.EditCaseDocList('A', kByName, 1, m.sourceFolder, change.caseId);
                unlisted.erase(std::find(unlisted.begin(), unlisted.end(), m.sourceFolder));
            }
            ForceFolders(dir);
            PageEntry(store).Move(targetDir / m.targetName, change.targetCase, change.caseId, m.sourceFolder,
                                  m.formId);
            // Reached only when Move returned without an exception, so placed counts the pages
            // that are really back; the placing below derives its indexes from that count.
            if (placed.empty() || placed.back().first != m.sourceFolder)
                placed.push_back({m.sourceFolder, {}});
            placed.back().second.push_back(m.position);
        } catch (const std::exception& e) {
            error = e.what();
            break;
        }
    }
    // The pages put back are the last ones of their folders, in the order of
    // their old places: each goes to its place in turn.
    for (const auto& [folder, positions] : placed) {
        const fs::path dir = store.DocDir(change.caseId, folder);
        const int count = static_cast<int>(positions.size());
        for (int k = 0; k < count; ++k) {
            // Read anew in every round, since each reordering changes the list.
            const std::vector<std::string> list = store.LoadPageList(dir);
            // Say B and D return to places 2 and 4 and the list is now a c e B D. For k = 0, from
            // is 5 - 2 + 0 + 1 = 4 and B goes to 2, giving a B c e D. For k = 1, from is 5 and D
            // goes to 4, giving a B c D e.
            const int from = static_cast<int>(list.size()) - count + k + 1;
            const int to = positions[static_cast<std::size_t>(k)];
            // A page is only ever moved forward. If the folder has become shorter since, the old
            // place can lie at or beyond the present one, and the page stays where it is.
            if (from >= 1 && to >= 1 && to < from)
                ReorderPages(store, dir, list[static_cast<std::size_t>(from - 1)],
                             list[static_cast<std::size_t>(to - 1)]);
        }
        tree.RenumberPages(dir);
    }
    tree.RenumberPages(targetDir);
    s.Log("復原拖曳移動 " + std::to_string(placed.size()) + " 個文件 自 " + change.targetCase + "/" +
          change.targetFolder);

    for (const std::string& id : {change.caseId, change.targetCase}) {
        TreeNode* node = tree.FindCaseNode(id);
        if (node != nullptr) {
            tree.BuildCaseNodes(node, id);
            commands::relabelCase(*this, node, id);
        }
        ResetCheckResult(store.CaseDir(id), node);
    }
    tree.RefreshRootLabel();
    tree.TreeView1Click();
    // Reported last, so that the tree already shows which pages came back when the message
    // appears.
    if (!error.empty()) {
        s.Log("復原拖曳移動中止:" + error);
        op_.message(L(kPageCopyFailedMessage) + "\n" + error);
        return false;
    }
    return true;
}

// Drops one thumbnail on another within the selected document, which must be a level 2 node. The
// change is recorded for the undo only after ReorderPages succeeded, so a refused drop leaves the
// earlier record in place.
bool Control::ThumbnailDragDrop(const fs::path& dragged, const fs::path& target) {
    if (!RequireLoaded() || !commands::storeReady(*this)) return false;
    Session& s = session_;
    DocTree& tree = *s.tree;
    if (tree.Selected == nullptr || tree.Selected->Level() != 2) return false;
    if (dragged == target || tree.Current.FCurDocFolder.empty()) return false;
    const fs::path dir = s.store->DocDir(tree.Current.FCurCaseID, tree.Current.FCurDocFolder);
    std::error_code ec;
    // equivalent compares the directories themselves and not the spelling of their paths, so a
    // path through a symbolic link still matches. An error gives false and refuses the drop.
    if (!fs::equivalent(dragged.parent_path(), dir, ec) || !fs::equivalent(target.parent_path(), dir, ec))
        return false;
    // Both positions refer to the order before the drop, so the list must be read before
    // ReorderPages; the order after it is read separately for the undo's comparison.
    const std::vector<std::string> before = s.store->LoadPageList(dir);
    auto position = [&before](const std::string& name) {
        const auto it = std::find(before.begin(), before.end(), name);
        return it == before.end() ? 0 : static_cast<int>(it - before.begin()) + 1;
    };
    const int from = position(dragged.filename().string()), to = position(target.filename().string());
    if (!ReorderPages(*s.store, dir, dragged.filename().string(), target.filename().string())) return false;
    PageChange change;
    change.reorder = true;
    change.caseId = tree.Current.FCurCaseID;
    change.dir = dir;
    change.after = s.store->LoadPageList(dir);
    change.from = from;
    change.to = to;
    lastPageChange_ = std::move(change);
    s.Log("縮圖移動 " + dragged.filename().string() + " -> " + target.filename().string());
    ResetCheckResult(s.store->CaseDir(tree.Current.FCurCaseID), tree.Current.FCaseNode);
    tree.TreeView1Click();
    return true;
}

}  // namespace qs

/*
 * Builds the tree of cases, documents and forms from the store's files and turns the selected node
 * into the current-case fields and the panel state. BuildTree makes a new root and lets buildCase
 * fill each listed case from its document list, page lists and attachment folder. TreeView1Click
 * then works from Selected, which must be set before it, and fills Current, CurPageList and Panel
 * from the node and the files. Parents own their child nodes, while Selected, FRootNode and the
 * node fields of Current are plain pointers into the tree, so they have to be cleared or moved
 * before the nodes they point to are destroyed.
 */
#include "store/doc_tree.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "check/check_state.h"
#include "settings/scan_mode.h"
#include "store/att_context.h"
#include "store/case_files.h"
#include "store/locale_compare.h"
#include "store/page_name.h"
#include "support/file_utils.h"
#include "support/name_resolver.h"
#include "support/safe_name.h"
#include "support/string_utils.h"

namespace qs {

namespace fs = std::filesystem;

namespace {

// An error from the file system check counts as not found.
bool hasFile(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    return fs::is_regular_file(resolveName(dir, name), ec);
}

bool hasFolder(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    return fs::is_directory(resolveName(dir, name), ec);
}

// Children in locale order of their labels (case-sensitive); equal labels keep their order.
void sortChildren(TreeNode* node) {
    std::stable_sort(node->Children.begin(), node->Children.end(),
                     [](const std::unique_ptr<TreeNode>& a, const std::unique_ptr<TreeNode>& b) {
                         return LocaleCompare(a->Label, b->Label) < 0;
                     });
}

void expandAll(TreeNode* node) {
    node->Expanded = true;
    for (auto& c : node->Children) expandAll(c.get());
}

// Parents come before their children, indented by two spaces per level: a node at level 2 with
// label A and image 5 gives four spaces and then "A #5".
void addLines(const TreeNode* node, int level, std::vector<std::string>& out) {
    out.push_back(std::string(static_cast<size_t>(level) * 2, ' ') + node->Label + " #" +
                  std::to_string(node->ImageIndex));
    for (const auto& c : node->Children) addLines(c.get(), level + 1, out);
}

}  // namespace

TreeNode* TreeNode::AddChild(std::string label, int image, std::string id, int count) {
    if (Kind == NodeKind::Form) throw std::logic_error("a form node has no children");
    auto node = std::make_unique<TreeNode>();
    node->Label = std::move(label);
    node->ImageIndex = image;
    node->Parent = this;
    // The child's kind is the parent's plus one, so the values of NodeKind must stay consecutive
    // and in order from the root down to the form.
    node->Kind = static_cast<NodeKind>(static_cast<int>(Kind) + 1);
    // The child first takes over the parent's case and folder, then the switch puts the id into
    // the field of its own kind. A form node therefore knows its case and document folder without
    // walking up the tree.
    node->CaseID = CaseID;
    node->DocFolder = DocFolder;
    switch (node->Kind) {
        case NodeKind::Case:
            node->CaseID = std::move(id);
            break;
        case NodeKind::Document:
            node->DocFolder = std::move(id);
            break;
        default:
            node->FormID = std::move(id);
            break;
    }
    node->Count = count;
    Children.push_back(std::move(node));
    // The pointer stays valid when more children are added, because the vector moves only the
    // unique_ptr and not the node itself.
    return Children.back().get();
}

const std::string& TreeNode::Identifier() const {
    // The function returns a reference, so the root, which has no identifier, needs an empty
    // string that outlives the call.
    static const std::string none;
    switch (Kind) {
        case NodeKind::Case:
            return CaseID;
        case NodeKind::Document:
            return DocFolder;
        case NodeKind::Form:
            return FormID;
        default:
            return none;
    }
}

// The test is strict: a node is not its own ancestor. forgetBelow relies on this to keep a pointer
// to the rebuilt node itself. A null node gives false.
bool TreeNode::IsAncestorOf(const TreeNode* node) const {
    for (const TreeNode* p = node ? node->Parent : nullptr; p; p = p->Parent)
        if (p == this) return true;
    return false;
}

DocTree::DocTree(StoreOps& ops) : ops_(ops) {}

// ---- building ----

void DocTree::BuildTree() {
    // 1. Clear what the panels show.
    Panel.Viewer = ViewerShow::Nothing;
    Panel.AttachList.clear();
    Panel.AttachAddEnabled = false;
    Panel.AttachRemoveEnabled = false;
    Current.FCurCasePath.clear();
    Panel.CreditChoiceEnabled = false;
    Panel.CreditChoiceText.clear();
    Panel.CheckReviewVisible = false;

    // 2-3. A new root.
    Selected = Current.FCaseNode = Current.FDocNode = Current.FFormNode = nullptr;
    // Assigning the new root destroys the whole old tree, which is why the pointers into it are
    // cleared just before.
    root_ = std::make_unique<TreeNode>();
    root_->Label = FormatText(ops_.L(kRootLabelPattern), {ops_.Params().FModeName, 0LL, 0LL});
    root_->ImageIndex = kImageRoot;
    FRootNode = root_.get();

    // 4.
    RemoveEmptySubfolders(ops_.WorkDir());
    CaseList = ReadCaseList(ops_.WorkDir());

    // 5. The cases in file order.
    long long storePages = 0;
    for (const std::string& caseId : CaseList) {
        // The case number becomes a folder name, so one that is not a safe name component is
        // logged and gets no node.
        if (!isSafeNameComponent(caseId)) {
            ops_.Log("案件編號不合法,略過:" + caseId);
            continue;
        }
        const fs::path caseDir = ops_.CaseDir(caseId);
        if (hasFile(caseDir, kCaseDocNoFile) && !HasCaseDocCopies(caseDir))
            WriteCaseDocList(caseDir, ReadCaseDocList(caseDir));  // every copy count 1

        // The label's total is counted while the nodes are built (the same
        // lists, read once, before any page is regrouped).
        TreeNode* caseNode = root_->AddChild({}, kImageCase, caseId, 0);
        const int total = buildCase(caseNode, caseId);
        labelCase(caseNode, total);
        storePages += total;
        if (caseNode->ImageIndex == kImageCasePassed) Panel.CheckReviewVisible = false;
    }

    // 6-7.
    Current.FCaseNode = Current.FDocNode = nullptr;
    Selected = FRootNode;
    FRootNode->Expanded = true;
    // Without any case node the root keeps the label with zero cases and zero pages it was given
    // above.
    if (FRootNode->Children.empty()) return;
    if (ops_.KeepsAllDocuments()) {
        RefreshRootLabel();
    } else {
        // Outside warehouse sessions with FWH_category "N" the store's total
        // is the sum of the case totals: no need to read the store again.
        FRootNode->Label = FormatText(
            ops_.L(kRootLabelPattern),
            {TextBeforeFirstDash(FRootNode->Label), static_cast<long long>(CaseList.size()), storePages});
    }
}

// Prepares for the children of a node to be destroyed. A selection below the node moves up to the
// node itself, while the document and form pointers become null. FCaseNode needs no treatment,
// because the case node survives and only what lies below it is replaced.
void DocTree::forgetBelow(const TreeNode* node) {
    for (TreeNode** p : {&Selected, &Current.FDocNode, &Current.FFormNode})
        if (*p && node->IsAncestorOf(*p)) *p = (p == &Selected) ? const_cast<TreeNode*>(node) : nullptr;
}

// The page total is dropped here, so the case's label and Count stay as they were until
// RelabelCase is called.
void DocTree::BuildCaseNodes(TreeNode* caseNode, const std::string& caseId) {
    buildCase(caseNode, caseId);
}

// Rebuilds everything below one case node and returns the number of pages for its label: the shown
// pages of each document plus the pages of the session's attachment folder. The label itself is
// left to the caller, because the total is known only at the end.
int DocTree::buildCase(TreeNode* caseNode, const std::string& caseId) {
    int total = 0;
    // 1.
    ops_.Log("產文件樹開始");
    caseNode->CaseID = caseId;
    // The icon shows the check state as its files hold it (a rebuild never
    // changes the state); without a result an unnumbered case has the alert.
    const std::string unnumbered = ops_.L("未配號");
    const CaseCheckState state = ReadCaseCheckState(ops_.CaseDir(caseId));
    // The alert needs both a case without a check result and the unnumbered mark in its number. An
    // empty mark is ruled out so that it cannot match.
    caseNode->ImageIndex =
        state == CaseCheckState::NotChecked && !unnumbered.empty() && Contains(caseId, unnumbered)
            ? kImageCaseAlert
            : CheckStateIcon(state);
    // Must run before the children are cleared, since it walks up from the old nodes through their
    // parent pointers.
    forgetBelow(caseNode);
    caseNode->Children.clear();

    // 2.
    const fs::path caseDir = ops_.CaseDir(caseId);
    const std::vector<CaseDocEntry> docs = ReadCaseDocList(caseDir);
    const std::string formPattern = ops_.L(kFormLabelPattern);
    const std::string docPattern = ops_.L(kDocLabelPattern);
    const RefTables& tables = ops_.Tables();
    const SessionParams& params = ops_.Params();

    // 3. The document folders in file order.
    for (const CaseDocEntry& doc : docs) {
        if (!isSafeNameComponent(doc.folder)) {
            ops_.Log("文件目錄名稱不合法,略過:" + doc.folder);
            continue;
        }
        const fs::path dir = DocFolderDirOf(caseDir, doc.folder);
        std::vector<std::string> pages = ops_.LoadPageList(dir);
        ops_.Log("FileList.Text=" + Join(pages, ","));

        const std::string base = BaseDocNo(doc.folder);
        // pages is the folder's whole list and shown the part this session displays. A missing
        // result drops the document at once, while an empty one still reaches the log line below.
        // Neither gets a node or adds to the total.
        std::optional<std::vector<std::string>> shown = ops_.SessionPages(dir, base, pages);
        if (!shown) continue;
        total += static_cast<int>(shown->size());
        ops_.Log("WH_category=" + params.FWH_category + ",Is_In_Wh=" + params.FIs_In_Wh +
                 ",FileList.Text=" + Join(*shown, ","));
        if (shown->empty()) continue;

        int image = kImageDocument;
        // A link of kind F decides the icon even when a T link exists as well; T is looked up only
        // when F is empty.
        if (!ops_.ReadUseCaseLink('F', caseDir, doc.folder).empty())
            image = kImageDocFrom;
        else if (!ops_.ReadUseCaseLink('T', caseDir, doc.folder).empty())
            image = kImageDocTo;
        TreeNode* docNode = caseNode->AddChild(
            FormatText(docPattern,
                       {ops_.DocDisplayName(caseId, base), doc.folder, static_cast<long long>(doc.copies)}),
            image, doc.folder, doc.copies);

        // Counted from the shown pages and not from the whole list, so the form counts agree with
        // what was added to the total.
        std::unordered_map<std::string, long long> pagesOfForm;
        for (const std::string& p : *shown) ++pagesOfForm[FormIDOfPage(p)];
        auto countOf = [&](const std::string& formId) {
            // Uses find and not the index operator, so asking for a form without pages adds no
            // entry to the map.
            auto it = pagesOfForm.find(formId);
            return it == pagesOfForm.end() ? 0LL : it->second;
        };
        std::unordered_set<std::string> formsShown;
        auto addForm = [&](const std::string& formId) {
            const long long count = countOf(formId);
            docNode->AddChild(FormatText(formPattern, {ops_.FormDisplayName(caseId, formId), formId, count}),
                              kImageForm, formId, static_cast<int>(count));
            formsShown.insert(formId);
        };

        // The form of a custom document comes from the case's own custom document file, since the
        // loop below adds only forms found in FormIDList. Adding it first also records it in
        // formsShown, so its pages are skipped there.
        if (Contains(doc.folder, "ZZZZZ") || Contains(doc.folder, "YYYYY"))
            addForm(ops_.CustomDocFormID(caseDir, doc.folder));

        // Receives the whole page list, not only the shown part. The counts used below were taken
        // before it.
        ops_.RegroupPages(dir, pages);

        // Every form of the same document and version as a page's form, with
        // its page count (0 for forms without pages). A form is added once,
        // even when several pages lead to it.
        std::unordered_set<std::string> formsSeen;
        for (const std::string& p : *shown) {
            const std::string f = FormIDOfPage(p);
            // For pages of forms A, A and B that share document and version, the first A adds A, B
            // and their siblings without pages; the second A and then B are skipped. formsSeen
            // also spares a repeated search for a form the tables do not hold.
            if (formsShown.count(f) || !formsSeen.insert(f).second) continue;
            const std::string docNo = ops_.DocNoOfForm(f);
            const std::string version = FormVersion(f);
            for (size_t i = 0; i < tables.FormIDList.size(); ++i) {
                const std::string& g = tables.FormIDList[i];
                // FormDocNoList runs parallel to FormIDList, so index i must be valid in both.
                if (tables.FormDocNoList[i] != docNo || FormVersion(g) != version || formsShown.count(g))
                    continue;
                addForm(g);
            }
        }
        sortChildren(docNode);
    }

    // 4-5. The attachment folder, and with mode name "件" also a literal "Attach".
    bool stop = false;
    if (hasFolder(caseDir, ops_.FAttachFolder())) {
        total += addAttachNode(caseNode, caseId, caseDir, ops_.FAttachFolder(), stop);
        if (stop) return total;
    }
    if (ShowsLiteralAttachFolder(params) && hasFolder(caseDir, kAttachFolder)) {
        // The pages of this folder get nodes but do not enter the returned total.
        addAttachNode(caseNode, caseId, caseDir, kAttachFolder, stop);
        if (stop) return total;
    }

    // 6.
    ops_.Log("產文件樹結束");
    return total;
}

// Adds the node of an attachment folder and returns its page count. A folder without a page list
// gets no node and sets stop, upon which buildCase returns at once with the total reached so far.
int DocTree::addAttachNode(TreeNode* caseNode, const std::string& caseId, const fs::path& caseDir,
                           const std::string& folder, bool& stop) {
    const fs::path dir = resolveName(caseDir, folder);
    if (!hasFile(dir, kPageListFile)) {
        std::error_code ec;
        // is_empty gives false on an error, so a folder that cannot be read is left in place.
        if (fs::is_empty(dir, ec)) fs::remove(dir, ec);
        stop = true;
        return 0;
    }
    const std::vector<std::string> pages = ops_.LoadPageList(dir);
    TreeNode* docNode = caseNode->AddChild(
        FormatText(ops_.L(kDocLabelPattern), {ops_.DocDisplayName(caseId, folder), folder, 1LL}),
        kImageDocument, folder, 1);
    std::vector<std::string> forms;
    std::unordered_map<std::string, long long> count;
    for (const std::string& p : pages) {
        const std::string f = FormIDOfPage(p);
        // The count before the increment is 0 only at a form's first page, so forms keeps the
        // order of first appearance: pages of forms B, A, B give B with 2 pages and then A with 1.
        // Unlike the forms of other documents, these are not sorted.
        if (count[f]++ == 0) forms.push_back(f);
    }
    const std::string formPattern = ops_.L(kFormLabelPattern);
    for (const std::string& f : forms)
        docNode->AddChild(FormatText(formPattern, {ops_.FormDisplayName(caseId, f), f, count[f]}), kImageForm,
                          f, static_cast<int>(count[f]));
    return static_cast<int>(pages.size());
}

void DocTree::RefreshRootLabel() {
    if (!FRootNode) return;
    const StoreTotalsResult totals = ops_.StoreTotals();
    // Only the text before the label's first dash is carried over; both counts are put in anew
    // from the store.
    FRootNode->Label = FormatText(ops_.L(kRootLabelPattern), {TextBeforeFirstDash(FRootNode->Label),
                                                              static_cast<long long>(totals.cases),
                                                              static_cast<long long>(totals.pages)});
}

// Label and Count are set together so that the number shown and the number stored agree.
void DocTree::labelCase(TreeNode* caseNode, long long pages) {
    caseNode->Label = FormatText(ops_.L(kCaseLabelPattern), {caseNode->CaseID, pages});
    caseNode->Count = static_cast<int>(pages);
}

// Counts the pages through the store again instead of using the nodes. Only the case node takes
// the given number: its children keep the one they were built with, so after a change of number
// they need BuildCaseNodes too.
void DocTree::RelabelCase(TreeNode* caseNode, const std::string& caseId) {
    if (caseNode == nullptr) return;
    caseNode->CaseID = caseId;
    labelCase(caseNode, ops_.CasePageTotal(caseId));
}

TreeNode* DocTree::FindCaseNode(const std::string& caseId) const {
    // Gives null before the first BuildTree. The comparison below is exact, including upper and
    // lower case.
    if (!root_) return nullptr;
    for (const auto& c : root_->Children)
        if (c->CaseID == caseId) return c.get();
    return nullptr;
}

// ---- selecting ----

void DocTree::clearSelectionFields() {
    Current = {};
    CurPageList.clear();
}

// The credit-volume choice and the check review button of the selected case.
void DocTree::applyCaseCommon() {
    if (ops_.Params().FLoanDoc_Enable == "Y") Panel.CreditChoiceEnabled = true;
    // Callers must have set FCurCasePath by now. The credit answer is read only after the index of
    // that case is loaded, and any answer other than Y or N leaves the text empty.
    ops_.LoadCaseIndex(Current.FCurCasePath);
    const std::string& answer = ops_.FCreditAnswer;
    Panel.CreditChoiceText = answer == "Y" ? ops_.L("是") : answer == "N" ? ops_.L("否") : std::string();
    Panel.CheckReviewVisible = ReadCaseCheckState(Current.FCurCasePath) == CaseCheckState::Failed;
}

// Needs FCurCasePath and FCurDocFolder to be set. Without a link the status text stays as
// TreeView1Click cleared it.
void DocTree::applyLinkStatus() {
    const std::string from = ops_.ReadUseCaseLink('F', Current.FCurCasePath, Current.FCurDocFolder);
    const std::string to = ops_.ReadUseCaseLink('T', Current.FCurCasePath, Current.FCurDocFolder);
    if (!from.empty()) Panel.StatusText3 = FormatText(ops_.L("從%s引用"), {from});
    // When both links exist, this text replaces the one set above.
    if (!to.empty()) Panel.StatusText3 = FormatText(ops_.L("被%s引用"), {to});
}

void DocTree::TreeView1Click() {
    // 1.
    if (OnResetScanKind) OnResetScanKind();
    // The scan kind was reset above even when nothing is selected; the panels then stay as they
    // are.
    if (!Selected) return;

    // 2.
    Panel.ScrollPosition = 1;
    Panel.ScrollMax = 1;
    // Empties all of Current, including its node pointers. Selected is not part of it and
    // survives, so the branches below can refill the fields from that node.
    clearSelectionFields();
    Panel.StatusText3.clear();
    Panel.CreditChoiceEnabled = false;
    Panel.CreditChoiceText.clear();
    Panel.AttachList.clear();
    Panel.AttachAddEnabled = false;
    Panel.AttachRemoveEnabled = false;
    Panel.OldCaseLinkVisible = false;
    Panel.CheckReviewVisible = false;
    Panel.CreditPanelVisible = true;
    Panel.FullPageZoom = true;

    const SessionParams& params = ops_.Params();
    const bool oldCaseLink = ModeOf(params) == ScanMode::ESCAN && !params.FOldCaseInfo.empty();
    const int level = Selected->Level();

    if (level == 0) {
        // 7.
        Panel.Viewer = ViewerShow::Nothing;
    } else if (level == 1) {
        // 3.
        Current.FCaseNode = Selected;
        Current.FCurCaseID = Current.FCaseNode->CaseID;
        Panel.OldCaseLinkVisible = oldCaseLink;
        Panel.Viewer = ViewerShow::Nothing;
        Current.FCurCasePath = ops_.CaseDir(Current.FCurCaseID);
        applyCaseCommon();
        if (hasFile(Current.FCurCasePath, kCaseDocNoFile)) {
            Panel.Viewer = ViewerShow::CasePages;
            if (!CurPageList.empty()) Panel.ScrollMax = static_cast<int>(CurPageList.size());
        }
    } else if (level == 2) {
        // 4.
        Current.FDocNode = Selected;
        Current.FCaseNode = Current.FDocNode->Parent;
        Current.FCurCaseID = Current.FDocNode->CaseID;
        Current.FCurDocFolder = Current.FDocNode->DocFolder;
        Current.FCurDocNo = BaseDocNo(Current.FCurDocFolder);
        // In a document node Count holds the number of copies, whereas case and form nodes hold
        // pages there.
        Current.FCurCopies = Current.FDocNode->Count;
        Panel.OldCaseLinkVisible = oldCaseLink;
        Panel.Viewer = ViewerShow::Nothing;
        Current.FCurCasePath = ops_.CaseDir(Current.FCurCaseID);
        applyLinkStatus();
        applyCaseCommon();
        const fs::path dir = ops_.DocDir(Current.FCurCaseID, Current.FCurDocFolder);
        const int count = static_cast<int>(ops_.LoadPageList(dir).size());
        if (count > 0) Panel.ScrollMax = count;
        // What decides is whether the list file exists, not how many pages it names: an empty list
        // still switches the viewer, with ScrollMax left at 1.
        if (hasFile(dir, kPageListFile)) {
            CurPageList = ops_.LoadPageList(dir);
            Panel.Viewer = ViewerShow::DocumentPages;
        }
    } else {
        // 5.
        Panel.Viewer = ViewerShow::Nothing;
        Current.FFormNode = Selected;
        Current.FDocNode = Current.FFormNode->Parent;
        Current.FCaseNode = Current.FDocNode->Parent;
        Current.FCurCaseID = Current.FFormNode->CaseID;
        Current.FCurDocFolder = Current.FFormNode->DocFolder;
        Current.FCurDocNo = BaseDocNo(Current.FCurDocFolder);
        // A form node may carry the name of an attachment folder instead of a form number; the
        // current form is then left empty.
        Current.FCurFormID =
            IsAttachFolder(Current.FFormNode->FormID) ? std::string() : Current.FFormNode->FormID;
        Current.FCurFormPages = Current.FFormNode->Count;
        Panel.OldCaseLinkVisible = oldCaseLink;
        Current.FCurCasePath = ops_.CaseDir(Current.FCurCaseID);
        applyLinkStatus();
        applyCaseCommon();
        if (Current.FCurFormPages > 0) Panel.ScrollMax = Current.FCurFormPages;
        const fs::path dir = ops_.DocDir(Current.FCurCaseID, Current.FCurDocFolder);
        if (hasFile(dir, kPageListFile)) {
            // CurPageList holds the pages of the whole document, while ScrollMax above covers only
            // those of the selected form.
            CurPageList = ops_.LoadPageList(dir);
            Panel.Viewer = ViewerShow::FormPages;
        }
    }

    // Each branch for levels 1 to 3 has set FCaseNode and FCurCasePath, so the whole case is
    // expanded and its attachments are listed whichever of its nodes was selected.
    if (level >= 1) {
        // 6.
        expandAll(Current.FCaseNode);
        Panel.AttachAddEnabled = true;
        for (const std::string& encoded : ReadAttachList(Current.FCurCasePath))
            Panel.AttachList.push_back(DecodeAttachName(encoded));
    } else {
        Current.FCaseNode = Current.FDocNode = Current.FFormNode = nullptr;
    }

    // 8.
    CaseList = ReadCaseList(ops_.WorkDir());
}

// Works within the current case and so needs FCaseNode. Level 2 selects the first attachment
// folder, any other level the first form below it. If that folder has no forms the result is false
// and no further folder is tried.
bool DocTree::SelectAttachNode(int level) {
    if (!Current.FCaseNode) return false;
    for (const auto& doc : Current.FCaseNode->Children) {
        if (!IsAttachFolder(doc->DocFolder)) continue;
        if (level == 2) {
            Select(doc.get());
            return true;
        }
        if (doc->Children.empty()) return false;
        Select(doc->Children.front().get());
        return true;
    }
    return false;
}

bool DocTree::SelectDocNodeByName(TreeNode* caseNode, const std::string& name) {
    if (!caseNode) return false;
    // By the node's folder, never by its label ("name{folder}-n份").
    for (const auto& doc : caseNode->Children) {
        if (doc->Kind == NodeKind::Document && doc->DocFolder == name) {
            Select(doc.get());
            return true;
        }
    }
    // Runs only after no folder matched exactly. With folders "abc" and "ABC" and the name "ABC",
    // the first loop picks the second folder, which a single loop ignoring case would miss.
    for (const auto& doc : caseNode->Children) {
        if (doc->Kind == NodeKind::Document && sameNameIgnoringCase(doc->DocFolder, name)) {
            Select(doc.get());
            return true;
        }
    }
    return false;
}

RenameOutcome DocTree::RenumberPages(const fs::path& dir) {
    RenameOutcome out = ops_.RenumberPages(dir);
    // Renumbering changes page names, so the list of the document on display is replaced when its
    // folder is the one renumbered. Comparing with equivalent recognises the same folder under a
    // differently written path; on an error it gives false and the list stays.
    if (!Current.FCurCaseID.empty() && !Current.FCurDocFolder.empty()) {
        std::error_code ec;
        if (fs::equivalent(dir, ops_.DocDir(Current.FCurCaseID, Current.FCurDocFolder), ec))
            CurPageList = out.pages;
    }
    return out;
}

// A drop is accepted only from the page view and only onto a form node that has a document folder
// and is not an attachment.
bool DocTree::AcceptsDrop(const TreeNode* target, bool sourceIsPageView, const fs::path& shownPage) const {
    if (!sourceIsPageView || !target || target->Level() != 3) return false;
    if (target->DocFolder.empty() || IsAttachFolder(target->FormID)) return false;
    if (shownPage.empty()) return true;
    const bool sameForm = target->FormID == FormIDOfPage(shownPage.filename().string());
    // Refused only when form and folder both match, as the page would land where it already is.
    // The same form in another document folder is a valid target.
    return !(sameForm && target->DocFolder == ops_.DocFolderOfPath(shownPage.parent_path(), target->CaseID));
}

std::vector<std::string> DocTree::Lines() const {
    std::vector<std::string> out;
    // Before the first BuildTree there is no root and the result is empty.
    if (root_) addLines(root_.get(), 0, out);
    return out;
}

}  // namespace qs

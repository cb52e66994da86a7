// The document tree as a model: one root, one node per case, under each case
// one node per document folder, under each document one node per form.
// Labels and image indexes are exactly what the window shows; the Qt view
// mirrors this model after each change. Selecting a node (TreeView1Click)
// sets the selection state every command works on, the current page list,
// and what the viewer and the panels around the tree are asked to show.
//
// The tree is rebuilt from the files after every change, whole (BuildTree)
// or per case (BuildCaseNodes). Like the window, building a case regroups
// the pages of every document it shows on disk (StoreOps::RegroupPages).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/store_ops.h"
#include "store/tree_labels.h"

namespace qs {

// What a node stands for.
enum class NodeKind { Root = 0, Case = 1, Document = 2, Form = 3 };

struct TreeNode {
    std::string Label;  // for display only: commands read the fields below
    int ImageIndex = 0;
    bool Expanded = false;
    TreeNode* Parent = nullptr;
    std::vector<std::unique_ptr<TreeNode>> Children;

    // What the node stands for, set when the node is made; a child inherits
    // its parent's identifiers.
    NodeKind Kind = NodeKind::Root;
    std::string CaseID;     // case, document and form nodes
    std::string DocFolder;  // document and form nodes
    std::string FormID;     // form nodes; empty for pages without FormID
    // The number the label shows: pages of a case or form, copies of a document.
    int Count = 0;

    // 0 root, 1 case, 2 document, 3 form.
    int Level() const { return static_cast<int>(Kind); }
    // Adds a node of the next kind (a case below the root, and so on) with
    // `id` as its own identifier: the case number, document folder or FormID.
    TreeNode* AddChild(std::string label, int image, std::string id, int count);
    // The node's own identifier: the case number of a case, the folder of
    // a document, the FormID of a form; empty for the root.
    const std::string& Identifier() const;
    // Whether `node` lies below this node.
    bool IsAncestorOf(const TreeNode* node) const;
};

// What a selection asks the viewer (thumbnails and page view) to show.
enum class ViewerShow {
    Nothing,        // cleared
    CasePages,      // every page of the case ("ShowAll")
    DocumentPages,  // the current page list
    FormPages,      // the pages of FCurFormID in the current page list
};

// The controls around the tree, as a selection leaves them.
struct TreePanelState {
    ViewerShow Viewer = ViewerShow::Nothing;
    int ScrollPosition = 1;
    int ScrollMax = 1;
    bool FullPageZoom = false;
    std::string StatusText3;  // status bar panel 3: "從%s引用" / "被%s引用"
    bool CreditPanelVisible = true;
    bool CreditChoiceEnabled = false;
    std::string CreditChoiceText;  // "是", "否" or empty (no item)
    bool CheckReviewVisible = false;
    bool OldCaseLinkVisible = false;
    bool AttachAddEnabled = false;
    bool AttachRemoveEnabled = false;
    std::vector<std::string> AttachList;  // attached files, names decoded for display
};

// What the last selection (TreeView1Click) made current: the case,
// document and form nodes at and above the selected node, and what they
// stand for. Commands work on these.
struct TreeSelection {
    TreeNode* FCaseNode = nullptr;
    TreeNode* FDocNode = nullptr;
    TreeNode* FFormNode = nullptr;
    std::string FCurCaseID;
    std::filesystem::path FCurCasePath;
    std::string FCurDocFolder;
    std::string FCurDocNo;
    std::string FCurFormID;  // empty for pages without FormID and the attachment-named forms
    int FCurCopies = 0;      // copies of the selected document
    int FCurFormPages = 0;   // pages of the selected form
};

class DocTree {
  public:
    explicit DocTree(StoreOps& ops);

    // ---- the tree ----
    TreeNode* FRootNode = nullptr;
    const TreeNode* Root() const { return root_.get(); }

    // ---- selection state ----
    TreeNode* Selected = nullptr;          // the node clicked; TreeView1Click applies it
    TreeSelection Current;                 // what the last TreeView1Click made current
    std::vector<std::string> CurPageList;  // the selected folder's "Context.dat" lines
    std::vector<std::string> CaseList;     // "CaseList.dat" as last read
    TreePanelState Panel;

    // Called first by every selection: the scan session goes back to a new scan.
    std::function<void()> OnResetScanKind;

    // ---- building ----
    void BuildTree();
    void BuildCaseNodes(TreeNode* caseNode, const std::string& caseId);
    void RefreshRootLabel();
    // The case label after a change: "%s-%d頁" with the case's page total
    // (StoreOps::CasePageTotal). The node takes `caseId` as its case number,
    // which changes when a case is renumbered.
    void RelabelCase(TreeNode* caseNode, const std::string& caseId);

    // ---- selecting ----
    void Select(TreeNode* node) { Selected = node; }
    void TreeView1Click();
    // Selects the current case's attachment folder node (level 2) or that
    // node's first form node (level 3). False when there is none.
    bool SelectAttachNode(int level);
    // Selects the document node of `caseNode` whose folder is `name` (exact
    // first, then without regard to letter case).
    bool SelectDocNodeByName(TreeNode* caseNode, const std::string& name);
    TreeNode* FindCaseNode(const std::string& caseId) const;

    // Renumbers a folder; when it is the selected folder, the new names
    // become the current page list.
    RenameOutcome RenumberPages(const std::filesystem::path& dir);

    // Whether pages dragged from the viewer may be dropped on `target`.
    // `shownPage` is the page in the main view (empty path: none).
    bool AcceptsDrop(const TreeNode* target, bool sourceIsPageView,
                     const std::filesystem::path& shownPage) const;

    // One node a line: two spaces per level, the label, " #", the image index.
    std::vector<std::string> Lines() const;

  private:
    // Builds the case's nodes; returns the case's page total as
    // StoreOps::CasePageTotal counts it, from the lists it has read anyway.
    int buildCase(TreeNode* caseNode, const std::string& caseId);
    int addAttachNode(TreeNode* caseNode, const std::string& caseId, const std::filesystem::path& caseDir,
                      const std::string& folder, bool& stop);
    void forgetBelow(const TreeNode* node);
    void labelCase(TreeNode* caseNode, long long pages);
    void clearSelectionFields();
    void applyCaseCommon();
    void applyLinkStatus();

    StoreOps& ops_;
    std::unique_ptr<TreeNode> root_;
};

}  // namespace qs

// The document tree model: labels and image indexes built from a store,
// the session rules on what is shown, selection state, and the drop test.
#include "store/doc_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "store/att_context.h"
#include "store/custom_docs.h"
#include "store/use_case.h"
#include "store_fixture.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::Lines;
using ::testing::Contains;
using ::testing::Not;

class DocTreeTest : public test::StoreTest {
  protected:
    // C1: a document with forms of one version out of order, a copy with
    // links to two cases, a warehouse document (hidden: not a warehouse
    // session), a custom document, a listed folder without pages and the
    // attachment folder; its last check failed. 未配號0001: passed its check.
    void MakeStore() {
        AddCase("C1", {{"APPL0001",
                        2,
                        {"001_APPL00010200001.tif", "002_APPL00010100001.tif", "003_APPL00010200001.tif"}},
                       {"IDCP0001(1)", 1, {"001_IDCP00010100001.tif"}},
                       {"WHDC0001", 1, {"001_WHDC00010100001.tif"}},
                       {"YYYYY001", 1, {"001_YYYYY001010101A.tif"}},
                       {"EMPT0001", 1, {}}});
        AddCustomDoc(CaseDir("C1"), "房屋權狀", "YYYYY");
        AddFolder("C1", "S_Attach", {"001.tif", "002_ABCD12340100001.tif", "003.tif"});
        WriteUseCaseLink(CaseDir("C1"), "B2", "B1", "IDCP0001(1)");
        fs::create_directories(CaseDir("C1") / "upload");
        test::writeBytes(CaseDir("C1") / "upload" / "Checkerr.ini", "");
        WriteAttachList(CaseDir("C1"), {EncodeAttachName("合約 1.pdf")});
        WriteCaseIndex(CaseDir("C1"), "Y");

        AddCase("未配號0001", {{"APPL0001", 1, {"001_APPL00010100002.tif"}}});
        fs::create_directories(CaseDir("未配號0001") / "upload");
        test::writeBytes(CaseDir("未配號0001") / "upload" / "OMRCheckOk.dat", "");
    }

    DocTree& Tree() {
        if (!tree) {
            Ops().SetLog([this](const std::string& line) { log.push_back(line); });
            tree = std::make_unique<DocTree>(Ops());
        }
        return *tree;
    }
    TreeNode* Node(std::initializer_list<int> path) {
        TreeNode* n = Tree().FRootNode;
        for (int i : path) n = n->Children.at(static_cast<size_t>(i)).get();
        return n;
    }
    void Click(TreeNode* n) {
        Tree().Select(n);
        Tree().TreeView1Click();
    }

    std::unique_ptr<DocTree> tree;
    Lines log;
};

TEST_F(DocTreeTest, BuildsLabelsAndImagesFromTheStore) {
    MakeStore();
    Tree().BuildTree();
    EXPECT_EQ(Tree().Lines(), (Lines{
                                  "一般掃描-共2筆共9頁 #0",
                                  "  C1-8頁 #5",
                                  "    申請書{APPL0001}-2份 #2",
                                  "      申請書第1頁{APPL00010100001}-1頁 #4",
                                  "      申請書第2頁{APPL00010200001}-2頁 #4",
                                  "      申請書第3頁{APPL00010300001}-0頁 #4",
                                  "    身分證影本{IDCP0001(1)}-1份 #8",
                                  "      身分證反面{IDCP00010200001}-0頁 #4",
                                  "      身分證正面{IDCP00010100001}-1頁 #4",
                                  "    房屋權狀{YYYYY001}-1份 #2",
                                  "      房屋權狀{YYYYY001010101A}-1頁 #4",
                                  "    未歸類{S_Attach}-1份 #2",
                                  "      未歸類{}-2頁 #4",
                                  "      {ABCD12340100001}-1頁 #4",
                                  "  未配號0001-1頁 #7",
                                  "    申請書{APPL0001}-1份 #2",
                                  "      新版申請書{APPL00010100002}-1頁 #4",
                              }));
    // Building regroups the pages on disk.
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "APPL0001"),
              (Lines{"001_APPL00010100001.tif", "002_APPL00010200001.tif", "003_APPL00010200001.tif"}));
    EXPECT_TRUE(test::ListMatchesFolder(CaseDir("C1") / "APPL0001"));
    EXPECT_EQ(Tree().Selected, Tree().FRootNode);
    EXPECT_EQ(Tree().CaseList, (Lines{"C1", "未配號0001"}));
    EXPECT_THAT(log, Contains("產文件樹開始"));
    EXPECT_THAT(
        log,
        Contains("FileList.Text=001_APPL00010200001.tif,002_APPL00010100001.tif,003_APPL00010200001.tif"));
    EXPECT_THAT(log, Contains("WH_category=,Is_In_Wh=N,FileList.Text=001_IDCP00010100001.tif"));
    EXPECT_THAT(log, Contains("產文件樹結束"));

    // Labels go through the interface texts.
    StoreOps english(work, params, tables, [](const std::string& t) {
        return t == "%s-%d頁" ? std::string("%s-%d pages") : t == "未歸類" ? std::string("Unsorted") : t;
    });
    DocTree t2(english);
    t2.BuildTree();
    EXPECT_THAT(t2.Lines(), Contains("  C1-8 pages #5"));
    EXPECT_THAT(t2.Lines(), Contains("    Unsorted{S_Attach}-1份 #2"));
}

TEST_F(DocTreeTest, WarehouseSessionsShowWarehouseDocumentsAndFilterServerPages) {
    AddCase("C1", {{"WHDC0001", 1, {"001_WHDC00010100001.tif"}},
                   {"APPL0001", 1, {"001_APPL00010100001.tif"}},
                   {"IDCP0001(1)", 1, {"001_IDCP00010100001.tif", "002_IDCP00010200001.tif"}}});
    AddFolder("C1", "S_Attach", {"001.tif"});
    AddFolder("C1", "Attach", {"001.tif", "002.tif"});
    params.FIs_In_Wh = "Y";
    EXPECT_TRUE(Tree().Lines().empty());  // nothing built yet
    Tree().BuildTree();
    EXPECT_EQ(Tree().Lines(), (Lines{"一般掃描-共1筆共3頁 #0", "  C1-3頁 #1", "    倉儲文件{WHDC0001}-1份 #2",
                                     "      倉儲文件{WHDC00010100001}-1頁 #4", "    未歸類{Attach}-1份 #2",
                                     "      未歸類{}-2頁 #4"}));

    // FWH_category "N": every document, without the pages that came from the server.
    params.FWH_category = "N";
    tree.reset();
    ResetOps();
    Ops().SetExistImgList({PageDigest(CaseDir("C1") / "APPL0001" / "001_APPL00010100001.tif"),
                           PageDigest(CaseDir("C1") / "IDCP0001(1)" / "002_IDCP00010200001.tif")});
    Tree().BuildTree();
    EXPECT_EQ(Tree().Lines(),
              (Lines{"一般掃描-共1筆共3頁 #0", "  C1-4頁 #1", "    倉儲文件{WHDC0001}-1份 #2",
                     "      倉儲文件{WHDC00010100001}-1頁 #4", "    身分證影本{IDCP0001(1)}-1份 #2",
                     "      身分證反面{IDCP00010200001}-0頁 #4", "      身分證正面{IDCP00010100001}-1頁 #4",
                     "    未歸類{Attach}-1份 #2", "      未歸類{}-2頁 #4"}));
}

TEST_F(DocTreeTest, AttachmentFolderRules) {
    struct Case {
        const char* modeName;
        bool emptyAttach;  // S_Attach exists without "Context.dat" and empty
        Lines caseLines;
        bool closingLog;
    };
    const Case cases[] = {
        // A literal "Attach" appears only with the mode name "件".
        {"一般掃描", false, {"  C1-1頁 #1", "    未歸類{S_Attach}-1份 #2", "      未歸類{}-1頁 #4"}, true},
        {"件",
         false,
         {"  C1-1頁 #1", "    未歸類{S_Attach}-1份 #2", "      未歸類{}-1頁 #4", "    {Attach}-1份 #2",
          "      未歸類{}-2頁 #4"},
         true},
        // An attachment folder without a page list is removed and ends the build of the case.
        {"件", true, {"  C1-0頁 #1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modeName) + (c.emptyAttach ? " empty" : ""));
        test::TempDir fresh;
        work = fresh.path();
        params.FModeName = c.modeName;
        tree.reset();
        ResetOps();
        log.clear();
        AddCase("C1", {});
        if (c.emptyAttach)
            fs::create_directories(CaseDir("C1") / "S_Attach");
        else
            AddFolder("C1", "S_Attach", {"001.tif"});
        AddFolder("C1", "Attach", {"001.tif", "002.tif"});
        Tree().BuildTree();
        Lines lines = Tree().Lines();
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.caseLines);
        EXPECT_EQ(std::count(log.begin(), log.end(), "產文件樹結束"), c.closingLog ? 1 : 0);
        if (c.emptyAttach) {
            EXPECT_FALSE(fs::exists(CaseDir("C1") / "S_Attach"));
        }
    }
}

TEST_F(DocTreeTest, RootLabelAndCaseRebuilds) {
    params.FModeName = "補件掃描";
    MakeStore();
    fs::remove(CaseDir("C1") / "CaseDocNo_Copies.dat");
    Tree().BuildTree();
    // A missing copies file is written with one copy per document.
    EXPECT_EQ(test::readBytes(CaseDir("C1") / "CaseDocNo_Copies.dat"), "1\r\n1\r\n1\r\n1\r\n1\r\n");
    EXPECT_EQ(Tree().FRootNode->Label, "補件掃描-共2筆共9頁");

    // Later refreshes keep the prefix of the label.
    Tree().FRootNode->Label = "其他-共0筆共0頁";
    Ops().EditCaseList('D', kByName, "未配號0001");
    Tree().RefreshRootLabel();
    EXPECT_EQ(Tree().FRootNode->Label, "其他-共1筆共8頁");

    // Rebuilding a case forgets the selection below it.
    TreeNode* caseNode = Tree().FindCaseNode("C1");
    ASSERT_NE(caseNode, nullptr);
    Click(caseNode->Children[0]->Children[1].get());
    ASSERT_NE(Tree().Current.FFormNode, nullptr);
    Tree().BuildCaseNodes(caseNode, "C1");
    EXPECT_EQ(Tree().Selected, caseNode);
    EXPECT_EQ(Tree().Current.FFormNode, nullptr);
    EXPECT_EQ(Tree().Current.FDocNode, nullptr);
    // The icon shows the check state its files hold (C1's check failed);
    // a rebuild never changes it.
    EXPECT_EQ(caseNode->ImageIndex, kImageCaseAlert);
    fs::remove(CaseDir("C1") / "upload" / "Checkerr.ini");
    Tree().BuildCaseNodes(caseNode, "C1");
    EXPECT_EQ(caseNode->ImageIndex, kImageCase);

    // After the last case goes, the totals are not rewritten.
    Ops().EditCaseList('D', kByName, "C1");
    Tree().BuildTree();
    EXPECT_EQ(Tree().Lines(), Lines{"補件掃描-共0筆共0頁 #0"});
}

TEST_F(DocTreeTest, SelectionSetsTheStateCommandsWorkOn) {
    params.FLoanDoc_Enable = "Y";
    params.FMode = "ESCAN";
    params.FOldCaseInfo = "B0";
    MakeStore();
    int scanResets = 0;
    Tree().OnResetScanKind = [&] { ++scanResets; };
    Tree().BuildTree();
    DocTree& t = Tree();

    Click(Node({0}));  // case C1
    EXPECT_EQ(t.Current.FCurCaseID, "C1");
    EXPECT_EQ(t.Current.FCurCasePath, CaseDir("C1"));
    EXPECT_EQ(t.Current.FCaseNode, Node({0}));
    EXPECT_EQ(t.Panel.Viewer, ViewerShow::CasePages);
    EXPECT_TRUE(t.Panel.CheckReviewVisible);
    EXPECT_TRUE(t.Panel.OldCaseLinkVisible);
    EXPECT_TRUE(t.Panel.CreditChoiceEnabled);
    EXPECT_EQ(t.Panel.CreditChoiceText, "是");
    EXPECT_EQ(t.Panel.AttachList, Lines{"合約 1.pdf"});
    EXPECT_TRUE(t.Panel.AttachAddEnabled);
    EXPECT_TRUE(Node({0})->Children[0]->Expanded);

    Click(Node({0, 1}));  // document IDCP0001(1): linked both ways
    EXPECT_EQ(t.Current.FCurDocFolder, "IDCP0001(1)");
    EXPECT_EQ(t.Current.FCurDocNo, "IDCP0001");
    EXPECT_EQ(t.Current.FCurCopies, 1);
    EXPECT_EQ(t.Current.FFormNode, nullptr);
    EXPECT_EQ(t.Panel.StatusText3, "被B2引用");
    EXPECT_EQ(t.Panel.Viewer, ViewerShow::DocumentPages);
    EXPECT_EQ(t.CurPageList, Lines{"001_IDCP00010100001.tif"});

    Click(Node({0, 0, 1}));  // form APPL00010200001 with 2 pages
    EXPECT_EQ(t.Current.FCurCaseID, "C1");
    EXPECT_EQ(t.Current.FCurDocFolder, "APPL0001");
    EXPECT_EQ(t.Current.FCurFormID, "APPL00010200001");
    EXPECT_EQ(t.Current.FCurFormPages, 2);
    EXPECT_EQ(t.Panel.ScrollMax, 2);
    EXPECT_EQ(t.Panel.StatusText3, "");
    EXPECT_EQ(t.Panel.Viewer, ViewerShow::FormPages);
    EXPECT_EQ(t.CurPageList.size(), 3u);

    Click(Node({0, 3, 0}));  // attachment pages without FormID
    EXPECT_EQ(t.Current.FCurDocFolder, "S_Attach");
    EXPECT_EQ(t.Current.FCurFormID, "");

    Click(Node({}));  // root
    EXPECT_EQ(t.Current.FCaseNode, nullptr);
    EXPECT_EQ(t.Current.FCurCaseID, "");
    EXPECT_TRUE(t.CurPageList.empty());
    EXPECT_EQ(t.Panel.Viewer, ViewerShow::Nothing);
    EXPECT_EQ(scanResets, 5);

    // Selecting a document by its folder (never by its label) and the
    // attachment node of the current case.
    Click(Node({0}));
    EXPECT_FALSE(t.SelectDocNodeByName(t.Current.FCaseNode, "房屋權狀"));
    EXPECT_TRUE(t.SelectDocNodeByName(t.Current.FCaseNode, "yyyyy001"));
    EXPECT_EQ(t.Selected, Node({0, 2}));
    EXPECT_TRUE(t.SelectAttachNode(2));
    EXPECT_EQ(t.Selected, Node({0, 3}));
    EXPECT_TRUE(t.SelectAttachNode(3));
    EXPECT_EQ(t.Selected, Node({0, 3, 0}));
    EXPECT_FALSE(t.SelectDocNodeByName(t.Current.FCaseNode, "沒有"));
}

// Labels are for display: with a language file whose patterns carry no
// braces and no dashes, and a case number with dashes, the nodes still know
// what they stand for, and selecting, finding, relabelling and the drop
// test work from that.
TEST_F(DocTreeTest, NodesKnowWhatTheyAreWhateverTheLabelsSay) {
    AddCase(
        "A-1-2",
        {{"APPL0001", 2, {"001_APPL00010100001.tif", "002_APPL00010200001.tif", "003_APPL00010200001.tif"}}});
    AddFolder("A-1-2", "S_Attach", {"001.tif", "002_S_Attach.tif"});
    StoreOps odd(work, params, tables, [](const std::string& t) {
        if (t == "%s-%d頁") return std::string("Case %s (%d pages)");
        if (t == "%s{%s}-%d份") return std::string("%s");
        if (t == "%s{%s}-%d頁") return std::string("%s: %d");
        return t;
    });
    DocTree t(odd);
    t.BuildTree();
    EXPECT_EQ(t.Lines(),
              (Lines{"一般掃描-共1筆共5頁 #0", "  Case A-1-2 (5 pages) #1", "    申請書 #2",
                     "      申請書第1頁: APPL00010100001 #4", "      申請書第2頁: APPL00010200001 #4",
                     "      申請書第3頁: APPL00010300001 #4", "    未歸類 #2", "      未歸類:  #4",
                     "      未歸類: S_Attach #4"}));

    const TreeNode* root = t.Root();
    EXPECT_EQ(root->Kind, NodeKind::Root);
    EXPECT_EQ(root->Identifier(), "");
    TreeNode* caseNode = t.FindCaseNode("A-1-2");
    ASSERT_NE(caseNode, nullptr);
    EXPECT_EQ(caseNode->Kind, NodeKind::Case);
    EXPECT_EQ(caseNode->Count, 5);
    const TreeNode* doc = caseNode->Children[0].get();
    EXPECT_EQ(doc->Kind, NodeKind::Document);
    EXPECT_EQ(doc->Level(), 2);
    EXPECT_EQ(doc->CaseID, "A-1-2");
    EXPECT_EQ(doc->Identifier(), "APPL0001");
    EXPECT_EQ(doc->Count, 2);
    const TreeNode* form = doc->Children[1].get();
    EXPECT_EQ(form->Kind, NodeKind::Form);
    EXPECT_EQ(form->CaseID, "A-1-2");
    EXPECT_EQ(form->DocFolder, "APPL0001");
    EXPECT_EQ(form->FormID, "APPL00010200001");
    EXPECT_EQ(form->Count, 2);

    t.Select(doc->Children[1].get());
    t.TreeView1Click();
    EXPECT_EQ(t.Current.FCurCaseID, "A-1-2");
    EXPECT_EQ(t.Current.FCurCasePath, CaseDir("A-1-2"));
    EXPECT_EQ(t.Current.FCurDocFolder, "APPL0001");
    EXPECT_EQ(t.Current.FCurFormID, "APPL00010200001");
    EXPECT_EQ(t.Current.FCurFormPages, 2);
    EXPECT_EQ(t.CurPageList.size(), 3u);
    t.Select(caseNode->Children[0].get());
    t.TreeView1Click();
    EXPECT_EQ(t.Current.FCurCopies, 2);

    // The attachment node is found by its folder, not by its label; its
    // form named after the attachment folder selects pages without FormID.
    ASSERT_TRUE(t.SelectAttachNode(2));
    t.TreeView1Click();
    EXPECT_EQ(t.Current.FCurDocFolder, "S_Attach");
    t.Select(caseNode->Children[1]->Children[1].get());
    t.TreeView1Click();
    EXPECT_EQ(t.Current.FCurFormID, "");

    // Drops: onto the attachment folder's forms as before, except the form
    // named after an attachment folder; never onto the form of the page shown.
    const fs::path shown = CaseDir("A-1-2") / "APPL0001" / "001_APPL00010100001.tif";
    EXPECT_TRUE(t.AcceptsDrop(doc->Children[1].get(), true, shown));
    EXPECT_FALSE(t.AcceptsDrop(doc->Children[0].get(), true, shown));
    EXPECT_TRUE(t.AcceptsDrop(caseNode->Children[1]->Children[0].get(), true, shown));
    EXPECT_FALSE(t.AcceptsDrop(caseNode->Children[1]->Children[1].get(), true, shown));

    // A renumbered case: the node takes the new number, its branch follows.
    fs::rename(CaseDir("A-1-2"), CaseDir("B-7"));
    odd.EditCaseList('E', 0, "B-7");
    t.RelabelCase(caseNode, "B-7");
    t.BuildCaseNodes(caseNode, "B-7");
    EXPECT_EQ(caseNode->Label, "Case B-7 (5 pages)");
    EXPECT_EQ(t.FindCaseNode("B-7"), caseNode);
    EXPECT_EQ(t.FindCaseNode("A-1-2"), nullptr);
    EXPECT_EQ(caseNode->Children[0]->Children[0]->CaseID, "B-7");
}

TEST_F(DocTreeTest, DropsGoOnlyToAnotherFormOfADocument) {
    MakeStore();
    Tree().BuildTree();
    const fs::path shown = CaseDir("C1") / "APPL0001" / "002_APPL00010200001.tif";
    struct Case {
        std::vector<int> node;
        bool pageView;
        fs::path shownPage;
        bool accepted;
    };
    const Case cases[] = {
        {{0, 0, 0}, true, shown, true},   // another form of the document
        {{0, 0, 1}, true, shown, false},  // the form of the page in the view
        {{0, 0, 1}, true, {}, true},      // no page in the view
        {{0, 0, 1}, false, {}, false},    // not dragged from a page view
        {{0, 0}, true, shown, false},     // a document node
        {{0}, true, shown, false},        // a case node
        {{1, 0, 0}, true, CaseDir("未配號0001") / "APPL0001" / "001_APPL00010100002.tif", false},
        {{0, 1, 0}, true, shown, true},
    };
    for (const Case& c : cases) {
        TreeNode* n = Tree().FRootNode;
        for (int i : c.node) n = n->Children.at(static_cast<size_t>(i)).get();
        EXPECT_EQ(Tree().AcceptsDrop(n, c.pageView, c.shownPage), c.accepted) << n->Label;
    }
    EXPECT_FALSE(Tree().AcceptsDrop(nullptr, true, shown));
}

}  // namespace
}  // namespace qs

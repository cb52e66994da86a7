// The form picker's model and the rules of the two context menus.
#include <gtest/gtest.h>

#include "classify/doc_list_model.h"
#include "classify/menu_rules.h"
#include "store/doc_tree.h"
#include "store/store_fixture.h"
#include "store/use_case.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::Lines;

// Checks the form picker's model on its own first, then the picker's contents and both context
// menus against a store with a real tree. The model keeps all entries and derives the shown rows
// from the search text and sort column; FormIDs reads those rows, so the tests see filtering and
// order together. For the menus, a test sets the session parameters, selects a node through
// SelectPath and asks for the menu state, which depends on both. A changed mode needs a new tree,
// hence the resets in the loops.
std::vector<std::string> FormIDs(const TDocListModel& m) {
    std::vector<std::string> ids;
    for (const PickerRow& r : m.Rows()) ids.push_back(r.formId);
    return ids;
}

TEST(DocListModel, SearchFiltersEntriesAndSortsIgnoringAsciiCase) {
    TDocListModel m;
    m.AddEntry("ZZZ00A01", "last");
    m.AddEntry("abc00001", "A01 in the description");
    m.AddEntry("ABD00001", "none");
    m.AddEntry("ABC00002", "other");
    // Filled in table order; a search text re-sorts by FormID.
    EXPECT_EQ(FormIDs(m), (Lines{"ZZZ00A01", "abc00001", "ABD00001", "ABC00002"}));
    // The search looks in both columns: ZZZ00A01 matches by its FormID, abc00001 only by its
    // description.
    m.SetSearchText("a01");  // typed letters become upper case
    EXPECT_EQ(m.SearchText(), "A01");
    EXPECT_EQ(FormIDs(m), (Lines{"abc00001", "ZZZ00A01"}));
    m.SetSearchText("");
    // Clearing the text brings all entries back but not the table order. A plain byte order would
    // put abc00001 last, after the upper case IDs.
    EXPECT_EQ(FormIDs(m), (Lines{"abc00001", "ABC00002", "ABD00001", "ZZZ00A01"}));
    // Column 1 is the description, so the rows follow A01, last, none, other.
    m.SortBy(1);
    EXPECT_EQ(FormIDs(m), (Lines{"abc00001", "ZZZ00A01", "ABD00001", "ABC00002"}));
    // The third letter decides, c before D. A byte comparison would give the opposite, since lower
    // case letters come after upper case ones in ASCII.
    EXPECT_EQ(CompareTextIgnoringAsciiCase("abc", "ABD"), -1);
    EXPECT_EQ(CompareTextIgnoringAsciiCase("ABC", "abc"), 0);
}

// One of two things is enough: a selected row, or a ticked box that is also visible. The last row
// of the table has a ticked but hidden box, which does not count.
TEST(DocListModel, OkNeedsARowOrTheCustomBox) {
    struct Case {
        bool row, boxVisible, checked, ok;
    } cases[] = {
        {false, false, false, false}, {true, false, false, true},  {false, true, true, true},
        {false, true, false, false},  {false, false, true, false},
    };
    for (const Case& c : cases) {
        TDocListModel m;
        m.AddEntry("APPL00010100001", "x");
        if (c.row) m.SelectFormID("APPL00010100001");
        m.CustomBoxVisible = c.boxVisible;
        m.CustomChecked = c.checked;
        std::string message;
        EXPECT_EQ(m.Confirm(message), c.ok) << c.row << c.boxVisible << c.checked;
        // The message is filled only on refusal; on success it stays empty.
        EXPECT_EQ(message, c.ok ? "" : kNothingPickedMessage);
    }
}

class MenusTest : public test::StoreTest {
  protected:
    void SetUp() override {
        tables.FORM_INF_List.AddRow(
            "W!@!ZZZZZ001010101A!@!ZZZZZ001!@!00001!@!ZZZZ!@!自訂!@!NSCAN!@!0!@!1!@!!@!!@!Y!@!1");
        // The row is added by hand, so the index is built afterwards to take it in.
        tables.BuildFormIndex();
        // The number after the folder is its count of copies. IDCP0001(2) has two, which the tree
        // menu test needs to tell it from the divided document with a single copy.
        AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif"}},
                       {"IDCP0001(1)", 1, {"001_IDCP00010100001.tif"}},
                       {"IDCP0001(2)", 2, {"001_IDCP00010100001.tif"}}});
        AddFolder("C1", "S_Attach", {"001.tif"});
    }
    DocTree& Tree() {
        if (!tree) {
            tree = std::make_unique<DocTree>(Ops());
            tree->BuildTree();
        }
        return *tree;
    }
    // Levels are 0 root, 1 case, 2 document and 3 the document's first form. A folder that matches
    // no label leaves the node at the case, without an error.
    void SelectPath(const std::string& folder, int level) {
        DocTree& t = Tree();
        TreeNode* node = level == 0 ? t.FRootNode : t.FindCaseNode("C1");
        if (level >= 2)
            for (auto& d : node->Children)
                if (d->Label.find("{" + folder + "}") != std::string::npos) node = d.get();
        if (level == 3) node = node->Children.front().get();
        t.Select(node);
        t.TreeView1Click();
    }
    std::unique_ptr<DocTree> tree;
};

TEST_F(MenusTest, PickerOffersSelectableFormsExceptTheShownOne) {
    params.FIs_In_Wh = "N";
    TDocListModel m;
    FillFormPicker(m, Ops(), "APPL00010200001");
    const std::vector<std::string> ids = FormIDs(m);
    auto has = [&ids](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    EXPECT_FALSE(has("WHDC00010100001"));  // warehouse document in a session that keeps none
    EXPECT_TRUE(has("ZZZZZ001010101A"));   // custom warehouse documents always
    EXPECT_FALSE(has("APPL00010200001"));  // the page in the main view
    EXPECT_TRUE(has("APPL00010100001"));
    // No search text is set, so the rows show every entry: the forms were left out when the model
    // was filled, not hidden by a filter.
    EXPECT_EQ(m.Entries().size(), ids.size());
}

// Each row sets mode, mode name and delete switch, selects one node and lists which items must
// show. Scan and file import show on case and form nodes and, except in SSCAN, on the root, but
// not on documents; classify shows on form nodes only. The delete switch does not decide alone: on
// a case node in ESCAN, 補件掃描 hides delete with Y while 異動件 shows it with N.
TEST_F(MenusTest, TreeMenuFollowsNodeModeAndSwitches) {
    struct Case {
        const char* mode;
        const char* modeName;
        const char* imgDelete;
        int level;
        const char* folder;
        bool del, renumber, copies, scan, file, classify;
    } cases[] = {
        {"NSCAN", "新件", "Y", 1, "", true, true, false, true, true, false},
        {"NSCAN", "新件", "N", 1, "", false, true, false, true, true, false},
        {"ESCAN", "補件掃描", "Y", 1, "", false, false, false, true, true, false},
        {"ESCAN", "異動件", "N", 1, "", true, false, false, true, true, false},
        {"NSCAN", "新件", "N", 2, "APPL0001", false, true, true, false, false, false},
        {"NSCAN", "新件", "Y", 2, "IDCP0001(1)", true, true, false, false, false,
         false},                                                                          // divided, one copy
        {"NSCAN", "新件", "Y", 2, "IDCP0001(2)", true, true, true, false, false, false},  // two copies
        {"NSCAN", "新件", "Y", 2, "S_Attach", true, true, false, false, false, false},
        {"NSCAN", "新件", "Y", 3, "APPL0001", true, true, false, true, true, true},
        {"SSCAN", "新件", "Y", 0, "", false, false, false, false, false, false},
        {"NSCAN", "新件", "Y", 0, "", true, false, false, true, true, false},
    };
    for (const Case& c : cases) {
        params.FMode = c.mode;
        params.FModeName = c.modeName;
        params.FImgDelete = c.imgDelete;
        // Drops the tree built under the previous row's mode; SelectPath builds a new one.
        tree.reset();
        SelectPath(c.folder, c.level);
        const TreeMenuState m = PopupMenu1State(Ops(), Tree());
        const std::string what = std::string(c.mode) + "/" + c.modeName + "/" + c.imgDelete + "/" + c.folder;
        EXPECT_EQ(m.PM101.visible, c.del) << what;
        EXPECT_EQ(m.PM102.visible, c.renumber) << what;
        EXPECT_EQ(m.PM111.visible, c.copies) << what;
        EXPECT_EQ(m.PM103.visible, c.scan) << what;
        EXPECT_EQ(m.PM104.visible, c.file) << what;
        EXPECT_EQ(m.PM108.visible, c.classify) << what;
    }
    // The root selected by the last row stays selected. Delete was visible there in NSCAN, so the
    // mode alone hides it now.
    params.FMode = "SAMPLESCAN";
    EXPECT_FALSE(PopupMenu1State(Ops(), Tree()).PM101.visible);
}

TEST_F(MenusTest, ALinkedDocumentDisablesDeleteFileAndClassify) {
    // Written before the tree is first built, so the tree is read from a store that already has
    // the link.
    WriteUseCaseLink(CaseDir("C1"), "C9", "", "APPL0001");
    SelectPath("APPL0001", 3);
    const TreeMenuState m = PopupMenu1State(Ops(), Tree());
    // A link greys the items out instead of hiding them.
    EXPECT_TRUE(m.PM101.visible);
    EXPECT_FALSE(m.PM101.enabled);
    EXPECT_FALSE(m.PM104.enabled);
    EXPECT_FALSE(m.PM108.enabled);
    // One linked document is enough to block deleting the whole case.
    SelectPath("", 1);
    EXPECT_FALSE(PopupMenu1State(Ops(), Tree()).PM101.enabled);

    SelectPath("APPL0001", 2);
    const ThumbMenuState t =
        PopupMenu6State(Ops(), Tree(), {CaseDir("C1") / "APPL0001" / "001_APPL00010100001.tif"});
    EXPECT_FALSE(t.PM601.enabled);
    EXPECT_FALSE(t.PM605.enabled);
    EXPECT_TRUE(t.PM602.enabled);
}

// Deskew needs both the attachment folder and FCustDocYN set to Y. With the switch at N, delete is
// disabled for 異動件 on a document folder but stays enabled for 新件 on attachments.
TEST_F(MenusTest, ThumbnailMenuOffersDeskewOnAttachmentsAndDeleteBySwitch) {
    struct Case {
        const char* modeName;
        const char* imgDelete;
        const char* custDoc;
        const char* folder;
        bool deskew, deleteEnabled;
    } cases[] = {
        {"新件", "N", "Y", "S_Attach", true, true},
        {"新件", "N", "N", "S_Attach", false, true},
        {"異動件", "N", "Y", "APPL0001", false, false},
        {"異動件", "Y", "Y", "APPL0001", false, true},
    };
    for (const Case& c : cases) {
        params.FModeName = c.modeName;
        params.FImgDelete = c.imgDelete;
        params.FCustDocYN = c.custDoc;
        tree.reset();
        SelectPath(c.folder, 2);
        const ThumbMenuState m = PopupMenu6State(Ops(), Tree(), {});
        EXPECT_TRUE(m.PM601.offered() && m.PM602.offered());
        EXPECT_FALSE(m.PM603.visible);
        EXPECT_EQ(m.PM604.visible, c.deskew) << c.folder << c.custDoc;
        EXPECT_EQ(m.PM605.enabled, c.deleteEnabled) << c.modeName << c.imgDelete;
    }
}

}  // namespace
}  // namespace qs

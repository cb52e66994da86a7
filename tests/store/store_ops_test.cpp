// The store operations: list edits, the rules for documents, forms and
// folders, page totals, removing pages, custom documents, links and the
// credit-volume answer.
#include "store/store_ops.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/att_context.h"
#include "store/custom_docs.h"
#include "store/use_case.h"
#include "store_fixture.h"
#include "support/error.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::Lines;

// Adds nothing to the fixture; it gives the tests their suite name and is the base of TotalsTest.
class StoreOpsTest : public test::StoreTest {};

TEST_F(StoreOpsTest, ListEditsFollowTheRuleOfTheirFile) {
    StoreOps& ops = Ops();
    // Positions count from 0, and 'A' appends whatever position it is given. The list grows to C1,
    // C3, then 'I' at 1 makes it C1, C2, C3, and 'E' at 2 replaces C3 by C4.
    ops.EditCaseList('A', 0, "C1");
    ops.EditCaseList('A', 0, "C3");
    ops.EditCaseList('I', 1, "C2");
    ops.EditCaseList('E', 2, "C4");
    EXPECT_EQ(ReadCaseList(work), (Lines{"C1", "C2", "C4"}));
    ops.EditCaseList('D', kByName, "C9");  // no such line: nothing
    ops.EditCaseList('D', kByName, "C2");
    ops.EditCaseList('D', 0, "");
    EXPECT_EQ(ReadCaseList(work), (Lines{"C4"}));
    ops.EditCaseList('D', kByName, "C4");
    EXPECT_FALSE(fs::exists(work / "CaseList.dat"));  // goes with its last line
    EXPECT_THROW(ops.EditCaseList('E', 0, "C1"), Error);
    // A case ID becomes a folder name under the store, so one that leads out of it is refused
    // before it reaches the list.
    EXPECT_THROW(ops.EditCaseList('A', 0, "../x"), UnsafeNameError);

    fs::create_directories(CaseDir("C1") / "APPL0001");
    // The third argument is the number of copies. IDCP0001(1) has no folder on disk, and its line
    // is accepted all the same.
    ops.EditCaseDocList('A', 0, 1, "APPL0001", "C1");
    ops.EditCaseDocList('A', 0, 2, "IDCP0001(1)", "C1");
    ops.EditCaseDocList('E', 1, 3, "IDCP0001(1)", "C1");
    EXPECT_EQ(ReadCaseDocList(CaseDir("C1")),
              (std::vector<CaseDocEntry>{{"APPL0001", 1}, {"IDCP0001(1)", 3}}));
    ops.EditCaseDocList('D', 0, 0, "", "C1");
    ops.EditCaseDocList('D', kByName, 0, "IDCP0001(1)", "C1");
    EXPECT_TRUE(fs::exists(CaseDir("C1") / "CaseDocNo.dat"));  // the pair stays, empty
    EXPECT_EQ(fs::file_size(CaseDir("C1") / "CaseDocNo_Copies.dat"), 0u);
    // Deleting a line does not take back the edited mark, and two edits of IDCP0001(1) before the
    // deletion leave a single mark.
    EXPECT_EQ(ReadEditedDocDirs(CaseDir("C1")), (Lines{"APPL0001", "IDCP0001(1)"}));

    // Page lists: every edit marks the folder edited; an empty folder name is the attachment folder.
    fs::create_directories(CaseDir("C1") / "S_Attach");
    ops.EditPageList('A', 0, "001.tif", "", "C1");
    ops.EditPageList('A', 0, "002.tif", "", "C1");
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "S_Attach"), (Lines{"001.tif", "002.tif"}));
    ops.EditPageList('D', kByName, "001.tif", "", "C1");
    // This removes the last line, and Context.dat goes with it, while the mark for S_Attach stays.
    ops.EditPageList('D', 0, "", "", "C1");
    EXPECT_FALSE(fs::exists(CaseDir("C1") / "S_Attach" / "Context.dat"));
    EXPECT_EQ(ReadEditedDocDirs(CaseDir("C1")), (Lines{"APPL0001", "IDCP0001(1)", "S_Attach"}));
    // 'D' takes one folder's mark away and leaves the others in place.
    ops.MarkDocEdited('D', "C1", "APPL0001");
    EXPECT_EQ(ReadEditedDocDirs(CaseDir("C1")), (Lines{"IDCP0001(1)", "S_Attach"}));

    ops.EditAttachList('A', 0, "a.pdf", "C1");
    ops.EditAttachList('D', kByName, "a.pdf", "C1");
    EXPECT_FALSE(fs::exists(CaseDir("C1") / "AttContext.dat"));
}

TEST_F(StoreOpsTest, SessionSeesAndAssignsDocumentsByItsWarehouseSwitches) {
    struct Case {
        const char* inWh;
        const char* whCategory;
        const char* docNo;
        bool visible;     // IsSessionDoc
        bool selectable;  // FormSelectable of a form of the document
    };
    // With "Y" a session sees warehouse documents, with "N" the ordinary ones and S_Attach; an
    // empty or other value filters nothing in these rows. The two answers differ on purpose:
    // category "N" makes APPL0001 selectable in a warehouse session without making it visible
    // there.
    const Case cases[] = {
        {"Y", "", "WHDC0001", true, true},   {"Y", "", "ZZZZZ001", true, true},
        {"Y", "", "APPL0001", false, false}, {"Y", "", "S_Attach", false, true},
        {"Y", "", "Attach", false, true},    {"Y", "N", "APPL0001", false, true},
        {"N", "", "APPL0001", true, true},   {"N", "", "WHDC0001", false, false},
        {"N", "", "ZZZZZ001", false, true},  {"N", "", "Attach", false, true},
        {"N", "", "S_Attach", true, true},   {"", "", "WHDC0001", true, true},
        {"x", "", "Attach", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inWh) + "/" + c.whCategory + "/" + c.docNo);
        params.FIs_In_Wh = c.inWh;
        params.FWH_category = c.whCategory;
        // Drops the StoreOps of the previous row, so that the next Ops() call builds one under
        // this row's switches.
        ResetOps();
        EXPECT_EQ(Ops().IsSessionDoc(c.docNo), c.visible);
        // A form whose first eight characters are the document (not in the
        // tables); the attachment folders stand for themselves.
        const std::string docNo = c.docNo;
        // Attach is the one name here that is not eight characters long, so it is passed as it
        // stands; S_Attach is passed as S_Attach0101A.
        EXPECT_EQ(Ops().FormSelectable(docNo.size() == 8 ? docNo + "0101A" : docNo), c.selectable);
    }
    // Neither number has been added to a case or a table, so the answer rests on the prefix alone.
    EXPECT_TRUE(Ops().IsWarehouseDoc("ZZZZZ007"));
    EXPECT_FALSE(Ops().IsWarehouseDoc("YYYYY007"));
}

TEST_F(StoreOpsTest, FormIDsAreValidWithinTheirVersionDates) {
    struct Case {
        const char* formId;
        const char* serverDate;
        bool plain, dated;
    };
    // The plain check asks whether the form is known, the dated one also whether the server date
    // lies within its document version. Version 00001 of APPL0001 ends on 20301231, so that day
    // passes and 20310101 does not. An empty form ID passes both.
    const Case cases[] = {
        {"", "20250615", true, true},
        {"APPL00010100001", "20250615", true, true},
        {"APPL00010100001", "20310101", true, false},  // after STOP_DATE
        {"APPL00010100001", "20301231", true, true},   // dates are inclusive
        {"APPL00010100002", "20231231", true, false},  // before START_DATE
        {"APPL00010100002", "99991231", true, true},   // empty STOP_DATE: open
        {"IDCP00010100001", "00000000", true, true},   // empty START_DATE
        {"OLDV00010100001", "20250615", true, false},
        {"NOPE00010100001", "20250615", false, false},
        {"APPL00010100009", "20250615", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formId) + " " + c.serverDate);
        // Set on the shared tables without ResetOps, so the check has to use the date as it is at
        // the time of the call.
        tables.FServerDate = c.serverDate;
        EXPECT_EQ(Ops().IsValidFormID(c.formId, false), c.plain);
        EXPECT_EQ(Ops().IsValidFormID(c.formId, true), c.dated);
    }
    // A form that is in FORM_INF_List but whose version has no document row.
    tables.FORM_INF_List.AddRow("W!@!APPL00010100003!@!APPL0001!@!00003!@!A!@!x");
    // The index was built when the fixture filled the tables, so it is built again to take in the
    // added row.
    tables.BuildFormIndex();
    EXPECT_TRUE(Ops().IsValidFormID("APPL00010100003", false));
    // With no document row for version 00003 there are no dates to hold the form against, and the
    // dated check refuses it.
    EXPECT_FALSE(Ops().IsValidFormID("APPL00010100003", true));
}

TEST_F(StoreOpsTest, DisplayNamesComeFromTablesThenCustomDocuments) {
    AddCase("C1", {});
    const std::string custom = Ops().AddCustomDoc(CaseDir("C1"), "房屋權狀");
    // The fixture's session is not a warehouse one, which gives the YYYYY prefix; a session with
    // FIs_In_Wh "Y" numbers from ZZZZZ001.
    EXPECT_EQ(custom, "YYYYY001");
    EXPECT_EQ(Ops().DocDisplayName("C1", "APPL0001"), "申請書");
    EXPECT_EQ(Ops().DocDisplayName("C1", "S_Attach"), "未歸類");
    EXPECT_EQ(Ops().DocDisplayName("C1", custom), "房屋權狀");
    // An unknown document yields an empty name, not an error and not the unsorted label.
    EXPECT_EQ(Ops().DocDisplayName("C1", "NOPE0001"), "");
    EXPECT_EQ(Ops().FormDisplayName("C1", "IDCP00010200001"), "身分證反面");
    // This form is in no table; its first eight characters are the custom document's number, and
    // that document's name is shown.
    EXPECT_EQ(Ops().FormDisplayName("C1", custom + "010101A"), "房屋權狀");
    for (const char* f : {"", "Attach", "S_Attach"}) EXPECT_EQ(Ops().FormDisplayName("C1", f), "未歸類");

    // A StoreOps of its own, since the translation is handed over at construction. The fixed label
    // for unsorted pages passes through it.
    StoreOps localized(work, params, tables,
                       [](const std::string& t) { return t == "未歸類" ? "Unsorted" : t; });
    EXPECT_EQ(localized.DocDisplayName("C1", "S_Attach"), "Unsorted");
}

TEST_F(StoreOpsTest, PagesGoToTheRightDocumentFolder) {
    // IDCP0001 is divided into copies.
    AddCase("C1", {{"IDCP0001(1)", 1, {"001_IDCP00010100001.tif"}},
                   {"IDCP0001(2)", 1, {}},
                   {"APPL0001", 1, {"001_APPL00010100001.tif"}}});
    fs::create_directories(CaseDir("C1") / "IDCP0001(4)");  // on disk, not listed
    test::writeBytes(CaseDir("C1") / "IDCP0001(1)" / "002_IDCP00010200001.tif", test::PageBytes("server"));
    StoreOps& ops = Ops();
    // Goes by the document list: IDCP0001(4) lies on disk but is not listed, so the last folder is
    // (2).
    EXPECT_EQ(ops.LastDocFolder("C1", "IDCP0001"), "IDCP0001(2)");
    EXPECT_EQ(ops.LastDocFolder("C1", "NOPE0001"), "");
    EXPECT_EQ(ops.NextCopyFolder(CaseDir("C1"), ""), "S_Attach");
    fs::create_directories(CaseDir("C1") / "IDCP0001(3)");
    // Goes by the disk as well: with (1) to (4) present the next is (5).
    EXPECT_EQ(ops.NextCopyFolder(CaseDir("C1"), "IDCP0001"), "IDCP0001(5)");
    // Opens the gap again, so the rows below get (3), the lowest free number, although (4) exists.
    fs::remove(CaseDir("C1") / "IDCP0001(3)");

    struct Case {
        const char* formId;
        const char* candidate;
        const char* expected;
    };
    const Case cases[] = {
        {"IDCP00010100001", "IDCP0001(1)", "IDCP0001(3)"},  // a first page starts a new copy
        {"IDCP00010100001", "IDCP0001(2)", "IDCP0001(2)"},  // ... unless the candidate is empty
        {"IDCP00010200001", "IDCP0001(1)", "IDCP0001(1)"},  // other pages join the candidate
        {"IDCP00010200001", "", "IDCP0001(3)"},
        {"APPL00010200001", "IDCP0001(1)", "APPL0001"},  // one folder per undivided document
        {"ABCD12340100001", "", "ABCD1234"},             // unknown form: its first eight characters
        {"", "", "S_Attach"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formId) + " → " + c.candidate);
        // The call names a folder without creating it. Were (3) created by the first row, the
        // fourth would get (5).
        EXPECT_EQ(ops.TargetDocFolder("C1", c.formId, c.candidate), c.expected);
    }

    // A copy that starts with a page from the server receives no new pages.
    const std::string digest = PageDigest(CaseDir("C1") / "IDCP0001(1)" / "001_IDCP00010100001.tif");
    // Digests that match no page leave the copy open, so the page still joins its candidate.
    Ops().SetExistImgList({"0000", std::string(digest.size(), '0')});
    EXPECT_EQ(ops.TargetDocFolder("C1", "IDCP00010200001", "IDCP0001(1)"), "IDCP0001(1)");
    std::string lower = digest;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Now the first page of (1) counts as a server page, which closes that copy, and the same call
    // as above moves on to (3).
    Ops().SetExistImgList({lower});  // digests match without regard to case
    EXPECT_EQ(ops.TargetDocFolder("C1", "IDCP00010200001", "IDCP0001(1)"), "IDCP0001(3)");
}

TEST_F(StoreOpsTest, DocFolderOfPathAndCopies) {
    AddCase("C1", {{"APPL0001", 2, {}}, {"IDCP0001(1)", 1, {}}, {"IDCP0001(2)", 3, {}}});
    StoreOps& ops = Ops();
    // A path object, a trailing slash and another letter case lead to the same listed folder, and
    // the answer is spelled as in the list. S_Attach has no line there, hence the empty result.
    EXPECT_EQ(ops.DocFolderOfPath(CaseDir("C1") / "IDCP0001(2)", "C1"), "IDCP0001(2)");
    EXPECT_EQ(ops.DocFolderOfPath((CaseDir("C1") / "APPL0001").string() + "/", "C1"), "APPL0001");
    EXPECT_EQ(ops.DocFolderOfPath((CaseDir("C1") / "appl0001").string(), "C1"), "APPL0001");
    EXPECT_EQ(ops.DocFolderOfPath(CaseDir("C1") / "S_Attach", "C1"), "");
    EXPECT_EQ(ops.CopiesOf("C1", "IDCP0001(2)"), 3);
    // A folder without a line counts as one copy, not as none.
    EXPECT_EQ(ops.CopiesOf("C1", "NOPE"), 1);
    // Adds up the copy folders of a divided document: 1 for (1) and 3 for (2).
    EXPECT_EQ(ops.TotalCopies("C1", "IDCP0001"), 4);
    ops.SetCopies("C1", "APPL0001", 5);
    EXPECT_EQ(ops.TotalCopies("C1", "APPL0001"), 5);
}

TEST_F(StoreOpsTest, PageDigestSkipsTheFirst1024Bytes) {
    struct Case {
        std::string bytes;
        const char* md5;
    };
    // Pages of up to 1024 bytes share the digest of no bytes, so such short files cannot be told
    // apart by it. One byte more, and that byte alone is digested.
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {std::string(1024, 'h'), "D41D8CD98F00B204E9800998ECF8427E"},  // the digest of no bytes
        {std::string(1024, 'h') + "a", "0CC175B9C0F1B6A831C399E269772661"},
        {std::string(1024, 'z') + "abc", "900150983CD24FB0D6963F7D28E17F72"},
    };
    for (const Case& c : cases) {
        test::writeBytes(dir / "p.tif", c.bytes);
        EXPECT_EQ(PageDigest(dir / "p.tif"), c.md5) << c.bytes.size();
    }
    EXPECT_THROW(PageDigest(dir / "missing.tif"), Error);
    // PageDigest throws for a missing file, but the question whether a page came from the server
    // is answered with no.
    EXPECT_FALSE(Ops().IsExistingPage(dir / "missing.tif"));
}

// A store for the totals: C1 with a warehouse document, an ordinary one with
// one page that came from the server, and two attachment folders; C2 with
// one ordinary page.
class TotalsTest : public StoreOpsTest {
  protected:
    // Attach and S_Attach are laid out with AddFolder and so have no line in the document list,
    // yet their pages can count in the totals.
    void SetUp() override {
        AddCase("C1", {{"WHDC0001", 1, {"001_WHDC00010100001.tif", "002_WHDC00010100001.tif"}},
                       {"APPL0001", 1, {"001_APPL00010100001.tif", "002_APPL00010200001.tif", "003.tif"}}});
        AddFolder("C1", "Attach", {"001.tif"});
        AddFolder("C1", "S_Attach", {"001.tif", "002.tif"});
        AddCase("C2", {{"APPL0001", 1, {"001_APPL00010100001.tif"}}});
        // The page's bytes end in its case, folder and file name, so no other page of the store
        // shares this digest.
        serverPage = PageDigest(CaseDir("C1") / "APPL0001" / "002_APPL00010200001.tif");
    }
    std::string serverPage;
};

TEST_F(TotalsTest, PageTotalsFollowTheVisibilityRule) {
    struct Case {
        const char* inWh;
        const char* whCategory;
        bool edited;  // APPL0001 of C1 listed in EditedDocDir.dat
        int c1, c2, storePages;
    };
    // With "N", C1 counts 3 pages of APPL0001 and 2 of S_Attach; with "Y", 2 of WHDC0001 and 1 of
    // Attach. Under category "N" the store total is not the sum of the cases: C1 gives 5 and C2
    // gives 1, but the store counts 3, since ordinary documents enter it once they are marked
    // edited. The mark on APPL0001 adds its 2 pages that are not from the server.
    const Case cases[] = {
        {"N", "", false, 3 + 2, 1, 5 + 1},
        {"Y", "", false, 2 + 1, 0, 3},
        {"", "", false, 5 + 2, 1, 8},
        // Every document kept, the server page of the ordinary document dropped.
        {"Y", "N", false, 2 + 2 + 1, 1, 3},
        {"Y", "N", true, 5, 1, 3 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inWh) + "/" + c.whCategory + (c.edited ? " edited" : ""));
        params.FIs_In_Wh = c.inWh;
        params.FWH_category = c.whCategory;
        ResetOps();
        // Has to follow ResetOps, because the digests were given to the StoreOps that was just
        // dropped.
        Ops().SetExistImgList({serverPage});
        if (c.edited) AddEditedDocDir(CaseDir("C1"), "APPL0001");
        EXPECT_EQ(Ops().CasePageTotal("C1"), c.c1);
        EXPECT_EQ(Ops().CasePageTotal("C2"), c.c2);
        const StoreTotalsResult t = Ops().StoreTotals();
        // A case counts even if the session sees none of its pages, as C2 in the "Y" row.
        EXPECT_EQ(t.cases, 2);
        EXPECT_EQ(t.pages, c.storePages);
        // The mark is a file in the case folder and outlives ResetOps, so it is taken back before
        // the next row.
        RemoveEditedDocDir(CaseDir("C1"), "APPL0001");
    }
}

TEST_F(StoreOpsTest, RemovingPagesKeepsServerPagesAndNeverListsAGoneFile) {
    const Lines pages = {"001_APPL00010100001.tif", "002_APPL00010200001.tif", "003_APPL00010200001.tif",
                         "004_APPL00010200001.tif", "005_APPL00010300001.tif"};
    AddCase("C1", {{"APPL0001", 1, pages}});
    const fs::path d = CaseDir("C1") / "APPL0001";
    params.FMode = "ESCAN";
    ResetOps();
    // Makes 003, the middle one of the three pages of the form, a server page.
    Ops().SetExistImgList({PageDigest(d / pages[2])});

    // From the last page back, the walk ends at the first server page.
    Ops().RemoveFormPages("C1", "APPL0001", "APPL00010200001");
    // 004 is removed, 003 stops the walk, and 002 stays although it is not a server page. The old
    // 005 moves up to 004 to close the gap.
    EXPECT_EQ(ReadPageList(d), (Lines{"001_APPL00010100001.tif", "002_APPL00010200001.tif",
                                      "003_APPL00010200001.tif", "004_APPL00010300001.tif"}));
    EXPECT_TRUE(test::ListMatchesFolder(d));
    EXPECT_EQ(ReadEditedDocDirs(CaseDir("C1")), Lines{"APPL0001"});

    // In the mode "異動件" server pages go too.
    params.FModeName = "異動件";
    // The same StoreOps still holds the digest of 003, so the page goes because of the mode and
    // not because its origin was forgotten. With 002 and 003 gone, 004 becomes 002.
    Ops().RemoveFormPages("C1", "APPL0001", "APPL00010200001");
    EXPECT_EQ(ReadPageList(d), (Lines{"001_APPL00010100001.tif", "002_APPL00010300001.tif"}));

    // A page that cannot be moved aside stays listed, with its file.
    Ops().SetRename([](const fs::path&, const fs::path&) { return false; });
    Ops().RemovePage(d, "002_APPL00010300001.tif", "C1");
    EXPECT_EQ(ReadPageList(d).size(), 2u);
    EXPECT_TRUE(fs::exists(d / "002_APPL00010300001.tif"));
    // Puts the real rename back, so that the same removal can now succeed.
    Ops().SetRename(RenameNoReplace);
    // Removed, the page leaves nothing behind: no hidden leftover either.
    Ops().RemovePage(d, "002_APPL00010300001.tif", "C1");
    EXPECT_EQ(ReadPageList(d), Lines{"001_APPL00010100001.tif"});
    EXPECT_TRUE(test::ListMatchesFolder(d));
    // A page name that leads out of its folder is refused, which keeps the case's own lists out of
    // reach.
    EXPECT_THROW(Ops().RemovePage(d, "../C1/CaseDocNo.dat", "C1"), UnsafeNameError);
}

TEST_F(StoreOpsTest, ClearingAFolderKeepsServerPagesAndDropsAnEmptyFolder) {
    AddCase(
        "C1",
        {{"APPL0001", 1, {"001_APPL00010100001.tif", "002_IDCP00010100001.tif", "003_APPL00010200001.tif"}},
         {"IDCP0001(1)", 1, {"001_IDCP00010100001.tif"}}});
    AddFolder("C1", "S_Attach", {"001.tif", "002_APPL00010100001.tif"});
    const fs::path appl = CaseDir("C1") / "APPL0001";
    Ops().SetExistImgList({PageDigest(appl / "003_APPL00010200001.tif")});

    Ops().ClearDocFolder(appl, "APPL0001");
    // Page 001 goes. 002 stays because its form belongs to another document, 003 because it came
    // from the server, and both keep their numbers.
    EXPECT_EQ(ReadPageList(appl), (Lines{"002_IDCP00010100001.tif", "003_APPL00010200001.tif"}));
    EXPECT_TRUE(test::ListMatchesFolder(appl));

    Ops().ClearDocFolder(CaseDir("C1") / "IDCP0001(1)", "IDCP0001");
    // The only page belonged to the document, so the emptied folder goes together with its line in
    // the document list.
    EXPECT_FALSE(fs::exists(CaseDir("C1") / "IDCP0001(1)"));
    EXPECT_EQ(ReadCaseDocList(CaseDir("C1")), (std::vector<CaseDocEntry>{{"APPL0001", 1}}));

    // For the attachment folder the form in a page's name does not matter: 002 carries one of
    // APPL0001 and is removed too.
    Ops().ClearDocFolder((CaseDir("C1") / "S_Attach").string() + "/", "S_Attach");  // every page
    EXPECT_FALSE(fs::exists(CaseDir("C1") / "S_Attach"));
}

TEST_F(StoreOpsTest, CasesCustomDocumentsLinksAndTheCreditAnswer) {
    params.FCaseID = "A123";
    params.FIs_In_Wh = "Y";
    params.FLoanDoc_Value = "N";
    ResetOps();
    // Taken after ResetOps, which destroys the object; a reset further down would leave this
    // reference dangling.
    StoreOps& ops = Ops();
    ops.CreateStartCase();
    EXPECT_EQ(ReadCaseList(work), Lines{"A123"});
    EXPECT_EQ(test::readBytes(CaseDir("A123") / "Context.dat"), "");
    EXPECT_EQ(ops.NewUnnumberedCaseID(), "未配號0001");

    const fs::path c = CaseDir("A123");
    for (const char* name : {"一", "二", "三"}) ops.AddCustomDoc(c, name);
    ops.EraseCustomDoc(c, "ZZZZZ002");
    // The number freed by the erased second document is not given out again: the next is 004, and
    // 003 keeps its own.
    EXPECT_EQ(ops.AddCustomDoc(c, "四"), "ZZZZZ004");
    EXPECT_EQ(ops.CustomDocByName(c, "三"), "ZZZZZ003");
    EXPECT_FALSE(ops.CustomNameExists(c, "二"));
    EXPECT_EQ(ops.CustomDocFormID(c, "ZZZZZ004"), "ZZZZZ004010101A");
    EXPECT_TRUE(ops.IsCustomFormID(c, "ZZZZZ004010101A"));

    // The first case ID is read back with 'T' and the second with 'F', so swapping them here would
    // turn the link round.
    ops.WriteUseCaseLink('A', c, "B9", "B1", "APPL0001");
    EXPECT_EQ(ops.ReadUseCaseLink('F', c, "APPL0001"), "B1");
    EXPECT_EQ(ops.ReadUseCaseLink('T', c, "APPL0001"), "B9");
    ops.WriteUseCaseLink('D', c, "", "", "APPL0001");
    // A deleted link reads as an empty string, not as an error.
    EXPECT_EQ(ops.ReadUseCaseLink('F', c, "APPL0001"), "");

    // No answer stored and none given: the page's default is taken and written.
    ops.LoadCaseIndex(c);
    EXPECT_EQ(ops.FCreditAnswer, "N");
    // The default reaches the file as well, so the next load finds a stored answer.
    EXPECT_EQ(ReadCaseIndex(c), "N");
    // A stored answer wins; without a file the answer of the last case stays.
    WriteCaseIndex(c, "Y");
    ops.LoadCaseIndex(c);
    EXPECT_EQ(ops.FCreditAnswer, "Y");
    fs::create_directories(work / "B2");
    ops.LoadCaseIndex(work / "B2");
    // The answer "Y" is still held from the case before, so the page's default "N" is not taken,
    // and no file is written for B2.
    EXPECT_EQ(ops.FCreditAnswer, "Y");
    EXPECT_FALSE(fs::exists(work / "B2" / "CaseIndex.dat"));
    ops.SaveCaseIndex(work / "missing-case");  // a failed write is ignored
    ops.SaveCaseIndex("");
}

}  // namespace
}  // namespace qs

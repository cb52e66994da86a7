// Moving pages between folders: classification, reclassification of a
// form, drops on a form node, reordering, and copies that fail.
#include "classify/page_moves.h"

#include <gtest/gtest.h>

#include "classify/read_only_folder.h"
#include "store/case_files.h"
#include "store/custom_docs.h"
#include "store/store_fixture.h"
#include "support/atomic_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::Lines;

// Moves pages between folders of the fixture's cases and checks the page lists, the files and the
// document lists afterwards. A move puts the page at the end of the target's list and takes it out
// of the source's. Closing the gaps in the source is a separate step: Classify renumbers each
// folder named in the report's sourceDirs, and a test that calls MovePagesToForm directly does it
// itself where the numbers matter. Since names change on the way, pages are followed by their
// bytes.
class PageMovesTest : public test::StoreTest {
  protected:
    std::string Bytes(const fs::path& file) {
        std::string b;
        readFileBytes(file, b);
        return b;
    }
    // Classifies and then renumbers the source folders. The renumbering waits until all pages have
    // moved, because the paths in the request carry the old names.
    MoveReport Classify(const std::string& caseId, const std::vector<fs::path>& pages,
                        const std::string& formId) {
        MoveReport r = ClassifyPages(Ops(), {}, caseId, pages, formId);
        for (const fs::path& d : r.sourceDirs) Ops().RenumberPages(d);
        return r;
    }
};

TEST_F(PageMovesTest, ClassifiedPagesGoToTheEndOfTheirDocumentAndLeaveTheirFolder) {
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif"}}});
    AddFolder("C1", "S_Attach", {"001.tif", "002.jpg", "003.tif"});
    const fs::path attach = CaseDir("C1") / "S_Attach";
    const std::string second = Bytes(attach / "002.jpg");

    // The pages arrive in the order of the request, not of the folder: 002.jpg becomes page 002
    // and 001.tif page 003. Each keeps its own extension.
    const MoveReport r = Classify("C1", {attach / "002.jpg", attach / "001.tif"}, "APPL00010200001");
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.moved, 2);
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "APPL0001"),
              (Lines{"001_APPL00010100001.tif", "002_APPL00010200001.jpg", "003_APPL00010200001.tif"}));
    EXPECT_EQ(Bytes(CaseDir("C1") / "APPL0001" / "002_APPL00010200001.jpg"), second);
    EXPECT_EQ(ReadPageList(attach), Lines{"001.tif"});  // the third page, renumbered
    EXPECT_TRUE(test::ListMatchesFolder(attach));
    EXPECT_TRUE(test::ListMatchesFolder(CaseDir("C1") / "APPL0001"));
}

TEST_F(PageMovesTest, APageClassifiedIntoItsOwnFolderMovesToTheEnd) {
    AddCase(
        "C1",
        {{"APPL0001", 1, {"001_APPL00010100001.tif", "002_APPL00010200001.tif", "003_APPL00010300001.tif"}}});
    const fs::path dir = CaseDir("C1") / "APPL0001";
    const std::string first = Bytes(dir / "001_APPL00010100001.tif");
    // Source and target are the same folder. Page 1 goes to the end under its new form, then the
    // renumbering turns 002, 003 and the moved page into 001, 002 and 003.
    ASSERT_TRUE(Classify("C1", {dir / "001_APPL00010100001.tif"}, "APPL00010100002").ok());
    EXPECT_EQ(ReadPageList(dir),
              (Lines{"001_APPL00010200001.tif", "002_APPL00010300001.tif", "003_APPL00010100002.tif"}));
    EXPECT_EQ(Bytes(dir / "003_APPL00010100002.tif"), first);
    EXPECT_TRUE(test::ListMatchesFolder(dir));
}

TEST_F(PageMovesTest, SeveralPagesMovedWithinTheirOwnFolderAllArrive) {
    // Each page leaves the list as the next one is named: a name taken from
    // the page count alone would land on the copy just made.
    const Lines pages{"001_APPL00010100001.tif", "002_APPL00010200001.tif", "003_APPL00010300001.tif"};
    AddCase("C1", {{"APPL0001", 1, pages}});
    const fs::path dir = CaseDir("C1") / "APPL0001";
    std::vector<std::string> before;
    for (const auto& p : pages) before.push_back(Bytes(dir / p));
    // Worked example of that clash: with three pages the first copy would be 004. Once its source
    // has left, the list again has three names, and count plus one would give 004 a second time.
    ASSERT_TRUE(Classify("C1", {dir / pages[0], dir / pages[1]}, "APPL00010100002").ok());
    EXPECT_EQ(ReadPageList(dir),
              (Lines{"001_APPL00010300001.tif", "002_APPL00010100002.tif", "003_APPL00010100002.tif"}));
    // Names alone would not show an overwritten page, as both moved pages have the same form. The
    // bytes prove that each arrived, and in the requested order.
    EXPECT_EQ(Bytes(dir / "002_APPL00010100002.tif"), before[0]);
    EXPECT_EQ(Bytes(dir / "003_APPL00010100002.tif"), before[1]);
    EXPECT_TRUE(test::ListMatchesFolder(dir));

    // The same by a drop on a form node of the folder.
    const Lines now = ReadPageList(dir);
    // The folder now holds the original pages 3, 1 and 2. Dropping its first two on the form
    // leaves 2, 3, 1, which is why 002 is compared with before[2] and 003 with before[0].
    ASSERT_TRUE(
        MovePagesToForm(Ops(), "C1", {dir / now[0], dir / now[1]}, "C1", "APPL0001", "APPL00010200001").ok());
    // This call bypasses Classify, so the gaps left by the two pages are closed here.
    Ops().RenumberPages(dir);
    EXPECT_EQ(ReadPageList(dir),
              (Lines{"001_APPL00010100002.tif", "002_APPL00010200001.tif", "003_APPL00010200001.tif"}));
    EXPECT_EQ(Bytes(dir / "002_APPL00010200001.tif"), before[2]);
    EXPECT_EQ(Bytes(dir / "003_APPL00010200001.tif"), before[0]);
    EXPECT_TRUE(test::ListMatchesFolder(dir));
}

TEST_F(PageMovesTest, AFirstPageOfADividedDocumentOpensTheNextCopy) {
    AddCase("C1", {{"IDCP0001(1)", 1, {"001_IDCP00010100001.tif"}}});
    AddFolder("C1", "S_Attach", {"001.tif"});
    // IDCP0001(1) already has a page of this first form, so another one does not join it but
    // starts copy (2), with its own line in the case's document list.
    ASSERT_TRUE(Classify("C1", {CaseDir("C1") / "S_Attach" / "001.tif"}, "IDCP00010100001").ok());
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "IDCP0001(2)"), Lines{"001_IDCP00010100001.tif"});
    const auto docs = ReadCaseDocList(CaseDir("C1"));
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[1].folder, "IDCP0001(2)");
}

TEST_F(PageMovesTest, ACopyThatFailsLeavesThePageListedWhereItWas) {
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif"}}});
    AddFolder("C1", "S_Attach", {"001.tif", "002.tif"});
    const fs::path attach = CaseDir("C1") / "S_Attach";
    const fs::path target = CaseDir("C1") / "APPL0001";
    // Declared outside the block so that the report outlives ReadOnlyFolder, whose destructor
    // makes the folder writable again before the checks.
    MoveReport r;
    {
        test::ReadOnlyFolder readOnly(target);
        // GTEST_SKIP returns from the test, and the destructor still restores the folder on that
        // way out.
        if (!readOnly.effective()) GTEST_SKIP() << "cannot make a read-only folder here";
        r = Classify("C1", {attach / "001.tif", attach / "002.tif"}, "APPL00010200001");
    }
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.moved, 0);
    // The source must keep both pages under their old names: a page may leave its list only once
    // its copy exists.
    EXPECT_EQ(ReadPageList(attach), (Lines{"001.tif", "002.tif"}));
    EXPECT_TRUE(test::ListMatchesFolder(attach));
    EXPECT_EQ(ReadPageList(target), Lines{"001_APPL00010100001.tif"});
    // Also shows that no partly written or unlisted file stays behind in the target.
    EXPECT_TRUE(test::ListMatchesFolder(target));
}

TEST_F(PageMovesTest, ReclassifyingAFormMovesEveryPageOfIt) {
    AddCase(
        "C1",
        {{"APPL0001", 1, {"001_APPL00010100001.tif", "002_APPL00010200001.tif", "003_APPL00010200001.tif"}}});
    // The new form comes before the old one in the arguments. Both pages of APPL00010200001 move
    // and are numbered from 001 in the new folder, whose line is added at the end of the document
    // list.
    const MoveReport r = ReclassifyForm(Ops(), "C1", "APPL0001", "WHDC00010100001", "APPL00010200001");
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "APPL0001"), Lines{"001_APPL00010100001.tif"});
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "WHDC0001"),
              (Lines{"001_WHDC00010100001.tif", "002_WHDC00010100001.tif"}));
    EXPECT_EQ(ReadCaseDocList(CaseDir("C1")).back().folder, "WHDC0001");
}

TEST_F(PageMovesTest, ReclassifyingAFormOntoItselfLosesNothing) {
    const Lines pages{"001_APPL00010100001.tif", "002_APPL00010200001.tif"};
    AddCase("C1", {{"APPL0001", 1, pages}});
    // With the same form on both sides nothing moves, and the pages keep their names and order.
    const MoveReport r = ReclassifyForm(Ops(), "C1", "APPL0001", "APPL00010200001", "APPL00010200001");
    EXPECT_EQ(r.moved, 0);
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "APPL0001"), pages);
    EXPECT_TRUE(test::ListMatchesFolder(CaseDir("C1") / "APPL0001"));
}

TEST_F(PageMovesTest, InAnExistingCaseTheExistingLastPageOfAFormStaysInBothFolders) {
    params.FMode = "ESCAN";
    params.FModeName = "補件掃描";
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010200001.tif", "002_APPL00010200001.tif"}}});
    // Only page 002 is registered as existing, by its digest. Afterwards APPL0001 still lists two
    // pages, and WHDC0001 lists two as well.
    Ops().SetExistImgList({PageDigest(CaseDir("C1") / "APPL0001" / "002_APPL00010200001.tif")});
    ReclassifyForm(Ops(), "C1", "APPL0001", "WHDC00010100001", "APPL00010200001");
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "APPL0001").size(), 2u);
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "WHDC0001").size(), 2u);
}

TEST_F(PageMovesTest, PagesDroppedOnAFormOfAnotherCaseMoveThere) {
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif", "002_APPL00010200001.tif"}}});
    AddCase("C2", {{"IDCP0001(1)", 1, {"001_IDCP00010100001.tif"}}});
    const fs::path src = CaseDir("C1") / "APPL0001";
    // The page takes its number from the target: it was 002 in C1 and follows C2's page 001 as
    // 002. The form part of its name changes to the form it was dropped on.
    const MoveReport r = MovePagesToForm(Ops(), "C1", {src / "002_APPL00010200001.tif"}, "C2", "IDCP0001(1)",
                                         "IDCP00010200001");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(ReadPageList(CaseDir("C2") / "IDCP0001(1)"),
              (Lines{"001_IDCP00010100001.tif", "002_IDCP00010200001.tif"}));
    EXPECT_EQ(ReadPageList(src), Lines{"001_APPL00010100001.tif"});
    // Onto a form without FormID: the name has no form part.
    AddFolder("C2", "S_Attach", {"001.tif"});
    MovePagesToForm(Ops(), "C1", {src / "001_APPL00010100001.tif"}, "C2", "S_Attach", "");
    EXPECT_EQ(ReadPageList(CaseDir("C2") / "S_Attach"), (Lines{"001.tif", "002.tif"}));
}

TEST_F(PageMovesTest, DraggingPageFiveOntoPageTwoGivesOneFiveTwoThreeFour) {
    const Lines pages{"001_APPL00010100001.tif", "002_APPL00010200001.tif", "003_APPL00010300001.tif",
                      "004_APPL00010100002.tif", "005_APPL00010200001.jpg"};
    AddCase("C1", {{"APPL0001", 1, pages}});
    const fs::path dir = CaseDir("C1") / "APPL0001";
    std::vector<std::string> before;
    for (const auto& p : pages) before.push_back(Bytes(dir / p));
    // Page 5 takes position 2 and pages 2 to 4 move down by one. Only the number in a name
    // changes; form and extension stay with the page, so 005_APPL00010200001.jpg becomes
    // 002_APPL00010200001.jpg.
    ASSERT_TRUE(ReorderPages(Ops(), dir, pages[4], pages[1]));
    const Lines after = ReadPageList(dir);
    EXPECT_EQ(after, (Lines{"001_APPL00010100001.tif", "002_APPL00010200001.jpg", "003_APPL00010200001.tif",
                            "004_APPL00010300001.tif", "005_APPL00010100002.tif"}));
    // For each new position, the old index of the page that must be there.
    const int order[] = {0, 4, 1, 2, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Bytes(dir / after[i]), before[order[i]]) << i;
    EXPECT_TRUE(test::ListMatchesFolder(dir));
    // A page dropped on itself, or one that is not in the list, is turned down with false.
    EXPECT_FALSE(ReorderPages(Ops(), dir, after[0], after[0]));
    EXPECT_FALSE(ReorderPages(Ops(), dir, "999.tif", after[0]));
    EXPECT_EQ(MovedLine({"a", "b", "c"}, 1, 3), (Lines{"b", "c", "a"}));
}

TEST_F(PageMovesTest, CustomDocumentPagesTakeTheDocumentsFormID) {
    AddCase("C1", {});
    AddFolder("C1", "S_Attach", {"001.tif"});
    const std::string docNo = Ops().AddCustomDoc(CaseDir("C1"), "其他文件");
    fs::create_directories(CaseDir("C1") / docNo);
    // The test makes the folder and its document list entry itself before the page is classified
    // into it.
    Ops().EditCaseDocList('A', kByName, 1, docNo, "C1");
    const MoveReport r = ClassifyPagesToCustom(Ops(), "C1", {CaseDir("C1") / "S_Attach" / "001.tif"}, docNo);
    EXPECT_TRUE(r.ok());
    // The form part is the document number followed by the fixed suffix, not a FormID from the
    // form table.
    EXPECT_EQ(ReadPageList(CaseDir("C1") / docNo), Lines{"001_" + docNo + kCustomFormSuffix + ".tif"});
}

}  // namespace
}  // namespace qs

// Classification, editing and import through the headless runner against
// the reference case service with the demo work type: the demo batch is
// scanned from the folder source first, then every command of the runner
// works on the store it left.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "classify/read_only_folder.h"
#include "imaging/generator/page_generator.h"
#include "imaging/tiff_codec.h"
#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "store/att_context.h"
#include "store/case_files.h"
#include "store/page_name.h"
#include "support/atomic_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Both ids are 16 characters long (DEMO and twelve digits), the length the runner demands when a
// case is renumbered.
const std::string kCase1 = "DEMO000000000001";
const std::string kCase2 = "DEMO000000000002";

// Each test gets its own scanned store, as the fixture runs SetUp before every one of them. The
// tests drive the runner only through command words and then read the case folders directly, so
// what they check is the state on disk, and the printed output only where a question, a refusal or
// a listing matters.
class ClassifyToolTest : public testing::DemoServiceTest {
  protected:
    // The order counts: the properties file is written before the first Run, which passes its
    // path, and scanpages fills the folder that newscan then reads as its source. A fatal
    // assertion here keeps the test body from running on a half-made store.
    void SetUp() override {
        DemoServiceTest::SetUp();
        writeProps({{"loandoc_enable", "Y"}});
        std::string out;
        ASSERT_EQ(runTool({"scanpages", pages.string()}, out), 0) << out;
        ASSERT_EQ(Run({"--source", "folder:" + pages.string(), "newscan"}, out), 0) << out;
    }
    // The runner with --yes and the demo properties.
    int Run(const std::vector<std::string>& commands, std::string& out) {
        // With --yes no test stops at a question; the output still shows it, followed by "-> yes",
        // so a test can prove that it was asked.
        std::vector<std::string> args{"run", "--props", props.string(), "--yes"};
        args.insert(args.end(), commands.begin(), commands.end());
        return runTool(args, out);
    }
    fs::path appData() const { return tmp.path() / "xdg/ZEL/VT_QORVA"; }
    fs::path caseDir(const std::string& id) const { return workDir() / id; }
    // Each sheet is a pair of form barcode and case number. A pair of empty strings gives a page
    // without a barcode, and a divider sheet carries its case number in the second string.
    fs::path Tiff(const std::string& name, const std::vector<std::pair<std::string, std::string>>& sheets) {
        return formTiff(name, sheets, 50);
    }
    // Pages are compared by content because edits renumber and rename the files: the same name can
    // hold another page after a reorder or a classification.
    std::string Bytes(const fs::path& file) { return testing::ReadAll(file); }
};

// Follows single pages by their bytes through import, reorder, classification to a form and to a
// custom document, and reclassification. Every step starts from the folders the step before it
// left, so the steps can't be reordered.
TEST_F(ClassifyToolTest, ImportedPagesAreClassifiedToAFormAndACustomDocumentThenReordered) {
    const fs::path blank = Tiff("loose.tif", {{"", ""}, {"", ""}, {"", ""}, {"", ""}});
    std::string out;
    ASSERT_EQ(Run({"select", kCase2, "import", blank.string(), "select", kCase2 + "/S_Attach", "pages"}, out),
              0)
        << out;
    // The demo batch's page without a barcode, then the four imported ones.
    const fs::path attach = caseDir(kCase2) / "S_Attach";
    EXPECT_EQ(ReadPageList(attach), (Lines{"001.tif", "002.tif", "003.tif", "004.tif", "005.tif"}));
    EXPECT_NE(out.find("001.tif\n002.tif\n003.tif\n004.tif\n005.tif\n"), std::string::npos) << out;

    // Read before the reorder, which gives these contents other file names.
    const std::string second = Bytes(attach / "002.tif"), fifth = Bytes(attach / "005.tif");
    // Moving place 5 to place 1 shifts the rest down: the old pages 1 2 3 4 5 now lie as 5 1 2 3
    // 4.
    ASSERT_EQ(Run({"select", kCase2 + "/S_Attach", "reorder", "5", "1"}, out), 0) << out;
    EXPECT_EQ(Bytes(attach / "001.tif"), fifth);

    // Each pick counts on the strip as the command before it left it. From 5 1 2 3 4 the first
    // pick takes the old pages 5 and 1; 2 3 4 remain, so the second "pick 1" takes the old
    // 002.tif.
    ASSERT_EQ(Run({"select", kCase2 + "/S_Attach", "pick", "1,2", "classify", "CONT00010100001", "pick", "1",
                   "classify-custom", "其他文件", "tree"},
                  out),
              0)
        << out;
    EXPECT_EQ(ReadPageList(caseDir(kCase2) / "CONT0001"),
              (Lines{"001_CONT00010100001.tif", "002_CONT00010100001.tif"}));
    EXPECT_EQ(Bytes(caseDir(kCase2) / "CONT0001" / "001_CONT00010100001.tif"), fifth);
    EXPECT_EQ(Bytes(caseDir(kCase2) / "YYYYY001" / "001_YYYYY001010101A.tif"), second);
    // Five pages less two for the form and one for the custom document.
    EXPECT_EQ(ReadPageList(attach).size(), 2u);

    // The form node to another form, then into a new custom document.
    ASSERT_EQ(Run({"select", kCase2 + "/CONT0001/CONT00010100001", "reclassify", "CONT00010200001"}, out), 0)
        << out;
    // Only the form part of the names changes; the numbers 001 and 002 stay.
    EXPECT_EQ(ReadPageList(caseDir(kCase2) / "CONT0001"),
              (Lines{"001_CONT00010200001.tif", "002_CONT00010200001.tif"}));
    // The target is the form the pages already have. The refusal is a message and not a failed
    // run, so the exit code is still 0.
    ASSERT_EQ(Run({"select", kCase2 + "/CONT0001/CONT00010200001", "reclassify", "CONT00010200001"}, out), 0)
        << out;
    EXPECT_NE(out.find("message: 影像已屬於此表單"), std::string::npos) << out;
    ASSERT_EQ(Run({"select", kCase2 + "/CONT0001/CONT00010200001", "reclassify-custom", "合約", "tree"}, out),
              0)
        << out;
    // The second custom document gets number 002, since YYYYY001 still exists at this point.
    EXPECT_EQ(ReadPageList(caseDir(kCase2) / "YYYYY002"),
              (Lines{"001_YYYYY002010101A.tif", "002_YYYYY002010101A.tif"}));
    EXPECT_TRUE(ReadPageList(caseDir(kCase2) / "CONT0001").empty());

    // The custom document goes with its name.
    ASSERT_EQ(Run({"select", kCase2 + "/YYYYY001", "delete"}, out), 0) << out;
    EXPECT_FALSE(fs::exists(caseDir(kCase2) / "YYYYY001"));
    EXPECT_EQ(Bytes(caseDir(kCase2) / "CustomDocNo.ini").find("其他文件"), std::string::npos);
}

// Works through one store in sequence: page deletion, copies, a move that empties a case,
// renumbering and case deletion. The later case lists depend on the earlier steps.
TEST_F(ClassifyToolTest, PagesAreDeletedMovedAndTheCaseRenumberedAndCopiesChanged) {
    std::string out;
    const fs::path idcp = caseDir(kCase1) / "IDCP0001(1)";
    const std::string first = Bytes(idcp / "001_IDCP00010100001.tif");
    ASSERT_EQ(Run({"select", kCase1 + "/IDCP0001(1)", "pick", "2", "delete-pages"}, out), 0) << out;
    EXPECT_EQ(ReadPageList(idcp), Lines{"001_IDCP00010100001.tif"});
    EXPECT_EQ(Bytes(idcp / "001_IDCP00010100001.tif"), first);

    ASSERT_EQ(Run({"select", kCase1 + "/LNAP0001", "copies", "3"}, out), 0) << out;
    const auto docs = ReadCaseDocList(caseDir(kCase1));
    // Looked up by folder name, so the test doesn't depend on the document's place in the list.
    const auto lnap =
        std::find_if(docs.begin(), docs.end(), [](const CaseDocEntry& e) { return e.folder == "LNAP0001"; });
    ASSERT_NE(lnap, docs.end());
    EXPECT_EQ(lnap->copies, 3);
    // Zero copies is outside the accepted range: the runner reports it and still returns 0.
    ASSERT_EQ(Run({"select", kCase1 + "/LNAP0001", "copies", "0"}, out), 0) << out;
    EXPECT_NE(out.find("message: 輸入範圍錯誤"), std::string::npos) << out;

    // Every page of the unnumbered case dropped on a form of the first case:
    // the emptied case is deleted after the question.
    const std::string unnumbered = "未配號0001";
    // Counted before the move, because the folders are gone afterwards. The move below picks
    // "1,2", so it empties the case only if the two documents hold exactly two pages together.
    const std::size_t moving = ReadPageList(caseDir(unnumbered) / "LNAP0001").size() +
                               ReadPageList(caseDir(unnumbered) / "CONT0001").size();
    ASSERT_EQ(moving, 2u);
    ASSERT_EQ(Run({"select", unnumbered, "pick", "1,2", "move", kCase1 + "/LNAP0001/LNAP00010100002", "undo",
                   "tree"},
                  out),
              0)
        << out;
    EXPECT_NE(out.find("confirm: 移動後(未配號0001)案件無影像,將刪除此案件,是否確定移動? -> yes"),
              std::string::npos)
        << out;
    // The deleted case is not made again by Ctrl+Z: it says so.
    EXPECT_NE(out.find("message: 案件(未配號0001)已不存在,無法復原頁面移動"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(caseDir(unnumbered)));
    // The emptied case has left the case list as well as the disk, and the others keep their
    // order.
    EXPECT_EQ(ReadCaseList(workDir()), (Lines{kCase1, kCase2, "DEMO000000000003", "DEMO000000000004"}));
    EXPECT_EQ(ReadPageList(caseDir(kCase1) / "LNAP0001").size(), 4u);

    // A new number: the wrong length is refused, a free one renames the folder.
    ASSERT_EQ(Run({"select", kCase1, "renumber", "SHORT"}, out), 0) << out;
    // SHORT has 5 characters where 16 are required.
    EXPECT_NE(out.find("message: 輸入格式錯誤"), std::string::npos) << out;
    EXPECT_NE(out.find("案件編號長度須為16碼"), std::string::npos) << "the refusal names the length: " << out;
    ASSERT_EQ(Run({"select", kCase1, "renumber", "DEMO000000000009", "tree"}, out), 0) << out;
    EXPECT_TRUE(fs::is_directory(caseDir("DEMO000000000009")));
    EXPECT_FALSE(fs::exists(caseDir(kCase1)));
    // The renumbered case keeps its place at the head of the list; it is not appended as a new
    // one.
    EXPECT_EQ(ReadCaseList(workDir()),
              (Lines{"DEMO000000000009", kCase2, "DEMO000000000003", "DEMO000000000004"}));

    ASSERT_EQ(Run({"select", kCase2, "delete", "tree"}, out), 0) << out;
    EXPECT_FALSE(fs::exists(caseDir(kCase2)));
}

// Covers undo within a case, across cases, after the source document was deleted, and after the
// moved page itself was deleted. The first two end in the starting state; the third leaves one
// page in the source document, which the last one then moves.
TEST_F(ClassifyToolTest, UndoPutsMovedPagesBackInTheirFormsAndPlacesWhenItSafelyCan) {
    std::string out;
    const fs::path idcp = caseDir(kCase1) / "IDCP0001(1)";
    const Lines idcpBefore = ReadPageList(idcp);
    // Guards the two indexed reads that follow.
    ASSERT_EQ(idcpBefore.size(), 2u);
    const std::string first = Bytes(idcp / idcpBefore[0]), second = Bytes(idcp / idcpBefore[1]);
    const fs::path lnap1 = caseDir(kCase1) / "LNAP0001", lnap2 = caseDir(kCase2) / "LNAP0001";
    const Lines lnap1Before = ReadPageList(lnap1), lnap2Before = ReadPageList(lnap2);
    ASSERT_FALSE(lnap2Before.empty());
    // A drop target is written as case, folder and form. Taking the form from an existing page's
    // name makes sure the node is there.
    const std::string otherCaseForm = kCase2 + "/LNAP0001/" + FormIDOfPage(lnap2Before[0]);
    // Compares the names in all three folders and also the bytes of the two source pages: if undo
    // put them back in swapped places, the names alone would still match.
    auto unchanged = [&] {
        EXPECT_EQ(ReadPageList(idcp), idcpBefore);
        EXPECT_EQ(Bytes(idcp / idcpBefore[0]), first);
        EXPECT_EQ(Bytes(idcp / idcpBefore[1]), second);
        EXPECT_EQ(ReadPageList(lnap1), lnap1Before);
        EXPECT_EQ(ReadPageList(lnap2), lnap2Before);
    };

    // Within the case: the first page onto another document's form, and back
    // in its form and place.
    ASSERT_EQ(Run({"select", kCase1 + "/IDCP0001(1)", "pick", "1", "move",
                   kCase1 + "/LNAP0001/LNAP00010100002", "undo"},
                  out),
              0)
        << out;
    EXPECT_NE(out.find("undo: undone"), std::string::npos) << out;
    unchanged();

    // Both pages to another case and back; a second undo has nothing left.
    ASSERT_EQ(
        Run({"select", kCase1 + "/IDCP0001(1)", "pick", "1,2", "move", otherCaseForm, "undo", "undo"}, out),
        0)
        << out;
    EXPECT_NE(out.find("undo: undone"), std::string::npos) << out;
    EXPECT_NE(out.find("message: 沒有可復原的頁面移動"), std::string::npos) << out;
    unchanged();

    // The document deleted after the move (with the page left in it): undo
    // registers the folder again and puts the moved page back.
    ASSERT_EQ(Run({"select", kCase1 + "/IDCP0001(1)", "pick", "1", "move", otherCaseForm, "select",
                   kCase1 + "/IDCP0001(1)", "delete", "undo"},
                  out),
              0)
        << out;
    EXPECT_NE(out.find("undo: undone"), std::string::npos) << out;
    // Only the moved page returns. The second page was still in the document when it was deleted,
    // so undo doesn't bring it back.
    EXPECT_EQ(ReadPageList(idcp), Lines{idcpBefore[0]});
    EXPECT_EQ(Bytes(idcp / idcpBefore[0]), first);
    EXPECT_EQ(ReadPageList(lnap2), lnap2Before);
    const auto docs = ReadCaseDocList(caseDir(kCase1));
    // Exactly one entry: the folder must be registered again, but not twice.
    EXPECT_EQ(std::count_if(docs.begin(), docs.end(),
                            [](const CaseDocEntry& e) { return e.folder == "IDCP0001(1)"; }),
              1);

    // A moved page deleted since: nothing goes back, and the runner says why.
    // (On the form of the folder's last page it stays last.)
    const std::string lastForm = kCase2 + "/LNAP0001/" + FormIDOfPage(lnap2Before.back());
    // The moved page lands behind the existing ones, so its place is the old count plus one: with
    // 3 pages in the folder, the pick is 4.
    ASSERT_EQ(
        Run({"select", kCase1 + "/IDCP0001(1)", "pick", "1", "move", lastForm, "select", kCase2 + "/LNAP0001",
             "pick", std::to_string(lnap2Before.size() + 1), "delete-pages", "undo"},
            out),
        0)
        << out;
    EXPECT_NE(out.find("message: 頁面已有其他異動,無法復原上一次的頁面移動"), std::string::npos) << out;
    EXPECT_TRUE(ReadPageList(idcp).empty());
    EXPECT_EQ(ReadPageList(lnap2), lnap2Before);
}

TEST_F(ClassifyToolTest, PagesDroppedOnAFormOfTheirOwnFolderAllSurvive) {
    // The first two pages onto the form of the last: both take new numbers
    // at the end while the folder loses pages, and neither is written over.
    const fs::path lnap = caseDir(kCase2) / "LNAP0001";
    const Lines before = ReadPageList(lnap);
    ASSERT_EQ(before.size(), 3u);
    // A multiset, so that two pages with equal bytes count as two and the loss of one would show.
    std::multiset<std::string> pages;
    for (const std::string& name : before) pages.insert(Bytes(lnap / name));
    std::string out;
    ASSERT_EQ(Run({"select", kCase2 + "/LNAP0001", "pick", "1,2", "move",
                   kCase2 + "/LNAP0001/" + FormIDOfPage(before.back())},
                  out),
              0)
        << out;
    const Lines after = ReadPageList(lnap);
    ASSERT_EQ(after.size(), 3u) << out;
    std::multiset<std::string> kept;
    for (const std::string& name : after) {
        // The two moved pages must have taken the form of the last page, which keeps its own.
        EXPECT_EQ(FormIDOfPage(name), FormIDOfPage(before.back()));
        kept.insert(Bytes(lnap / name));
    }
    EXPECT_EQ(kept, pages);
}

// The divider sheet names a case already in the store, and the one page after it becomes that
// case's whole new content.
TEST_F(ClassifyToolTest, ImportOnTheRootReplacesACaseMetAgainAndKeepsTheOldOneForRecovery) {
    const fs::path file = Tiff("again.tif", {{"DVDR00010100001", kCase1}, {"IDCP00010100001", ""}});
    // This page is in the old case but not in the imported file, so finding it later proves that
    // the old case was kept.
    const std::string oldPage = Bytes(caseDir(kCase1) / "IDCP0001(1)" / "002_IDCP00010200001.tif");
    ASSERT_FALSE(oldPage.empty());
    std::string out;
    ASSERT_EQ(Run({"select", "/", "import", file.string(), "tree"}, out), 0) << out;
    // The old second page is gone from the document: the import replaces the case and doesn't
    // merge into it.
    EXPECT_EQ(ReadPageList(caseDir(kCase1) / "IDCP0001(1)"), Lines{"001_IDCP00010100001.tif"});
    // The replaced case lies whole below the per-user folder's recovery folder.
    std::vector<fs::path> kept;
    // Matches the case number anywhere in the folder name, so the name may carry more than the
    // number. The iterator throws if the recovery folder is missing, which also fails the test.
    for (const auto& e : fs::directory_iterator(appData() / "Recovery"))
        if (e.path().filename().string().find(kCase1) != std::string::npos) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u) << out;
    EXPECT_EQ(Bytes(kept[0] / "IDCP0001(1)" / "002_IDCP00010200001.tif"), oldPage) << out;
    EXPECT_NE(Bytes(appData() / "QORVACheck.log").find("Recovery"), std::string::npos);
}

TEST_F(ClassifyToolTest, AttachmentsAreAddedListedOpenedAndRemovedAndTheCreditAnswerStored) {
    const fs::path pdf = tmp.path() / "申請 附件.pdf";
    const fs::path other = tmp.path() / "other.pdf";
    // The unnamed streams close at the end of their statements, so both files are complete before
    // the runner reads them.
    std::ofstream(pdf) << "%PDF-1.4\n% demo\n";
    std::ofstream(other) << "%PDF-1.4\n% other\n";
    std::string out;
    // Attachments are addressed by their readable names, although the case folder stores the first
    // one under an encoded name.
    ASSERT_EQ(Run({"select", kCase2, "attach", pdf.string(), other.string(), "open-attachment",
                   "申請 附件.pdf", "detach", "other.pdf", "credit", "yes"},
                  out),
              0)
        << out;
    const std::string encoded = EncodeAttachName("申請 附件.pdf");
    EXPECT_EQ(ReadAttachList(caseDir(kCase2)), Lines{encoded});
    EXPECT_EQ(Bytes(caseDir(kCase2) / encoded), Bytes(pdf));
    EXPECT_FALSE(fs::exists(caseDir(kCase2) / "other.pdf"));
    EXPECT_NE(out.find("attachments: [申請 附件.pdf] [other.pdf]"), std::string::npos) << out;
    // What is opened is the copy in the case folder, not the file that was attached.
    EXPECT_NE(out.find("open document: " + (caseDir(kCase2) / encoded).string()), std::string::npos) << out;
    EXPECT_EQ(ReadCaseIndex(caseDir(kCase2)), std::optional<std::string>("Y"));

    // Attaching the same file again asks before it overwrites.
    ASSERT_EQ(Run({"select", kCase2, "attach", pdf.string()}, out), 0) << out;
    EXPECT_NE(out.find("confirm: " + encoded + "己存在,是否覆蓋?? -> yes"), std::string::npos) << out;
    // Overwriting leaves one entry in the list, not a second one for the same name.
    EXPECT_EQ(ReadAttachList(caseDir(kCase2)), Lines{encoded});
}

// The copy into the target fails, and the picked page must then still be in its source folder,
// unchanged, with nothing new in the target's list.
TEST_F(ClassifyToolTest, AClassificationIntoAReadOnlyFolderLosesNothing) {
    const fs::path attach = caseDir(kCase2) / "S_Attach";
    const Lines before = ReadPageList(attach);
    ASSERT_EQ(before.size(), 1u);
    const std::string page = Bytes(attach / before[0]);
    const fs::path target = caseDir(kCase2) / "CRDT0001";
    // The folder must already exist, so that the failure comes from writing into it and not from
    // its absence.
    ASSERT_TRUE(fs::is_directory(target));
    const Lines targetBefore = ReadPageList(target);
    std::string out;
    {
        test::ReadOnlyFolder readOnly(target);
        // Some accounts, such as root, can write in spite of the permissions; the copy would then
        // succeed, so the test is skipped.
        if (!readOnly.effective()) GTEST_SKIP() << "cannot make a read-only folder here";
        ASSERT_EQ(Run({"select", kCase2 + "/S_Attach", "pick", "1", "classify", "CRDT00010100001"}, out), 0)
            << out;
    }
    EXPECT_NE(out.find("message: 影像複製失敗"), std::string::npos) << out;
    EXPECT_EQ(ReadPageList(attach), before);
    EXPECT_EQ(Bytes(attach / before[0]), page);
    EXPECT_EQ(ReadPageList(target), targetBefore);
}

}  // namespace
}  // namespace qs

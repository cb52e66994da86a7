// The operator's workflow through the headless runner on the demo batch (the
// unnumbered case and the page without a barcode deleted after the scan),
// against the reference case service: a case's check state survives what
// does not change its pages and goes with what does, an emptied or empty case
// is never delivered, the selection stays on the document an edit worked on,
// and import and classification store only what they should.
#include <gtest/gtest.h>

#include <fstream>

#include "imaging/generator/page_generator.h"
#include "imaging/tiff_codec.h"
#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "store/case_files.h"
#include "support/atomic_file.h"
#include "support/list_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
const std::string kCase1 = "DEMO000000000001";
const std::string kCase3 = "DEMO000000000003";  // passes the check
const std::string kCase4 = "DEMO000000000004";  // fails it with one ignorable failure

class CaseWorkflowTest : public testing::DemoServiceTest {
  protected:
    void SetUp() override {
        DemoServiceTest::SetUp();
        writeProps({{"printyn", "Y"}});
        std::string out;
        ASSERT_EQ(runTool({"scanpages", pages.string()}, out), 0) << out;
        ASSERT_EQ(Run({"newscan", "select", "未配號0001", "delete", "select", "DEMO000000000002/S_Attach",
                       "delete"},
                      out),
                  0)
            << out;
        ASSERT_FALSE(fs::exists(caseDir("未配號0001"))) << out;
    }
    // The runner with --yes and the demo properties; the output of this run only.
    int Run(const std::vector<std::string>& commands, std::string& out) {
        std::vector<std::string> args{"--yes"};
        args.insert(args.end(), commands.begin(), commands.end());
        return run(args, out);
    }
    fs::path caseDir(const std::string& id) const { return workDir() / id; }
    fs::path checkErr(const std::string& id) const { return caseDir(id) / "upload" / "Checkerr.ini"; }
    bool delivered(const std::string& id) const { return fs::exists(data() / "received" / id); }
    // The thumbnails of the selected node: the lines the runner's "pages" prints.
    static int pageLines(const std::string& out) {
        int n = 0;
        std::size_t at = out.find("selected:");
        for (at = out.find('\n', at); at != std::string::npos && at + 1 < out.size();
             at = out.find('\n', at + 1))
            if (out.compare(at + 1, 1, "0") == 0) ++n;
        return n;
    }
    fs::path Tiff(const std::string& name, const std::vector<std::pair<std::string, std::string>>& sheets) {
        return formTiff(name, sheets, 70);
    }
};

// Moving every page of a checked case onto another case's form: only the
// case's documents count (not the copies in its upload folder), so the
// operator is asked and the emptied case goes.
TEST_F(CaseWorkflowTest, AnEmptiedCaseIsRemovedAfterTheQuestion) {
    std::string out;
    ASSERT_EQ(Run({"check", kCase1, "select", kCase1, "pages"}, out), 0) << out;
    const int n = pageLines(out);
    ASSERT_GT(n, 1) << out;
    std::string all;
    for (int i = 1; i <= n; ++i) all += (i > 1 ? "," : "") + std::to_string(i);
    ASSERT_EQ(Run({"select", kCase1, "pick", all, "move", kCase3 + "/LNAP0001/LNAP00010100002", "tree"}, out),
              0)
        << out;
    EXPECT_NE(out.find("confirm: 移動後(" + kCase1 + ")案件無影像"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(caseDir(kCase1))) << out;
    const std::vector<std::string> cases = ReadCaseList(workDir());
    EXPECT_EQ(std::count(cases.begin(), cases.end(), kCase1), 0);
}

// A case whose documents were all deleted is never delivered (it stays,
// with one message, while the others go) and never passes the check.
TEST_F(CaseWorkflowTest, ACaseWithoutPagesStaysAndFailsTheCheck) {
    std::string out;
    ASSERT_EQ(
        Run({"select", kCase1 + "/LNAP0001", "delete", "select", kCase1 + "/IDCP0001(1)", "delete", "upload"},
            out),
        0)
        << out;
    EXPECT_FALSE(delivered(kCase1)) << out;
    EXPECT_TRUE(fs::exists(caseDir(kCase1))) << out;
    EXPECT_NE(out.find("message: " + kCase1 + "無影像需傳送"), std::string::npos) << out;
    EXPECT_TRUE(delivered(kCase3)) << out;

    ASSERT_EQ(Run({"check", kCase1}, out), 0) << out;
    EXPECT_EQ(out.find("check: pass"), std::string::npos) << out;
    EXPECT_NE(out.find("check: fail"), std::string::npos) << out;
}

// A forced review is the case's state: leaving the review, a rebuild of the
// tree and the upload's rebuild of the upload folder keep it, and the case
// goes without a new check. Printing leaves a failed result as it is.
TEST_F(CaseWorkflowTest, TheCheckStateSurvivesPrintingAndAForcedReviewIsSentInTheSameSession) {
    std::string out;
    const fs::path pdf = tmp.path() / "c4.pdf";
    ASSERT_EQ(Run({"check", kCase4, "print", kCase4, "--pdf", pdf.string(), "review", kCase4, "list"}, out),
              0)
        << out;
    EXPECT_NE(out.find("review: 1 open, send now disabled"), std::string::npos) << out;
    ASSERT_TRUE(fs::exists(checkErr(kCase4)));

    ASSERT_EQ(Run({"review", kCase4, "force", "upload"}, out), 0) << out;
    EXPECT_TRUE(delivered(kCase4)) << out;
    EXPECT_FALSE(fs::exists(caseDir(kCase4))) << out;
}

// Every change to a case's pages or documents throws its result away.
TEST_F(CaseWorkflowTest, EditsResetTheCheckState) {
    const std::vector<std::vector<std::string>> edits = {
        {"select", kCase4 + "/LNAP0001", "copies", "2"},
        {"select", kCase4 + "/CONT0001", "pick", "1", "delete-pages"},
        {"select", kCase4 + "/CONT0001", "reorder", "2", "1"},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit[3]);
        std::string out;
        ASSERT_EQ(Run({"check", kCase4}, out), 0) << out;
        ASSERT_TRUE(fs::exists(checkErr(kCase4))) << out;
        ASSERT_EQ(Run(edit, out), 0) << out;
        EXPECT_FALSE(fs::exists(checkErr(kCase4))) << out;
    }
}

// After "copies" and "delete-pages" the document stays selected: a second
// command on it is offered.
TEST_F(CaseWorkflowTest, TheSelectionStaysOnTheEditedDocument) {
    std::string out;
    ASSERT_EQ(Run({"select", kCase4 + "/LNAP0001", "copies", "2", "copies", "3"}, out), 0) << out;
    EXPECT_EQ(ReadCaseDocList(caseDir(kCase4))[0].copies, 3) << out;
    // The second pick is on the document's strip, not on the whole case's.
    ASSERT_EQ(
        Run({"select", kCase4 + "/CONT0001", "pick", "1", "delete-pages", "pick", "1", "delete-pages"}, out),
        0)
        << out;
    EXPECT_EQ(ReadPageList(caseDir(kCase4) / "CONT0001").size(), 2u) << out;
    EXPECT_EQ(ReadPageList(caseDir(kCase4) / "LNAP0001").size(), 3u) << out;
}

// Divider sheets of an imported file begin a case and are not stored, as
// the scan drops them.
TEST_F(CaseWorkflowTest, ImportDropsDividerSheets) {
    const std::string caseId = "DEMO000000000009";
    const fs::path file = Tiff("batch.tif", {{"DVDR00010100001", caseId}, {"LNAP00010100002", ""}});
    std::string out;
    ASSERT_EQ(Run({"select", "/", "import", file.string(), "tree"}, out), 0) << out;
    std::vector<std::string> folders;
    for (const CaseDocEntry& e : ReadCaseDocList(caseDir(caseId))) folders.push_back(e.folder);
    EXPECT_EQ(folders, std::vector<std::string>{"LNAP0001"}) << out;
    EXPECT_FALSE(fs::exists(caseDir(caseId) / "DVDR0001")) << out;
    EXPECT_EQ(out.find("案件分隔頁"), std::string::npos) << out;
}

// "歸類至自訂文件" without a picked thumbnail makes no document.
TEST_F(CaseWorkflowTest, ClassifyingNothingToACustomDocumentMakesNoDocument) {
    const std::vector<CaseDocEntry> before = ReadCaseDocList(caseDir(kCase4));
    std::string out;
    Run({"select", kCase4 + "/CONT0001", "classify-custom", "其他文件"}, out);
    EXPECT_EQ(ReadCaseDocList(caseDir(kCase4)), before) << out;
    EXPECT_FALSE(fs::exists(caseDir(kCase4) / "CustomDocNo.ini")) << out;
}

}  // namespace
}  // namespace qs

// Importing image files: the size limit, multi-page TIFF files on a form
// node, two-page sheets, and a case number met again on the root.
#include "classify/file_import.h"

#include <gtest/gtest.h>

#include "imaging/generator/page_generator.h"
#include "imaging/image_file.h"
#include "imaging/tiff_codec.h"
#include "store/case_files.h"
#include "store/case_recovery.h"
#include "store/doc_tree.h"
#include "store/store_fixture.h"
#include "support/atomic_file.h"
#include "support/error.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using test::Lines;

// Runs FileImporter on image files written into the fixture's temporary folder and then checks the
// page lists, case list and stored files on disk. Each test adds its cases, selects a tree node
// where the target needs one, and calls Import with the matching target: Form, Case or Root. The
// tree is built once, on first use, so cases have to be added before anything calls Tree().
// QuietOperator turns down every question, so no import here can depend on a dialog being
// accepted.
class QuietOperator : public Operator {
  public:
    void message(const std::string&) override {}
    ConfirmAnswer confirm(const std::string&) override { return ConfirmAnswer::Cancel; }
    bool input(const std::string&, const std::string&, std::string&) override { return false; }
    std::vector<std::string> openFiles(const std::string&, const std::string&) override { return {}; }
    void showWait(const std::string&) override {}
    void setWaitProgress(int, int) override {}
    void hideWait() override {}
    void pump() override {}
};

// The limit is given in KB: 5120 KB is 5242880 bytes, which passes, and 5242881 is refused. The
// refusal still prints 5.000 because the size is rounded to three decimals. In the last case
// 3500000 / 1048576 = 3.3379 gives 3.338, against 1024 KB shown as 1 MB.
TEST(ImportSize, AFileOfExactlyTheLimitIsAcceptedOneByteMoreIsRefused) {
    EXPECT_EQ(ImportSizeRefusal(5120u * 1024u, 5120, kImportTooLargePattern), "");
    EXPECT_EQ(ImportSizeRefusal(5120u * 1024u + 1u, 5120, kImportTooLargePattern),
              "目前檔案大小為 5.000 MB,已超過單一檔案匯入限制5 MB");
    EXPECT_EQ(ImportSizeRefusal(3'500'000u, 1024, kImportTooLargePattern),
              "目前檔案大小為 3.338 MB,已超過單一檔案匯入限制1 MB");
}

class FileImportTest : public test::StoreTest {
  protected:
    // The trailing slash is added by hand because the setting is a plain string, not a path. The
    // length 16 fits the case number used on the root, CASE000000000001.
    FileImportTest() {
        params.FAppDataDir = (dir.path() / "appdata").string() + "/";
        params.FCaseIDLen = 16;
    }
    DocTree& Tree() {
        if (!tree) {
            tree = std::make_unique<DocTree>(Ops());
            tree->BuildTree();
        }
        return *tree;
    }
    // Checks progress on every import that returns: one step per page, the last one reading
    // (pages, pages). An import that throws leaves before these checks.
    ImportReport Import(const fs::path& file, ImportTarget target) {
        ScanEnv env{params, scan, tables, Ops(), Tree(), op, {}, {}, nullptr};
        std::vector<std::pair<int, int>> steps;
        FileImporter importer(env, 50, [&steps](int p, int n) { steps.emplace_back(p, n); });
        ImportReport r = importer.Import(file, target);
        EXPECT_EQ(static_cast<int>(steps.size()), r.pages);
        // A file without pages reports no step, and back() on an empty vector is undefined.
        if (!steps.empty()) {
            EXPECT_EQ(steps.back(), std::make_pair(r.pages, r.pages));
        }
        return r;
    }
    // Group 4 is a bilevel, lossless compression, so black-and-white pages go into the file
    // without a change of pixels.
    fs::path Tiff(const std::string& name, const std::vector<PageImage>& pages) {
        TiffWriter w;
        for (const PageImage& p : pages) w.addPage(p, {TiffCompression::G4});
        const auto bytes = w.finish();
        const fs::path file = dir.path() / name;
        writeFileAtomic(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return file;
    }
    static PageImage Form(const std::string& formId, const std::string& caseNo = "",
                          std::uint32_t variant = 1) {
        FormPageOptions o;
        o.formId = formId;
        o.caseNo = caseNo;
        o.variant = variant;
        o.dpi = 200;
        return MakeFormPage(o);
    }
    // Labels carry the key in braces. The closing brace matters: {APPL0001} does not match inside
    // {APPL00010100001}. When nothing matches, the earlier selection stays and the click acts on
    // that.
    void SelectForm(const std::string& caseId, const std::string& folder, const std::string& formId) {
        for (auto& d : Tree().FindCaseNode(caseId)->Children)
            if (d->Label.find("{" + folder + "}") != std::string::npos)
                for (auto& f : d->Children)
                    if (f->Label.find("{" + formId + "}") != std::string::npos) Tree().Select(f.get());
        Tree().TreeView1Click();
        // Catches a selection that found no node. ASSERT only leaves this helper; the calling test
        // goes on with the failure recorded.
        ASSERT_EQ(Tree().Current.FCurFormID, formId);
    }

    ScanSettings scan;
    QuietOperator op;
    std::unique_ptr<DocTree> tree;
};

TEST_F(FileImportTest, AFileImportedOnAFormNodeIsStoredUnderThatFormWhateverItCarries) {
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif"}}});
    SelectForm("C1", "APPL0001", "APPL00010100001");
    // The three pages carry another document's form, a warehouse form and no form at all, yet each
    // must take the form of the selected node.
    const fs::path file =
        Tiff("three.tif", {Form("IDCP00010100001", "", 1), Form("WHDC00010100001", "", 2), Form("", "", 3)});
    const ImportReport r = Import(file, ImportTarget::Form);
    EXPECT_EQ(r.pages, 3);
    EXPECT_EQ(r.stored, 3);
    // Numbering goes on after the page already there: 001 stays and the file's pages become 002 to
    // 004.
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "APPL0001"),
              (Lines{"001_APPL00010100001.tif", "002_APPL00010100001.tif", "003_APPL00010100001.tif",
                     "004_APPL00010100001.tif"}));
    EXPECT_TRUE(test::ListMatchesFolder(CaseDir("C1") / "APPL0001"));
    EXPECT_EQ(loadImage(CaseDir("C1") / "APPL0001" / "004_APPL00010100001.tif").height(), Form("").height());
}

TEST_F(FileImportTest, OnACaseNodePagesGoByTheirFormAndATwoPageSheetRightHalfFirst) {
    AddCase("C1", {});
    Tree().Select(Tree().FindCaseNode("C1"));
    Tree().TreeView1Click();
    FormPageOptions left, right;
    left.formId = "APPL00010100001";
    right.formId = "APPL00010200001";
    left.dpi = right.dpi = 200;
    // Two images give three stored pages, as the sheet is cut into its halves.
    const fs::path file = Tiff("sheet.tif", {MakeTwoPageSheet(left, right), Form("")});
    const ImportReport r = Import(file, ImportTarget::Case);
    EXPECT_EQ(r.stored, 3);
    // The right half carries APPL00010200001 and comes first, so it is 001 although its form sorts
    // after that of the left half.
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "APPL0001"),
              (Lines{"001_APPL00010200001.tif", "002_APPL00010100001.tif"}));
    // A page without a form goes to the attachment folder, and its name has no form part.
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "S_Attach"), Lines{"001.tif"});
    EXPECT_EQ(ReadCaseDocList(CaseDir("C1")).front().folder, "APPL0001");
}

TEST_F(FileImportTest, OnTheRootACaseNumberMetAgainReplacesTheCaseWhichIsKeptInTheRecoveryFolder) {
    const std::string caseNo = "CASE000000000001";
    AddCase(caseNo, {{"IDCP0001(1)", 1, {"001_IDCP00010100001.tif"}}});
    // Worked out from the page's path, so the recovered file can be compared after the import has
    // replaced the case.
    const std::string oldPage = test::PageBytes(caseNo + "/IDCP0001(1)/001_IDCP00010100001.tif");
    // Builds the tree while the old case is in the store, so the import meets a number the tree
    // already has.
    Tree();
    const fs::path file = Tiff("cases.tif", {Form("", "", 9), Form("APPL00010100001", caseNo, 1)});
    const ImportReport r = Import(file, ImportTarget::Root);
    // The page before the first main form opens an unnumbered case.
    ASSERT_EQ(r.newCases.size(), 2u);
    EXPECT_EQ(r.newCases[1], caseNo);
    EXPECT_EQ(ReadPageList(CaseDir(caseNo) / "APPL0001"), Lines{"001_APPL00010100001.tif"});
    EXPECT_FALSE(fs::exists(CaseDir(caseNo) / "IDCP0001(1)"));
    const Lines cases = ReadCaseList(work);
    // The replaced case must not leave a second line with the same number in the case list.
    EXPECT_EQ(std::count(cases.begin(), cases.end(), caseNo), 1);
    ASSERT_EQ(r.recovered.size(), 1u);
    // The old case lies directly below the recovery folder, with its document folders and page
    // bytes unchanged.
    EXPECT_EQ(r.recovered[0].parent_path(), RecoveryFolder(Ops()));
    std::string kept;
    readFileBytes(r.recovered[0] / "IDCP0001(1)" / "001_IDCP00010100001.tif", kept);
    EXPECT_EQ(kept, oldPage);
}

TEST_F(FileImportTest, ADamagedFileIsRefusedAndNothingIsStored) {
    AddCase("C1", {{"APPL0001", 1, {"001_APPL00010100001.tif"}}});
    SelectForm("C1", "APPL0001", "APPL00010100001");
    const fs::path file = dir.path() / "broken.tif";
    // The length is passed because the text holds NUL bytes: 8 of header, 7 of letters and the
    // closing NUL make 16. The header is a valid little-endian TIFF start pointing to offset 8,
    // where letters stand instead of a directory.
    writeFileAtomic(file, std::string("II*\0\x08\0\0\0garbage", 16));
    EXPECT_THROW(Import(file, ImportTarget::Form), Error);
    // The list still holds just the page from before, so the failed import added no entry.
    EXPECT_EQ(ReadPageList(CaseDir("C1") / "APPL0001"), Lines{"001_APPL00010100001.tif"});
}

}  // namespace
}  // namespace qs

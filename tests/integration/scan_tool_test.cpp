// Scanning through the headless runner against the reference case service
// with the demo work type: the folder source with the demo batch, an add
// scan, SANE's pnm device delivering a generated page, and no scanner.
#include <gtest/gtest.h>

#include <fstream>

#include "imaging/generator/page_generator.h"
#include "imaging/image_file.h"
#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "store/case_files.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// The tool with a private SANE configuration that lists the pnm device.
class ScanToolTest : public testing::DemoServiceTest {
  protected:
    void SetUp() override {
        DemoServiceTest::SetUp();
        fs::create_directories(saneConfig);
        std::ofstream(saneConfig / "dll.conf") << "pnm\n";
        toolEnv.push_back("SANE_CONFIG_DIR=" + saneConfig.string());
    }

    fs::path saneConfig = tmp.path() / "sane";
};

TEST_F(ScanToolTest, TheDemoBatchFromTheFolderSourceBuildsTheDemoCasesThenAnAddScanOpensACopy) {
    std::string out;
    ASSERT_EQ(runTool({"scanpages", pages.string()}, out), 0) << out;
    ASSERT_EQ(run({"--yes", "newscan", "tree"}, out), 0) << out;
    EXPECT_NE(out.find("新案件-共5筆共31頁 #0\n"), std::string::npos) << out;
    // 36 sheets: 5 dividers (not stored), a blank back side, a two-page sheet
    // and one page without any barcode.
    EXPECT_NE(out.find("scan: 掃描完成:案件 5 件,影像 31 頁,刪除空白頁 1 頁,無條碼頁 1 頁\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  DEMO000000000001-4頁 #1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  DEMO000000000002-5頁 #1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  未配號0001-2頁 #"), std::string::npos) << out;
    EXPECT_EQ(ReadPageList(workDir() / "DEMO000000000001" / "IDCP0001(1)"),
              (std::vector<std::string>{"001_IDCP00010100001.tif", "002_IDCP00010200001.tif"}));
    EXPECT_EQ(ReadPageList(workDir() / "DEMO000000000002" / "S_Attach"), std::vector<std::string>{"001.tif"});

    // One more identity card for the first case, scanned on its case node: a new copy.
    const fs::path more = tmp.path() / "more";
    fs::create_directories(more);
    fs::copy_file(pages / "page004.tif", more / "a.tif");
    ASSERT_EQ(runTool({"run", "--props", props.string(), "--source", "folder:" + more.string(), "--yes",
                       "addscan", "DEMO000000000001", "tree"},
                      out),
              0)
        << out;
    EXPECT_NE(out.find("  DEMO000000000001-5頁 #"), std::string::npos) << out;
    EXPECT_EQ(ReadPageList(workDir() / "DEMO000000000001" / "IDCP0001(2)"),
              std::vector<std::string>{"001_IDCP00010100001.tif"});
}

TEST_F(ScanToolTest, APageScannedThroughSanePnmIsPlacedByItsFormID) {
    // A black-and-white form page as raw PBM for the pnm device.
    FormPageOptions o;
    o.formId = "CRDT00010100001";
    const PageImage page = MakeFormPage(o);
    {
        std::ofstream pbm(tmp.path() / "form.pbm", std::ios::binary);
        pbm << "P4\n" << page.width() << " " << page.height() << "\n";
        for (int y = 0; y < page.height(); ++y)
            for (int i = 0; i < page.rowBytes(); ++i)
                pbm.put(static_cast<char>(~page.row(y)[i]));  // 1 = black
    }
    std::string out;
    ASSERT_EQ(runTool({"run", "--props", props.string(), "--source",
                       "sane:pnm:0?filename=" + (tmp.path() / "form.pbm").string() + "&resolution=300",
                       "--yes", "newscan", "tree"},
                      out),
              0)
        << out;
    EXPECT_NE(out.find("  未配號0001-1頁 #"), std::string::npos) << out;
    const fs::path file = workDir() / "未配號0001" / "CRDT0001" / "001_CRDT00010100001.tif";
    EXPECT_EQ(ReadPageList(file.parent_path()), std::vector<std::string>{file.filename().string()});
    const PageImage stored = loadImage(file);
    EXPECT_EQ(stored.width(), page.width());
    EXPECT_EQ(stored.xDpi(), 300);
}

TEST_F(ScanToolTest, WithoutAnyScannerTheDriverMessageIsShownAndNothingChanges) {
    std::ofstream(saneConfig / "dll.conf", std::ios::trunc) << "";
    std::string out;
    EXPECT_EQ(runTool({"run", "--props", props.string(), "--source", "", "--yes", "newscan", "tree"}, out), 0)
        << out;
    EXPECT_NE(out.find("TWAIN 掃瞄驅動尚未安裝"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(workDir() / "CaseList.dat"));
}

TEST_F(ScanToolTest, TheScannerChooserAndTheSettingsDialogAreDrivenLikeTheWindowsButtons) {
    std::string out;
    // The pnm device is listed; a source the chooser does not list is refused.
    ASSERT_EQ(
        runTool({"run", "--props", props.string(), "--source", "", "--yes", "select-scanner", "sane:pnm:0"},
                out),
        0)
        << out;
    EXPECT_NE(out.find("scanner: 選擇掃描器 -> sane:pnm:0"), std::string::npos) << out;
    EXPECT_NE(out.find("select-scanner: source sane:pnm:0"), std::string::npos) << out;
    EXPECT_NE(
        runTool({"run", "--props", props.string(), "--source", "", "--yes", "select-scanner", "sane:nowhere"},
                out),
        0);

    // The dialog's controls set and OK pressed: the settings file keeps them; a
    // bad answer cancels the dialog and keeps the file as it was.
    ASSERT_EQ(runTool({"run", "--props", props.string(), "--source", "", "--yes", "scan-settings",
                       "BlankuseCB=1", "SpinEdit5=4321", "BorderCB=0", "ScanRotateRG=2"},
                      out),
              0)
        << out;
    fs::path ini;
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path() / "xdg"))
        if (entry.path().filename() == "FBScan.ini") ini = entry.path();
    ASSERT_FALSE(ini.empty()) << out;
    const std::string saved = testing::ReadAll(ini);
    EXPECT_NE(saved.find("Size_New=4321"), std::string::npos) << saved;
    EXPECT_NE(saved.find("BoardClear=0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ScanRotate=180"), std::string::npos) << saved;
    ASSERT_EQ(
        runTool({"run", "--props", props.string(), "--source", "", "--yes", "scan-settings", "SpinEdit1=999"},
                out),
        0)
        << out;
    EXPECT_NE(out.find("settings: -> cancel (SpinEdit1=999)"), std::string::npos) << out;
    EXPECT_EQ(testing::ReadAll(ini), saved);
}

}  // namespace
}  // namespace qs

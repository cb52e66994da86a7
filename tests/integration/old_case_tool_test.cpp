// Old case reuse through the headless runner: the old case comes from the
// reference case service (an archive it holds for the old case number, in
// the flat upload layout with the images in img.zip), is listed, and two
// of its documents are reused in a case of the demo batch.
#include <gtest/gtest.h>

#include <fstream>

#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "service/zip_archive.h"
#include "store/case_files.h"
#include "store/use_case.h"
#include "support/list_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;

std::string utf8Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

class OldCaseToolTest : public testing::DemoServiceTest {
  protected:
    void SetUp() override {
        DemoServiceTest::SetUp();
        writeProps({{"oldcaseinfo",
                     "OLD0001@#,2024@#,DEMO@#,N@#,D1@#,V1@#,IDCP0001[2]\t"
                     "OLD0002@#,2023@#,DEMO@#,N@#,D2@#,V2"}});
        std::string out;
        ASSERT_EQ(runTool({"scanpages", pages.string()}, out), 0) << out;
        ASSERT_EQ(run({"--yes", "newscan"}, out), 0) << out;

        // The old case OLD0001: an identity card in two copies (the second
        // already reused elsewhere) and an income proof; images in img.zip.
        const fs::path src = tmp.path() / "old";
        fs::create_directories(src);
        const std::vector<std::string> pageNames{"001_IDCP00010100001.tif", "002_IDCP00010200001.tif",
                                                 "003_IDCP00010100001.tif", "004_INCM00010100001.tif"};
        std::vector<ZipInput> images;
        for (std::size_t i = 0; i < pageNames.size(); ++i)
            images.push_back({pageNames[i], pages / ("page00" + std::to_string(4 + i % 2) + ".tif"), {}});
        CreateZip(src / "img.zip", images);
        fs::create_directories(data() / "archives");
        CreateZip(data() / "archives" / "OLD0001.zip",
                  {{"Context.dat", {}, utf8Lines(pageNames)},
                   {"DocDir.dat", {}, utf8Lines({"IDCP0001", "IDCP0001", "IDCP0001(2)", "INCM0001"})},
                   {"CaseDocNo.dat", {}, utf8Lines({"IDCP0001", "IDCP0001(2)", "INCM0001"})},
                   {"CaseDocNo_Copies.dat", {}, utf8Lines({"2", "1", "1"})},
                   {"DocNo_Name.dat", {}, utf8Lines({"IDCP0001_身分證影本", "INCM0001_收入證明"})},
                   {"UseCase.ini", {}, "[IDCP0001(2)]\r\nFROM_CASEID=\r\nTO_CASEID=ELSEWHERE\r\n"},
                   {"img.zip", src / "img.zip", {}}});
    }
    fs::path caseDir() const { return workDir() / "DEMO000000000001"; }
};

TEST_F(OldCaseToolTest, TheOldCaseIsDownloadedOnceListedAndItsDocumentsReused) {
    // Only the old case's own credentials open it.
    std::ofstream(data() / "service.ini") << "[session]\ndata=D1\nverify=V1\n";
    std::string out;
    ASSERT_EQ(run({"useold", "DEMO000000000001", "OLD0001"}, out), 0) << out;
    EXPECT_NE(out.find("useold: 編號OLD0001可引用文件\n"), std::string::npos) << out;
    EXPECT_NE(out.find("useold: IDCP0001{身分證影本}-2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("useold: INCM0001{收入證明}-1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("IDCP0001(2){"), std::string::npos) << out;  // reused elsewhere already
    const fs::path oldDir = caseDir() / "OLD0001";
    EXPECT_TRUE(fs::exists(oldDir / "004_INCM00010100001.tif"));  // img.zip unpacked beside the lists

    ASSERT_EQ(run({"useold", "DEMO000000000001", "OLD0001", "IDCP0001", "INCM0001", "tree"}, out), 0) << out;
    // The second load used the folder already there.
    const std::string log = service.log();
    int downloads = 0;
    for (auto at = log.find("old case download"); at != std::string::npos;
         at = log.find("old case download", at + 1))
        ++downloads;
    EXPECT_EQ(downloads, 1) << log;

    // Both documents allow copies: each gets a new copy folder of the case.
    std::string idcp, incm;
    for (const auto& e : ReadCaseDocList(caseDir())) {
        if (ReadUseCaseLink(UseCaseLink::From, caseDir(), e.folder) != "OLD0001") continue;
        (e.folder.starts_with("IDCP0001") ? idcp : incm) = e.folder;
    }
    ASSERT_FALSE(idcp.empty()) << out;
    ASSERT_EQ(incm.rfind("INCM0001(", 0), 0u) << incm;
    EXPECT_EQ(ReadPageList(caseDir() / idcp),
              (std::vector<std::string>{"001_IDCP00010100001.tif", "002_IDCP00010200001.tif"}));
    EXPECT_EQ(ReadAll(caseDir() / idcp / "002_IDCP00010200001.tif"),
              ReadAll(oldDir / "002_IDCP00010200001.tif"));
    EXPECT_EQ(ReadPageList(caseDir() / incm), std::vector<std::string>{"001_INCM00010100001.tif"});
    EXPECT_EQ(ReadUseCaseLink(UseCaseLink::To, oldDir, "IDCP0001"), "DEMO000000000001");
    EXPECT_EQ(ReadUseCaseLink(UseCaseLink::To, oldDir, "INCM0001"), "DEMO000000000001");
    EXPECT_EQ(readList(oldDir / "UseCase.dat"), std::vector<std::string>{"Y"});
    EXPECT_NE(out.find("{" + idcp + "}"), std::string::npos) << out;  // in the rebuilt tree

    // Reused documents are no longer offered.
    ASSERT_EQ(run({"useold", "DEMO000000000001", "OLD0001"}, out), 0) << out;
    EXPECT_EQ(out.find("useold: IDCP0001{"), std::string::npos) << out;
    EXPECT_EQ(out.find("useold: INCM0001{"), std::string::npos) << out;

    // Another old case with credentials the service refuses: the message, nothing listed.
    EXPECT_EQ(run({"useold", "DEMO000000000001", "OLD0002"}, out), 1) << out;
    EXPECT_NE(out.find("message: OLD0002載入異動影像時,網路發生錯誤\n錯誤原因:閒置過久或被登出,請重新登入"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace qs

// The template sample scan through the headless runner: mode SAMPLESCAN,
// the folder source delivering one page, the reference case service storing
// the sample (FormID.tif and its JPEG copy).
#include <gtest/gtest.h>

#include <fstream>

#include "imaging/image_file.h"
#include "integration/support/demo_service.h"
#include "integration/support/files.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;

class SampleScanTest : public testing::DemoServiceTest {
  protected:
    void SetUp() override {
        DemoServiceTest::SetUp();
        writeProps({{"mode", "SAMPLESCAN"}, {"modename", "範本掃描"}});
        // One page of the demo batch as the specimen.
        std::string out;
        ASSERT_EQ(runTool({"scanpages", (tmp.path() / "batch").string()}, out), 0) << out;
        fs::create_directories(pages);
        fs::copy_file(tmp.path() / "batch/page002.tif", pages / "page.tif");
    }
    // The workstation's copy of a sample file, wherever LOCAL_PATH put it.
    fs::path localSample(const std::string& name) {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(tmp.path() / "xdg", ec))
            if (e.path().filename() == name && e.path().parent_path().filename() == "DEMO" &&
                e.path().parent_path().parent_path().filename() == "Sample")
                return e.path();
        return {};
    }
};

TEST_F(SampleScanTest, ANewSampleIsScannedCopiedAsJpegAndStoredByTheService) {
    std::string out;
    ASSERT_EQ(run({"samplescan", "grnt00010100001"}, out), 0) << out;  // upper-cased
    EXPECT_NE(out.find("input: 範本檔掃瞄輸入畫面 -> grnt00010100001"), std::string::npos) << out;
    EXPECT_EQ(out.find("confirm:"), std::string::npos) << out;  // no sample yet: no question
    EXPECT_NE(out.find("message: 傳送完成"), std::string::npos) << out;

    const fs::path tif = localSample("GRNT00010100001.tif");
    const fs::path jpg = localSample("GRNT00010100001.jpg");
    ASSERT_FALSE(tif.empty()) << out;
    ASSERT_FALSE(jpg.empty()) << out;
    const PageImage copy = loadImage(jpg);
    EXPECT_EQ(copy.format(), PixelFormat::Rgb24);
    EXPECT_EQ(copy.width(), loadImage(tif).width());
    // The service keeps both files byte for byte and lists the form.
    EXPECT_EQ(ReadAll(data() / "samples/DEMO/GRNT00010100001.tif"), ReadAll(tif));
    EXPECT_EQ(ReadAll(data() / "samples/DEMO/GRNT00010100001.jpg"), ReadAll(jpg));
    EXPECT_NE(ReadAll(data() / "samples.txt").find("DEMO!@!GRNT00010100001"), std::string::npos);

    // The next session knows the sample: replacing it needs a yes.
    ASSERT_EQ(run({"samplescan", "GRNT00010100001"}, out), 0) << out;
    EXPECT_NE(out.find("confirm: GRNT00010100001已有範本,是否取代? -> cancel"), std::string::npos) << out;
    EXPECT_EQ(out.find("傳送完成"), std::string::npos) << out;
}

TEST_F(SampleScanTest, AnExistingSampleStaysUnlessReplacedAndAnUnknownFormNeverScans) {
    std::string out;
    // The demo service has a sample of LNAP00010100002; Cancel leaves the folder as it was.
    ASSERT_EQ(run({"samplescan", "LNAP00010100002"}, out), 0) << out;
    EXPECT_NE(out.find("confirm: LNAP00010100002已有範本,是否取代? -> cancel"), std::string::npos) << out;
    EXPECT_TRUE(localSample("LNAP00010100002.tif").empty());
    EXPECT_FALSE(fs::exists(data() / "samples/DEMO/LNAP00010100002.tif"));

    ASSERT_EQ(run({"--yes", "samplescan", "LNAP00010100002"}, out), 0) << out;
    EXPECT_NE(out.find("message: 傳送完成"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(data() / "samples/DEMO/LNAP00010100002.tif"));

    ASSERT_EQ(run({"samplescan", "NOPE00010100001"}, out), 0) << out;
    EXPECT_NE(out.find("message: FormID:NOPE00010100001尚未註冊"), std::string::npos) << out;
    EXPECT_NE(out.find("samplescan: 0 page(s) scanned"), std::string::npos) << out;
}

TEST_F(SampleScanTest, ARefusedUploadIsShownWithTheServiceReason) {
    // A session the service no longer accepts: the login page answers.
    std::ofstream(data() / "service.ini") << "[session]\nverify=other\n";
    std::string out;
    ASSERT_EQ(run({"samplescan", "GRNT00010100001"}, out), 0) << out;
    EXPECT_NE(out.find("message: 傳送範本檔案時,網路發生錯誤!!錯誤原因:閒置過久或被登出,請重新登入"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("傳送完成"), std::string::npos) << out;
}

}  // namespace
}  // namespace qs

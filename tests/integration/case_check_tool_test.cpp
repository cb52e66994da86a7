// The case check and the packaging through the headless runner, on the demo
// batch scanned from the folder source against the reference case service:
// the complete loan case passes, the one with its required loan type left
// unmarked fails with that reason, and packing lists the archive and the
// request texts.
#include <gtest/gtest.h>

#include <fstream>

#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "store/case_files.h"
#include "support/atomic_file.h"
#include "support/list_file.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ReadScanMemoLines(const fs::path& caseDir) {
    return readList(caseDir / "ScanMemo.dat");
}

using CaseCheckToolTest = testing::DemoServiceTest;

TEST_F(CaseCheckToolTest, TheDemoLoanCasesPassAndFailTheCheckAndPack) {
    std::string out;
    ASSERT_EQ(runTool({"scanpages", pages.string()}, out), 0) << out;
    ASSERT_EQ(run({"--yes", "newscan", "check", "DEMO000000000003", "check", "DEMO000000000004"}, out), 0)
        << out;
    const std::size_t pass = out.find("check: pass\n");
    const std::size_t fail = out.find("check: fail\nfailure 1: ignorable: 貸款種類 未勾選\n");
    ASSERT_NE(pass, std::string::npos) << out;
    ASSERT_NE(fail, std::string::npos) << out;
    EXPECT_LT(pass, fail) << out;
    EXPECT_EQ(out.find("failure 2:"), std::string::npos) << out;
    // The value-reading field of the loan application.
    std::string values;
    ASSERT_TRUE(readFileBytes(workDir() / "DEMO000000000003" / "GetValue.xml", values));  // UTF-8
    EXPECT_NE(values.find("<purpose savevalue=\"購屋\""), std::string::npos) << values;

    ASSERT_EQ(
        runTool({"run", "--props", props.string(), "pack", "DEMO000000000003", "check", "NOSUCHCASE"}, out),
        1)
        << out;
    EXPECT_NE(out.find("001_LNAP00010100002.tif\n002_LNAP00010200002.tif\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Context.dat\nContext_DocNo.dat\nscanlist.dat\nFormCode_Name.dat\nDocNo_Name.dat\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("mainFormId=LNAP00010100002\n"), std::string::npos) << out;
    EXPECT_NE(out.find("docData=LNAP0001\\t1\\t3\\tY\\nIDCP0001\\t1\\t2\\tY\\n"), std::string::npos) << out;
    EXPECT_NE(out.find("attachFlag=N\n"), std::string::npos) << out;
    EXPECT_NE(out.find("check: no case NOSUCHCASE"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(workDir() / "DEMO000000000003" / "upload" / "Img.zip"));

    // The scan memo box of a case writes its memo.
    const fs::path answers = tmp.path() / "answers.txt";
    std::ofstream(answers) << "急件,請優先處理\\n客戶另行補件\n";
    ASSERT_EQ(
        runTool({"run", "--props", props.string(), "--answers", answers.string(), "memo", "DEMO000000000004"},
                out),
        0)
        << out;
    EXPECT_NE(out.find("memo: -> 急件"), std::string::npos) << out;
    EXPECT_EQ(ReadScanMemoLines(workDir() / "DEMO000000000004"),
              (std::vector<std::string>{"急件,請優先處理", "客戶另行補件"}));
}

}  // namespace
}  // namespace qs

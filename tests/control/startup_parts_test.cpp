// The start-up's pieces that need no service: the mode table, the wait
// text animation and the scripted operator of the headless runner.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "control/scan_mode.h"
#include "control/scripted_operator.h"
#include "control/wait_panel.h"
#include "support/error.h"

namespace qs {
namespace {

TEST(ScanModeTable, CommandsAndStoreRulesPerMode) {
    struct Row {
        const char* mode;
        bool emptiesWorkDir, downloadsCase, selectsFirstCase, buildsTree, requestsSamples, deletesAtEnd;
        bool oldCaseRow, pdfBox, duplexBox, newScan, sample, check;
    };
    const Row rows[] = {
        {"NSCAN", false, false, false, true, false, false, true, true, true, true, false, true},
        {"RSCAN", true, false, true, true, false, false, true, true, true, true, false, true},
        {"ESCAN", true, true, true, true, false, true, true, true, true, true, false, true},
        {"DSCAN", true, true, false, true, false, true, true, true, true, true, false, true},
        {"FSCAN", true, false, true, true, false, false, false, false, true, true, false, false},
        {"SAMPLESCAN", false, false, false, false, true, false, false, false, false, false, true, false},
        {"MSCAN", false, false, false, true, false, false, true, true, true, true, false, true},
        {"RI_SCAN", false, false, false, true, false, false, true, true, true, true, false, true},
        {"whatever", false, false, false, true, false, false, true, true, true, true, false, true},
        {"", false, false, false, true, false, false, true, true, true, true, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        const ModeRules m = RulesOfMode(r.mode);
        EXPECT_EQ(m.emptiesWorkDir, r.emptiesWorkDir);
        EXPECT_EQ(m.downloadsCase, r.downloadsCase);
        EXPECT_EQ(m.selectsFirstCase, r.selectsFirstCase);
        EXPECT_EQ(m.buildsTree, r.buildsTree);
        EXPECT_EQ(m.requestsSamples, r.requestsSamples);
        EXPECT_EQ(m.deletesWorkDirAtEnd, r.deletesAtEnd);
        EXPECT_EQ(m.commands.Panel18, r.oldCaseRow);
        EXPECT_EQ(m.commands.AttFileGB, r.pdfBox);
        EXPECT_EQ(m.commands.ScanDuplexCB, r.duplexBox);
        EXPECT_EQ(m.commands.NewScanBtn, r.newScan);
        EXPECT_EQ(m.commands.SampleScanBtn, r.sample);
        EXPECT_EQ(m.commands.CheckCaseBtn, r.check);
        EXPECT_FALSE(m.commands.PrtLb) << "print comes from the printyn property";
    }
    const CommandVisibility sample = RulesOfMode("SAMPLESCAN").commands;
    EXPECT_FALSE(sample.AddScanBtn || sample.ColorMenuBtn || sample.TransBtn || sample.FC6);
    EXPECT_TRUE(sample.TopToolbar);
}

TEST(WaitText, GrowsToSixDotsThenStartsAgain) {
    const std::string m = "資料載入中";
    std::string shown = m;
    std::vector<std::string> seen;
    for (int i = 0; i < 8; ++i) seen.push_back(shown = NextWaitText(m, shown));
    EXPECT_EQ(seen, (std::vector<std::string>{m + ".", m + "..", m + "...", m + "....", m + ".....",
                                              m + "......", m, m + "."}));
}

TEST(ScriptedOperatorTest, AnswersInOrderAndCancelsWhenTheyRunOut) {
    ScriptedOperator op({"yes", "no", "王小明", "whatever"});
    std::ostringstream echo;
    op.setEcho(&echo);
    op.message("訊息");
    EXPECT_EQ(op.confirm("刪除?"), ConfirmAnswer::Yes);
    EXPECT_EQ(op.confirm("再刪除?"), ConfirmAnswer::Cancel);
    std::string value = "預設";
    EXPECT_TRUE(op.input("姓名", "請輸入", value));
    EXPECT_EQ(value, "王小明");
    EXPECT_EQ(op.confirm("第三題"), ConfirmAnswer::Cancel) << "a text is not a yes";
    EXPECT_EQ(op.confirm("沒有答案"), ConfirmAnswer::Cancel);
    EXPECT_FALSE(op.input("編號", "", value));
    EXPECT_EQ(echo.str(),
              "message: 訊息\n"
              "confirm: 刪除? -> yes\n"
              "confirm: 再刪除? -> cancel\n"
              "input: 姓名 -> 王小明\n"
              "confirm: 第三題 -> cancel\n"
              "confirm: 沒有答案 -> cancel (no answer)\n"
              "input: 編號 -> cancel (no answer)\n");
    EXPECT_EQ(op.messages(), std::vector<std::string>{"訊息"});

    ScriptedOperator yes;
    yes.setYesToAll(true);
    EXPECT_EQ(yes.confirm("q"), ConfirmAnswer::Yes);
    value = "keep";
    EXPECT_TRUE(yes.input("c", "", value));
    EXPECT_EQ(value, "keep");

    yes.showWait("w");
    EXPECT_TRUE(yes.waitShown());
    yes.hideWait();
    EXPECT_FALSE(yes.waitShown());
    EXPECT_EQ(yes.waitTexts(), std::vector<std::string>{"w"});
}

TEST(ScriptedOperatorTest, ReadsAnAnswersFile) {
    const auto file = std::filesystem::temp_directory_path() / "qs-answers-test.txt";
    std::ofstream(file, std::ios::binary) << "yes\r\nno\r\n\r\n案件 A\n";
    EXPECT_EQ(ScriptedOperator::ReadAnswersFile(file), (std::vector<std::string>{"yes", "no", "", "案件 A"}));
    std::filesystem::remove(file);
    EXPECT_THROW(ScriptedOperator::ReadAnswersFile(file), Error);
}

}  // namespace
}  // namespace qs

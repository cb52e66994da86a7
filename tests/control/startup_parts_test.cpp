// The start-up's pieces that need no service: the wait text animation and
// the scripted operator of the headless runner.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "control/scripted_operator.h"
#include "control/wait_panel.h"
#include "support/error.h"

namespace qs {
namespace {

// Checks the wait text's animation and the operator that answers from a list. NextWaitText gets
// the text shown last and returns the next one, so the loop feeds each result back in.
// ScriptedOperator uses up one answer per question, in order, and cancels once the list is empty.
TEST(WaitText, GrowsToSixDotsThenStartsAgain) {
    const std::string m = "資料載入中";
    std::string shown = m;
    std::vector<std::string> seen;
    for (int i = 0; i < 8; ++i) seen.push_back(shown = NextWaitText(m, shown));
    EXPECT_EQ(seen, (std::vector<std::string>{m + ".", m + "..", m + "...", m + "....", m + ".....",
                                              m + "......", m, m + "."}));
}

TEST(ScriptedOperatorTest, AnswersInOrderAndCancelsWhenTheyRunOut) {
    // The message uses no answer. The first two confirms take yes and no, the input takes the
    // name, and the next confirm uses up the fourth text and cancels.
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
    // With no answer left the input reports false, and the echo marks it as no answer.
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
    // Yes to all accepts an input with the value it was offered, so the default stays.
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
    // Binary mode writes the line ends exactly as given. Reading strips CR LF and LF alike, and
    // the blank line stays as an empty answer, so later answers keep their place.
    std::ofstream(file, std::ios::binary) << "yes\r\nno\r\n\r\n案件 A\n";
    EXPECT_EQ(ScriptedOperator::ReadAnswersFile(file), (std::vector<std::string>{"yes", "no", "", "案件 A"}));
    std::filesystem::remove(file);
    // The file is gone by now, and a missing answers file is an error, not an empty list.
    EXPECT_THROW(ScriptedOperator::ReadAnswersFile(file), Error);
}

}  // namespace
}  // namespace qs

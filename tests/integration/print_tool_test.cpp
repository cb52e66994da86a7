// The print command through the headless runner: the demo batch scanned
// into cases, then "print CASEID --pdf FILE [N...]" on one case against the
// reference case service, which records the print log.
#include <gtest/gtest.h>

#include <fstream>

#include "auxiliary/print_selection.h"
#include "control/control.h"
#include "control/headless_runner.h"
#include "control/print_commands.h"
#include "control/scripted_operator.h"
#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "integration/support/process.h"
#include "settings/properties_file.h"
#include "support/codepage.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;

int pdfPages(const fs::path& pdf) {
    std::string out;
    if (testing::RunProgram({"pdfinfo", pdf.string()}, out) != 0) return -1;
    const auto at = out.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

class PrintToolTest : public testing::DemoServiceTest {
  protected:
    void SetUp() override {
        DemoServiceTest::SetUp();
        writeProps({{"printyn", "Y"}});
        std::string out;
        ASSERT_EQ(runTool({"scanpages", pages.string()}, out), 0) << out;
        ASSERT_EQ(run({"--yes", "newscan"}, out), 0) << out;
    }
    static int rows(const std::string& out) {
        int n = 0;
        for (std::size_t at = out.find("print: 0"); at != std::string::npos;
             at = out.find("print: 0", at + 1))
            ++n;
        return n;
    }

    fs::path pdf = tmp.path() / "out.pdf";
};

TEST_F(PrintToolTest, PrintableFormsByDefaultChosenRowsOnRequestAndThePrintLogEachTime) {
    std::string out;
    ASSERT_EQ(run({"print", "DEMO000000000001", "--pdf", pdf.string()}, out), 0) << out;
    const int offered = rows(out);
    ASSERT_GT(offered, 1) << out;
    int checked = 0;
    for (std::size_t at = out.find("[x]"); at != std::string::npos; at = out.find("[x]", at + 1)) ++checked;
    ASSERT_GT(checked, 0) << out;  // the loan application's pages are printable forms
    EXPECT_EQ(pdfPages(pdf), checked) << out;
    EXPECT_EQ(ReadAll(data() / "printlog.txt"), "DEMO000000000001\n");

    ASSERT_EQ(run({"print", "DEMO000000000001", "--pdf", pdf.string(), "1", "2", "tree"}, out), 0) << out;
    EXPECT_EQ(pdfPages(pdf), 2) << out;
    EXPECT_NE(out.find("DEMO000000000001-"), std::string::npos) << out;  // "tree" ran after it
    EXPECT_EQ(ReadAll(data() / "printlog.txt"), "DEMO000000000001\nDEMO000000000001\n");

    // A row the window does not have: nothing printed, the command fails.
    fs::remove(pdf);
    EXPECT_EQ(run({"print", "DEMO000000000001", "--pdf", pdf.string(), "99"}, out), 1) << out;
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(PrintToolTest, ARefusedPrintLogIsOnlyWrittenToTheLogFile) {
    std::ofstream(data() / "service.ini", std::ios::app) << "\n[printlog]\nrefuse=列印紀錄暫停\n";
    std::string out;
    ASSERT_EQ(run({"print", "DEMO000000000002", "--pdf", pdf.string(), "1"}, out), 0) << out;
    EXPECT_EQ(pdfPages(pdf), 1);
    EXPECT_EQ(out.find("message:"), std::string::npos) << out;
    const std::string log = ReadAll(tmp.path() / "xdg/ZEL/VT_QORVA/QORVACheck.log");
    EXPECT_NE(log.find(encodeToCodePage("列印紀錄傳送失敗")), std::string::npos);
    EXPECT_NE(log.find(encodeToCodePage("列印紀錄暫停")), std::string::npos);  // the service's reason
    EXPECT_FALSE(fs::exists(data() / "printlog.txt"));
}

// The command in-process with the window's decisions scripted: a cancelled
// printer dialog still sends the print log; leaving the selection window or
// choosing nothing sends none.
TEST_F(PrintToolTest, TheLogFollowsTheSelectionWindowNotThePrinterDialog) {
    ScriptedOperator op;
    ControlOptions options;
    options.appDataDir = tmp.path() / "xdg/ZEL/VT_QORVA/";
    Control control(op, std::move(options));
    LoadPropertiesFile(props, control.params(), control.session().scan);
    ASSERT_TRUE(control.Startup());
    std::string error;
    ASSERT_TRUE(SelectByPath(control, "DEMO000000000001", error)) << error;
    PrintHost& host = control.session().printHost;
    int dialogs = 0;
    host.choosePrinter = [&]() -> std::unique_ptr<PrintDevice> {
        ++dialogs;
        return nullptr;  // cancelled
    };

    host.selectPages = [](TPrintFormModel& m) {
        m.SelecAll();
        return false;  // SelecAllBt, then ExitBt
    };
    PrtLbClick(control);
    host.selectPages = [](TPrintFormModel& m) {
        m.Erase();
        return true;  // EraseBt, then PrtBt
    };
    PrtLbClick(control);
    EXPECT_EQ(op.messages(), std::vector<std::string>{"尚未選擇欲列印文件"});
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(fs::exists(data() / "printlog.txt"));

    host.selectPages = [](TPrintFormModel& m) {
        m.SelecAll();
        return true;
    };
    PrtLbClick(control);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(ReadAll(data() / "printlog.txt"), "DEMO000000000001\n");
    EXPECT_EQ(op.messages().size(), 1u);
    EXPECT_FALSE(op.waitShown());
}

}  // namespace
}  // namespace qs

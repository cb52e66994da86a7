// Nothing an operator scanned is lost: a supplement scanned on an existing
// case and never sent survives the session's end and a killed process (in
// the recovery folder, from where it comes back with the same bytes); a case
// replaced by a scan of the same number is told to the operator; the rules
// of a session are fixed at its start-up; one working directory has one
// owner. Against the reference case service, with the headless runner.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "control/control.h"
#include "control/scan_commands.h"
#include "control/scripted_operator.h"
#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "store/case_files.h"
#include "store/case_recovery.h"
#include "store/recovery_folder.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

const std::string kCase = "DEMO000000000001";

// Every file below a folder but the recovery description: path → bytes.
std::map<std::string, std::string> filesBelow(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != kRecoveryInfoFile)
            out[fs::relative(e.path(), dir).string()] = testing::ReadAll(e.path());
    return out;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class RecoveryTest : public testing::DemoServiceTest {
  protected:
    void SetUp() override {
        copyDemoData();
        // The demo's check rules and mark templates would fail the partial case.
        relaxCheckRules();
        startService();
        std::string out;
        ASSERT_EQ(runTool({"scanpages", batch().string()}, out), 0) << out;
        fs::create_directories(more());
        fs::copy_file(batch() / "page006.tif", more() / "a.tif");  // an ID card's back
    }

    fs::path batch() const { return tmp.path() / "batch"; }
    fs::path first() const { return tmp.path() / "first"; }
    fs::path more() const { return tmp.path() / "more"; }
    fs::path appData() const { return xdg() / "ZEL/VT_QORVA"; }
    fs::path recovery() const { return appData() / "Recovery"; }

    // The first case of the demo batch, ready for the folder source.
    void firstCaseToScan() {
        fs::remove_all(first());
        fs::create_directories(first());
        for (const char* p : {"page001.tif", "page002.tif", "page003.tif", "page004.tif", "page005.tif"})
            fs::copy_file(batch() / p, first() / p);
    }

    int runner(const std::string& mode, const fs::path& source, const std::vector<std::string>& commands,
               std::string& out, const std::string& caseId = "") {
        writeProps({{"mode", mode},
                    {"modename", mode == "ESCAN" ? "補件掃描" : "新案件"},
                    {"WH_CATEGORY", "N"},
                    {"caseid", caseId}});
        std::vector<std::string> args{
            "run", "--props", props.string(), "--source", "folder:" + source.string(), "--yes"};
        args.insert(args.end(), commands.begin(), commands.end());
        return runTool(args, out);
    }

    // The case scanned in NSCAN and delivered: the service holds it.
    void deliverFirstCase() {
        firstCaseToScan();
        std::string out;
        ASSERT_EQ(runner("NSCAN", first(), {"newscan", "upload"}, out), 0) << out;
        ASSERT_NE(out.find("成功件【1】件"), std::string::npos) << out;
    }

    std::unique_ptr<Control> make(ScriptedOperator& op, const std::string& mode, const std::string& caseId,
                                  const fs::path& source) {
        ControlOptions options;
        options.appDataDir = appData();
        options.scannerSource = "folder:" + source.string();
        auto control = std::make_unique<Control>(op, std::move(options));
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"url", service.baseUrl()},
                 {"mode", mode},
                 {"work_no", "DEMO"},
                 {"userunit", "U01"},
                 {"modename", mode == "ESCAN" ? "補件掃描" : "新案件"},
                 {"caseid", caseId},
                 {"WH_CATEGORY", "N"}})
            EXPECT_TRUE(control->SetProperty(name, value)) << name;
        return control;
    }
};

TEST_F(RecoveryTest, AnUnsentSupplementSurvivesTheRunnersEndAndComesBackWithItsBytes) {
    deliverFirstCase();

    // Opened and closed without a change: the downloaded pages need no keeping.
    std::string out;
    ASSERT_EQ(runner("ESCAN", more(), {"tree"}, out, kCase), 0) << out;
    EXPECT_EQ(out.find("confirm:"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(workDir("ESCAN")));
    EXPECT_TRUE(ListRecoveryEntries(recovery()).empty());

    // One supplement page scanned, not sent: asked at the end, then kept whole.
    ASSERT_EQ(runner("ESCAN", more(), {"newscan"}, out, kCase), 0) << out;
    EXPECT_EQ(count(out, "confirm: 案件" + kCase +
                             "尚有未上傳的影像,關閉後將移至復原資料夾(Recovery),是否確定關閉? -> yes"),
              1)
        << out;
    EXPECT_FALSE(fs::exists(workDir("ESCAN"))) << "the store of an existing case does not stay";
    const std::vector<RecoveryEntry> kept = ListRecoveryEntries(recovery());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].info.caseId, kCase);
    EXPECT_EQ(kept[0].info.mode, "ESCAN");
    EXPECT_EQ(kept[0].info.pages, 1);
    EXPECT_EQ(kept[0].info.reason, kRecoverySessionEnded);
    const std::map<std::string, std::string> keptFiles = filesBelow(kept[0].dir);
    // Listed and restored into the NSCAN store: the same bytes, a case of the tree.
    ASSERT_EQ(runTool({"recovery", "list"}, out), 0) << out;
    EXPECT_NE(out.find(kept[0].id + "  "), std::string::npos) << out;
    EXPECT_NE(out.find("mode=ESCAN  case=" + kCase + "  pages=1  reason=session-ended"), std::string::npos)
        << out;
    ASSERT_EQ(runTool({"doctor", workDir("NSCAN").string()}, out), 0) << out;
    EXPECT_NE(out.find("recovery: entries=1 bytes="), std::string::npos) << out;
    EXPECT_NE(out.find(kept[0].id + " folder="), std::string::npos) << out;
    ASSERT_EQ(runTool({"recovery", "restore", kept[0].id, workDir("NSCAN").string()}, out), 0) << out;
    EXPECT_EQ(filesBelow(workDir("NSCAN") / kCase), keptFiles);
    EXPECT_FALSE(fs::exists(kept[0].dir));
    ASSERT_EQ(runner("NSCAN", more(), {"tree"}, out), 0) << out;
    EXPECT_NE(out.find("  " + kCase + "-"), std::string::npos) << out;
    // The restored case is not kept twice.
    ASSERT_EQ(runTool({"recovery", "list"}, out), 0) << out;
    EXPECT_NE(out.find("entries=0 "), std::string::npos) << out;
}

TEST_F(RecoveryTest, AKilledSupplementSessionIsKeptByTheNextStartUp) {
    deliverFirstCase();
    const pid_t child = fork();
    if (child == 0) {
        ScriptedOperator op;
        op.setYesToAll(true);
        auto control = make(op, "ESCAN", kCase, more());
        if (!control->Startup()) _exit(3);
        NewScanBtnClick(*control);
        raise(SIGKILL);  // no destructor, no clean-up: as a crash
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(fs::exists(workDir("ESCAN") / kCase));
    EXPECT_TRUE(ListRecoveryEntries(recovery()).empty());

    // The next session on the working directory (the dead one's lock is taken
    // over) keeps the case before it empties the store, and says where.
    ScriptedOperator op;
    op.setYesToAll(true);
    auto control = make(op, "ESCAN", kCase, more());
    ASSERT_TRUE(control->Startup()) << ::testing::PrintToString(op.messages());
    const std::vector<RecoveryEntry> kept = ListRecoveryEntries(recovery());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].info.reason, kRecoveryLeftOver);
    EXPECT_EQ(kept[0].info.pages, 1);
    ASSERT_FALSE(op.messages().empty());
    EXPECT_EQ(op.messages().front(),
              "前次作業留下的案件" + kCase + "尚有未上傳的影像,已移至:" + recovery().string());
    EXPECT_EQ(control->session().tree->Lines().at(1).find("  " + kCase + "-"), 0u)
        << control->session().tree->Lines().at(1) << " (the case as the service has it)";
}

TEST_F(RecoveryTest, AReplacedCaseIsToldOnceWithWhereItWent) {
    std::string out;
    firstCaseToScan();
    ASSERT_EQ(runner("NSCAN", first(), {"newscan"}, out), 0) << out;
    EXPECT_EQ(out.find("已存在於本機"), std::string::npos) << out;
    firstCaseToScan();
    ASSERT_EQ(runner("NSCAN", first(), {"newscan"}, out), 0) << out;
    const std::vector<RecoveryEntry> kept = ListRecoveryEntries(recovery());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].info.reason, kRecoveryReplaced);
    EXPECT_EQ(kept[0].info.mode, "NSCAN");
    EXPECT_EQ(
        count(out, "message: 案件" + kCase + "已存在於本機,原案件已移至:" + kept[0].dir.string() + "\n"), 1)
        << out;
    // Restoring it from the session would overwrite the case that replaced it: refused.
    ASSERT_EQ(runner("NSCAN", more(), {"recoveryrestore", "1"}, out), 0) << out;
    EXPECT_NE(out.find("message: 案件" + kCase + "無法還原:"), std::string::npos) << out;
    EXPECT_EQ(ListRecoveryEntries(recovery()).size(), 1u);
}

TEST_F(RecoveryTest, TheStartUpRemovesEntriesPastTheRetention) {
    const std::time_t now = std::time(nullptr);
    auto entry = [&](const std::string& id, int daysOld) {
        fs::create_directories(recovery() / id / "S_Attach");
        std::ofstream(recovery() / id / "S_Attach" / "001.tif") << id;
        WriteRecoveryInfo(recovery() / id,
                          {now - daysOld * 86400L - 60, "RSCAN", id, 1, kRecoveryLeftOver, ""});
    };
    entry("old", 31);
    entry("young", 29);
    std::string out;
    ASSERT_EQ(runner("NSCAN", more(), {"--recovery-days", "0", "tree"}, out), 0) << out;
    EXPECT_EQ(ListRecoveryEntries(recovery()).size(), 2u) << "0 days: kept for ever";
    ASSERT_EQ(runner("NSCAN", more(), {"tree"}, out), 0) << out;
    const std::vector<RecoveryEntry> left = ListRecoveryEntries(recovery());
    ASSERT_EQ(left.size(), 1u) << "the default keeps 30 days";
    EXPECT_EQ(left[0].id, "young");

    // The window's diagnostics command, through the runner: listed, then restored into the store.
    ASSERT_EQ(runner("NSCAN", more(), {"recoverylist", "recoveryrestore", "1"}, out), 0) << out;
    EXPECT_NE(out.find("1. "), std::string::npos) << out;
    EXPECT_NE(out.find("  RSCAN  young  1頁  left-over  (young)"), std::string::npos) << out;
    EXPECT_NE(out.find("message: 案件young已還原至本機暫存區"), std::string::npos) << out;
    EXPECT_EQ(testing::ReadAll(workDir("NSCAN") / "young" / "S_Attach" / "001.tif"), "young");
    EXPECT_TRUE(ListRecoveryEntries(recovery()).empty());
}

TEST_F(RecoveryTest, TheRulesOfASessionAreFixedByItsStartUp) {
    firstCaseToScan();
    std::string out;
    ASSERT_EQ(runner("NSCAN", first(), {"newscan"}, out), 0) << out;
    ScriptedOperator op;
    auto control = make(op, "NSCAN", "", more());
    EXPECT_TRUE(control->SetProperty("mode", "nscan")) << "before the start-up the page may change its mind";
    ASSERT_TRUE(control->Startup()) << ::testing::PrintToString(op.messages());
    for (const char* name : {"mode", "MODE", "work_no", "userunit"}) {
        const PropertyResult r = control->SetProperty(name, "ESCAN");
        EXPECT_FALSE(r) << name;
        EXPECT_NE(r.error.find("fixed by the start-up"), std::string::npos) << r.error;
    }
    EXPECT_EQ(control->params().FMode, "NSCAN");
    EXPECT_TRUE(control->SetProperty("language", "zh_tw")) << "other properties still change";
    control.reset();
    EXPECT_TRUE(fs::exists(workDir("NSCAN") / kCase)) << "the NSCAN store stays";
}

TEST_F(RecoveryTest, OneWorkingDirectoryHasOneOwner) {
    deliverFirstCase();
    ScriptedOperator opA;
    opA.setYesToAll(true);
    auto a = make(opA, "ESCAN", kCase, more());
    ASSERT_TRUE(a->Startup()) << ::testing::PrintToString(opA.messages());
    NewScanBtnClick(*a);
    const std::map<std::string, std::string> before = filesBelow(workDir("ESCAN"));

    // A second control in the same process, and the runner in another: both
    // say so and stop before touching the store.
    ScriptedOperator opB;
    auto b = make(opB, "ESCAN", "DEMO000000000002", more());
    EXPECT_FALSE(b->Startup());
    EXPECT_EQ(opB.messages(), std::vector<std::string>{kWorkDirBusyMessage});
    b.reset();
    std::string out;
    EXPECT_EQ(runner("ESCAN", more(), {"tree"}, out, "DEMO000000000002"), 2) << out;
    EXPECT_NE(out.find(std::string("message: ") + kWorkDirBusyMessage), std::string::npos) << out;
    EXPECT_EQ(filesBelow(workDir("ESCAN")), before);
    // Another mode is another working directory.
    EXPECT_EQ(runner("NSCAN", more(), {"tree"}, out), 0) << out;

    // A's end keeps its supplement; then the folder is free again.
    a.reset();
    EXPECT_EQ(ListRecoveryEntries(recovery()).size(), 1u);
    EXPECT_EQ(runner("ESCAN", more(), {"tree"}, out, kCase), 0) << out;
}

}  // namespace
}  // namespace qs

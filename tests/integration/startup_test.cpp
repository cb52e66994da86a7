// The control's start-up against the reference case service with the demo
// work type: every mode, the failures that stop it, the interface texts and
// the headless runner.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

#include "control/control.h"
#include "control/scan_commands.h"
#include "control/scripted_operator.h"
#include "integration/support/demo_service.h"
#include "integration/support/files.h"
#include "store/case_files.h"
#include "store/work_dir.h"
#include "support/codepage.h"
#include "support/error.h"
#include "support/file_utils.h"
#include "support/version.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the "\r\n" of the service's tables and language file as given. Earlier content
// is replaced, and the temporary stream closes with the statement, so the file is complete on
// return. The parent folder must exist, because it is not created here.
void writeAll(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Replaces the work parameter row of DEMO named `name` (removes it when `value` is null).
void setWorkParam(const fs::path& dataDir, const std::string& name, const char* value) {
    const fs::path file = dataDir / "tables/6.txt";
    std::string out;
    // The whole table is read before the same file is written again at the end.
    std::istringstream in(testing::ReadAll(file));
    for (std::string line; std::getline(in, line);) {
        // The separator after the name belongs to the prefix, so a parameter whose name merely
        // begins with `name` is not matched. A name without a row changes nothing, as no row is
        // appended.
        if (line.starts_with("DEMO!@!" + name + "!@!")) {
            // An empty `value` is not the same as null: it keeps the row with an empty third
            // field.
            if (value) out += "DEMO!@!" + name + "!@!" + value + "\n";
        } else {
            // getline takes off only the "\n", so a "\r" at the end of a copied row survives.
            out += line + "\n";
        }
    }
    writeAll(file, out);
}

// A scanner that reports duplex, or fails to open.
class ProbeScanner : public Scanner {
  public:
    explicit ProbeScanner(bool opens) : opens_(opens) {}
    std::string sourceId() const override { return "probe"; }
    bool available() override { return true; }
    void setResolution(int) override {}
    void setPixelType(int) override {}
    void setShowSourceUI(bool) override {}
    bool hasOwnDialog() const override { return false; }
    // Throws when built with opens_ false, so isOpen() stays false and the error text can be
    // looked for in the log.
    void open() override {
        if (!opens_) throw Error("the source does not answer");
        open_ = true;
    }
    bool isOpen() const override { return open_; }
    bool setDuplex(bool) override { return true; }
    bool setBrightness(int) override { return false; }
    bool setContrast(int) override { return false; }
    // Answers without looking at open_, so only a failing open() lets a test tell the two kinds of
    // probe apart.
    int duplexCapability() override { return 1; }
    // Never calls the handler, so a scan with this source ends without a page.
    void acquire(const ScanPageHandler&) override {}
    void cancel() override {}
    void close() override { open_ = false; }

  private:
    bool opens_;
    bool open_ = false;
};

// Leaves one page in the download folder, as a download would.
class OnePageDownload : public CaseDownloader {
  public:
    // Writes the page and the list that names it, so the store is consistent. The folder has to
    // exist already, since writeAll makes none.
    bool DownloadCase(Session&, const CaseDownloadUi&, const fs::path& downloadFolder) override {
        folder = downloadFolder;
        writeAll(downloadFolder / "001_LNAP00010100002.tif", "page");
        WritePageList(downloadFolder, {"001_LNAP00010100002.tif"});
        return true;
    }
    // Public so that a test can compare the folder it was given through a raw pointer, after the
    // control has taken ownership.
    fs::path folder;
};

// Each test gets its own service, data folder and application data folder, while the controls made
// within one test share them. A store, the log and the fetched language file therefore carry over
// from one control to the next, and so does the operator's record unless the test replaces it.
class StartupTest : public testing::DemoServiceTest {
  protected:
    void SetUp() override {
        DemoServiceTest::SetUp();
        // The folder source of every control made here points at this empty folder, so it has no
        // page to deliver.
        fs::create_directories(tmp.path() / "nopages");
    }

    fs::path appData() const { return tmp.path() / "appdata"; }
    // Takes the mode in capitals, as the store folder is named, even where the test hands the
    // control "nscan".
    fs::path workDir(const std::string& mode) const {
        return appData() / "C/QORVAScan/Scantemp/DEMO/U01" / mode;
    }

    // Returns a control that is configured but not started, so a test can still change properties
    // before Startup(). The data tables and `scanner` have to be set up before the call that
    // should see them.
    std::unique_ptr<Control> make(const std::string& mode, const std::string& caseId = "",
                                  std::unique_ptr<CaseDownloader> download = nullptr) {
        ControlOptions options;
        options.appDataDir = appData();
        options.scannerSource = "folder:" + (tmp.path() / "nopages").string();
        options.caseDownloader = std::move(download);
        // Without a test factory the option keeps its own default and scannerSource decides.
        if (scanner) options.scannerFactory = scanner;
        auto control = std::make_unique<Control>(op, std::move(options));
        const std::pair<const char*, std::string> props[] = {
            {"url", service.baseUrl().substr(0, service.baseUrl().size() - 1)},  // without the "/"
            {"mode", mode},
            {"work_no", "DEMO"},
            {"userunit", "U01"},
            {"username", "王小明"},
            {"caseid", caseId},
            {"modename", "新案掃描"},
            {"data", "secret-data"},
        };
        // EXPECT instead of ASSERT, because a gtest ASSERT returns without a value and this
        // function returns the control.
        for (const auto& [name, value] : props) EXPECT_TRUE(control->SetProperty(name, value)) << name;
        return control;
    }

    // A store left by an earlier session: case A001 with one page.
    void earlierCase(const fs::path& work, const std::string& caseId = "A001") {
        const fs::path doc = work / caseId / "LNAP0001";
        // The document folder comes first, as neither writeAll call below would create it.
        ForceFolders(doc);
        writeAll(doc / "001_LNAP00010100002.tif", "page");
        WritePageList(doc, {"001_LNAP00010100002.tif"});
        // The three levels have to agree: the page list names the file, the document list gives
        // LNAP0001 one page, and the case list names the case. A mismatch would bring up the store
        // check's question at start-up.
        WriteCaseDocList(work / caseId, {{"LNAP0001", 1}});
        WriteCaseList(work, {caseId});
    }

    // The log is stored in a code page, so it is decoded before the tests search it for Chinese
    // text. The file is read anew on each call, so text taken before a second start-up is out of
    // date.
    std::string logText() const { return decodeFromCodePage(testing::ReadAll(appData() / "QORVACheck.log")); }

    // Handed to each control by reference and declared in the fixture, so it outlives the controls
    // local to a test. Messages and wait texts add up over all of them.
    ScriptedOperator op;
    // Read by make(), so a later assignment affects only controls made afterwards.
    ScannerFactory scanner;
};

// The mode is given in small letters, yet the store folder and the FMode entry in the log are
// expected in capitals.
TEST_F(StartupTest, NormalScanKeepsEarlierCasesAndShowsEverything) {
    earlierCase(workDir("NSCAN"));
    auto control = make("nscan");
    ASSERT_TRUE(control->Startup()) << ::testing::PrintToString(op.messages());
    const Session& s = control->session();
    // Both references point into the control and must not be used after the reset at the end of
    // this test.
    const ControlView& v = control->view();

    EXPECT_TRUE(s.params.FLoaded);
    EXPECT_EQ(control->state(), StartupState::Loaded);
    EXPECT_TRUE(op.messages().empty()) << ::testing::PrintToString(op.messages());
    EXPECT_EQ(s.params.FUrl, service.baseUrl()) << "a trailing slash is added";
    // Appending "" gives the path a trailing separator, and path comparison takes that into
    // account, so this also checks that FAppDataDir ends with one.
    EXPECT_EQ(fs::path(s.params.FAppDataDir), appData() / "");
    EXPECT_EQ(s.params.FMaxUploadSize, "20");
    EXPECT_EQ(s.scan.DPI, 300);
    EXPECT_EQ(s.scan.JpegQuality, 50);
    EXPECT_EQ(s.WorkDir(), workDir("NSCAN"));
    EXPECT_EQ(requestsTo("serversampleforocx"), 0) << "samples only in SAMPLESCAN";
    EXPECT_EQ(requestsTo("QORVAC01/tables"), 7);

    // Commands and boxes of the mode; the folder source has no duplex.
    EXPECT_TRUE(v.commands.Panel18 && v.commands.AttFileGB && v.commands.ScanDuplexCB &&
                v.commands.CheckCaseBtn);
    EXPECT_FALSE(v.commands.SampleScanBtn || v.commands.PrtLb);
    // Enabled and checked are independent: the box is ticked from the work parameter while the
    // scanner's ability is still unknown.
    EXPECT_FALSE(v.duplexEnabled);
    EXPECT_TRUE(v.duplexChecked) << "SCAN_DUPLEX is Y";
    EXPECT_TRUE(v.toolbarEnabled && v.mainAreaEnabled && !v.busyCursor);
    EXPECT_EQ(v.wait, ControlView::Wait::Hidden);
    EXPECT_FALSE(op.waitShown());
    EXPECT_EQ(v.status[0], std::string("Ver") + ProgramVersion());
    EXPECT_EQ(v.status[1], "登入人員:王小明");

    // SCAN_HINT "%s 以後上傳之案件,以次一營業日收件" with CASE_IN_TIME.
    EXPECT_TRUE(v.denialTimeVisible);
    // The %s of the hint is replaced by the time of day, here 15:30:00.
    EXPECT_EQ(v.denialTimeText, "15:30:00 以後上傳之案件,以次一營業日收件");

    // Interface texts of the control's form from the language file.
    ASSERT_NE(v.texts.Find("NewScanBtn"), nullptr);
    EXPECT_EQ(v.texts.Find("NewScanBtn")->hint, "新掃描");
    EXPECT_EQ(v.texts.Find("AddCredit1RG")->items, (std::vector<std::optional<std::string>>{"是", "否"}));
    // The demo's wait text has two variants: the first is shown.
    EXPECT_EQ(op.waitTexts(), (std::vector<std::string>{"資料載入中,請稍候", "資料載入中,請稍候"}));

    // The earlier case is still there and no case is selected.
    const std::vector<std::string> tree = s.tree->Lines();
    // ASSERT, because the lines below index into the vector.
    ASSERT_EQ(tree.size(), 6u) << ::testing::PrintToString(tree);
    // The heading sums up the store: one case and one page, the ones earlierCase wrote.
    EXPECT_EQ(tree[0], "新案掃描-共1筆共1頁 #0");
    EXPECT_EQ(tree[1], "  A001-1頁 #1");
    EXPECT_TRUE(s.tree->Current.FCurCaseID.empty());

    // Settings archives and the log.
    EXPECT_TRUE(fs::exists(s.folders.OmrSite / "DEMO/LNAP00010100002.xml"));
    EXPECT_TRUE(fs::exists(s.folders.KeyinSite / "DEMO/CONT00010100001.xml"));
    const std::string log = logText();
    EXPECT_NE(log.find("  caseNo=  OCX取表data結束\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  OCX初始化結束\r\n"), std::string::npos);
    EXPECT_NE(log.find("  FUrl=" + service.baseUrl() + ",FCaseID=,FMode=NSCAN,FWork_no=DEMO,"),
              std::string::npos);
    // The values are masked but the field names stay, so the log still shows that the fields were
    // there.
    EXPECT_NE(log.find(",FData=*****,FVerify=*****,"), std::string::npos);
    EXPECT_EQ(log.find("secret-data"), std::string::npos) << "credentials never reach the log";
    EXPECT_NE(log.find("FImgDPI=300,FScanColor=0,FFileSizeLimit=5120,FCaseNoLength=0,FImgDelete=,"
                       "FIsExternal=,FWH_category=,FCheck_main_form=,FMaxUploadSize=20\r\n"),
              std::string::npos);

    // Runs once; destroying the control in NSCAN keeps the store.
    EXPECT_TRUE(control->Startup());
    // The count covers both Startup() calls, so 1 shows that the second returned true without
    // asking the service again.
    EXPECT_EQ(requestsTo("servertimeforocx"), 1);
    // Destroys the control now, while the fixture's folders still exist, so that the effect of its
    // destructor on the store can be checked.
    control.reset();
    EXPECT_TRUE(fs::exists(workDir("NSCAN") / "A001"));
}

TEST_F(StartupTest, AStoreACrashLeftHalfWrittenIsLoggedAndRepairedOnOneQuestion) {
    // A page written but not yet listed, and a listed page whose file is gone.
    const fs::path work = workDir("NSCAN");
    earlierCase(work);
    // First defect: the file of page 2 exists, but the page list still holds page 1 alone.
    writeAll(work / "A001" / "LNAP0001" / "002_LNAP00010200002.tif", "page 2");
    ForceFolders(work / "A001" / "S_Attach");
    // Second defect: the list names 001.tif, which was never written.
    WritePageList(work / "A001" / "S_Attach", {"001.tif"});

    // Queued before the start-up because the question comes up inside Startup(). The transcript
    // records this answer as "cancel".
    op.addAnswer("no");
    // The control is a temporary, destroyed at the end of this statement, so the second control
    // below does not share the store with a living one.
    ASSERT_TRUE(make("nscan")->Startup()) << ::testing::PrintToString(op.transcript());
    // Both defects are counted in a single question, and the details go to the log.
    const std::string question = "confirm: 案件暫存區檢查發現2項異常(詳見記錄檔),是否立即修復? -> cancel";
    EXPECT_EQ(std::count(op.transcript().begin(), op.transcript().end(), question), 1)
        << ::testing::PrintToString(op.transcript());
    std::string log = logText();
    EXPECT_NE(log.find("案件暫存區檢查:unlisted page file: " +
                       (work / "A001" / "LNAP0001" / "002_LNAP00010200002.tif").string()),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find("案件暫存區檢查:listed page missing: " + (work / "A001" / "S_Attach" / "001.tif").string()),
        std::string::npos);
    // Declining leaves the page list as it was, and the start-up still succeeds.
    EXPECT_EQ(ReadPageList(work / "A001" / "LNAP0001"), std::vector<std::string>{"001_LNAP00010100002.tif"});

    // Nothing was repaired, so the next control finds the same two defects and asks again.
    op.addAnswer("yes");
    auto control = make("nscan");
    ASSERT_TRUE(control->Startup());
    EXPECT_EQ(ReadPageList(work / "A001" / "LNAP0001"),
              (std::vector<std::string>{"001_LNAP00010100002.tif", "002_LNAP00010200002.tif"}));
    // The only page listed in S_Attach was lost, and Context.dat is expected to be gone, not left
    // behind empty.
    EXPECT_FALSE(fs::exists(work / "A001" / "S_Attach" / "Context.dat"));
    // The tree counts the recovered file, so A001 goes from one page to two.
    EXPECT_EQ(control->session().tree->Lines()[1], "  A001-2頁 #1");
    log = logText();
    EXPECT_NE(log.find("案件暫存區修復:listed page missing: " +
                       (work / "A001" / "S_Attach" / "001.tif").string() + " -> unlisted: the page is lost"),
              std::string::npos)
        << log;
}

TEST_F(StartupTest, RescanStartsFromAnEmptyStoreWithTheHandedOverCase) {
    // Seeds a case that has to disappear: unlike NSCAN, this mode clears the store before it adds
    // the case handed over.
    earlierCase(workDir("RSCAN"));
    auto control = make("RSCAN", "C123");
    ASSERT_TRUE(control->Startup()) << ::testing::PrintToString(op.messages());
    const Session& s = control->session();
    EXPECT_FALSE(fs::exists(workDir("RSCAN") / "A001"));
    EXPECT_TRUE(fs::is_directory(workDir("RSCAN") / "C123" / "Download"));
    EXPECT_EQ(ReadCaseList(workDir("RSCAN")), std::vector<std::string>{"C123"});
    const std::vector<std::string> tree = s.tree->Lines();
    // Two lines are the heading and the new case, which has no documents yet.
    ASSERT_EQ(tree.size(), 2u) << ::testing::PrintToString(tree);
    EXPECT_EQ(tree[1], "  C123-0頁 #1");
    EXPECT_EQ(s.tree->Current.FCurCaseID, "C123") << "the first case is selected";
    control.reset();
    EXPECT_TRUE(fs::exists(workDir("RSCAN") / "C123")) << "RSCAN keeps the store";
}

TEST_F(StartupTest, ExistingCaseModesDownloadAndEscanRemovesItsStoreAtTheEnd) {
    // A case the service does not have: a case without images.
    {
        // No downloader is injected, so the control asks the service itself. The answer that there
        // is no such case counts as zero pages and not as an error.
        auto control = make("ESCAN", "C123");
        ASSERT_TRUE(control->Startup()) << ::testing::PrintToString(op.messages());
        EXPECT_TRUE(op.messages().empty()) << ::testing::PrintToString(op.messages());
        EXPECT_EQ(control->session().tree->Lines().at(1), "  C123-0頁 #1");
        EXPECT_EQ(requestsTo("QORVAC04/case"), 1);
    }
    for (const char* mode : {"ESCAN", "DSCAN"}) {
        SCOPED_TRACE(mode);
        auto download = std::make_unique<OnePageDownload>();
        // The control takes ownership of the downloader, so this pointer may be used only until
        // the reset below.
        OnePageDownload* d = download.get();
        auto control = make(mode, "C123", std::move(download));
        ASSERT_TRUE(control->Startup()) << ::testing::PrintToString(op.messages());
        EXPECT_EQ(d->folder, workDir(mode) / "C123" / "Download");
        EXPECT_EQ(control->session().tree->Lines().at(1), "  C123-1頁 #1");
        // ESCAN selects the downloaded case, whereas DSCAN starts with none selected.
        EXPECT_EQ(control->session().tree->Current.FCurCaseID, std::string(mode) == "ESCAN" ? "C123" : "");
        EXPECT_NE(std::find(op.waitTexts().begin(), op.waitTexts().end(), "案件下載中,請稍候"),
                  op.waitTexts().end());
        control.reset();
        // The whole folder of the mode is gone, not just C123, and this holds for both modes.
        EXPECT_FALSE(fs::exists(workDir(mode))) << "the downloaded case does not stay";
    }
}

TEST_F(StartupTest, AnUnsafeOrEmptyCaseNumberStopsBeforeTheStoreIsTouched) {
    for (const char* caseId : {"", "../x"}) {
        // Seeded again in each round, so that A001 is there to be lost whichever case number is
        // tried. Joined to the store path, "../x" would name a folder beside the mode's own.
        earlierCase(workDir("RSCAN"));
        auto control = make("RSCAN", caseId);
        EXPECT_FALSE(control->Startup());
        ASSERT_FALSE(op.messages().empty());
        // back() is used because the operator keeps the message of the first round.
        EXPECT_NE(op.messages().back().find("case number"), std::string::npos) << op.messages().back();
        EXPECT_TRUE(fs::exists(workDir("RSCAN") / "A001")) << "the store is left as it was";
    }
}

TEST_F(StartupTest, SampleScanAsksForSamplesAndBuildsNoTree) {
    auto control = make("SAMPLESCAN");
    ASSERT_TRUE(control->Startup()) << ::testing::PrintToString(op.messages());
    // The counterpart of the NSCAN test, which expects no request for samples.
    EXPECT_EQ(requestsTo("serversampleforocx"), 1);
    EXPECT_TRUE(control->session().tree->Lines().empty());
    const CommandVisibility& c = control->view().commands;
    EXPECT_TRUE(c.SampleScanBtn);
    EXPECT_FALSE(c.NewScanBtn || c.AddScanBtn || c.TransBtn || c.ScanDuplexCB || c.Panel18);
}

TEST_F(StartupTest, AFailingFifthTableStopsWithItsMessage) {
    // The header names only these two columns, and the start-up reports that the column list does
    // not match.
    writeAll(data() / "tables/5.txt", "T1.WORK_NO,T1.MEMO_TYPE\r\nDEMO!@!01\r\n");
    auto control = make("NSCAN");
    EXPECT_FALSE(control->Startup());
    // Checked before RequireLoaded() further down, which adds a message of its own.
    ASSERT_EQ(op.messages().size(), 1u);
    EXPECT_EQ(op.messages()[0], "取常用片語資訊時,網路發生錯誤!!錯誤原因:欄位清單不符");
    // FErrMsg holds only the reason, while the message shown puts the failed step in front of it.
    EXPECT_EQ(control->params().FErrMsg, "錯誤原因:欄位清單不符");
    EXPECT_EQ(requestsTo("QORVAC01/tables"), 5) << "tables 6 and 7 are not requested";
    EXPECT_EQ(requestsTo("QORVAC01/settings"), 0);
    EXPECT_FALSE(control->params().FLoaded);
    EXPECT_EQ(control->state(), StartupState::Stopped);
    EXPECT_FALSE(op.waitShown());
    EXPECT_TRUE(control->view().toolbarEnabled);
    EXPECT_FALSE(control->RequireLoaded());
    EXPECT_EQ(op.messages().back(), "資訊尚未下載完成,請稍候或重新進入");
}

TEST_F(StartupTest, MissingParametersStopOrWarn) {
    {  // An empty url: the message, and nothing is requested.
        auto control = make("NSCAN");
        // Overrides the value make() has set, as properties are evaluated at Startup().
        control->SetProperty("url", "");
        EXPECT_FALSE(control->Startup());
        EXPECT_EQ(op.messages(), std::vector<std::string>{kUrlEmptyMessage});
        // No wait text was recorded, so the check comes before the wait panel is shown.
        EXPECT_TRUE(op.waitTexts().empty());
        EXPECT_EQ(requestsTo("Language.Lng"), 0);
    }
    {  // An empty work_no: the language file only.
        ScriptedOperator fresh;
        // Swapping gives this block an empty record while `op` stays the same object. The old
        // record goes away with `fresh` at the end of the block.
        std::swap(op, fresh);
        auto control = make("NSCAN");
        control->SetProperty("work_no", "");
        EXPECT_FALSE(control->Startup());
        EXPECT_EQ(op.messages(), std::vector<std::string>{"業務別不能為空白,請洽詢程式人員"});
        // Requests are counted over the whole test. The first block made none, so this one belongs
        // to the block's own start-up.
        EXPECT_EQ(requestsTo("Language.Lng"), 1);
        EXPECT_EQ(requestsTo("servertimeforocx"), 0);
    }
    {  // casenolength assigned an empty text: one message, and the start-up goes on.
        ScriptedOperator fresh;
        std::swap(op, fresh);
        auto control = make("NSCAN");
        control->SetProperty("casenolength", "");
        EXPECT_TRUE(control->Startup());
        EXPECT_EQ(op.messages(), std::vector<std::string>{"案件編號長度限制不能為空白,請洽詢程式人員"});
    }
}

TEST_F(StartupTest, MissingLocalPathDisablesTheControlForGood) {
    // Null removes the row altogether.
    setWorkParam(data(), "LOCAL_PATH", nullptr);
    auto control = make("NSCAN");
    EXPECT_FALSE(control->Startup());
    EXPECT_EQ(op.messages(), std::vector<std::string>{"本機暫存路徑不得為空白"});
    const ControlView& v = control->view();
    EXPECT_TRUE(v.disabledForGood);
    EXPECT_FALSE(v.toolbarEnabled || v.mainAreaEnabled);
    EXPECT_FALSE(op.waitShown());
    // Showing and then hiding the panel would normally enable the toolbar and main area again.
    // Since `v` refers to the live view, the checks below see the state after both calls.
    control->WaitPanel(true, true);
    control->WaitPanel(false, false);
    EXPECT_FALSE(v.toolbarEnabled || v.mainAreaEnabled) << "hiding a later wait panel does not enable them";
    EXPECT_FALSE(fs::exists(appData() / "C")) << "no store folder is made";
}

// Another user of the machine reads nothing: the data folder, the store (also
// at an absolute LOCAL_PATH outside the home folder) and the log are the
// operator's alone, and the log's parameter lines hold no secret.
TEST_F(StartupTest, DataFolderStoreAndLogArePrivateAndTheLogHoldsNoSecret) {
    // An absolute path outside the application data folder, so the modes checked below cannot
    // simply come from that folder.
    const fs::path store = tmp.path() / "srv" / "qorva";
    setWorkParam(data(), "LOCAL_PATH", store.string().c_str());
    auto control = make("NSCAN");
    ASSERT_TRUE(control->SetProperty("rewrite", "Cookie: SID=abc123\r\nX-Forged: 1"));
    // OLDDATA and OLDVER are single fields inside this value, and neither may show up in the log
    // on its own.
    ASSERT_TRUE(control->SetProperty("oldcaseinfo", "A1@#,2023@#,DEMO@#,Y@#,OLDDATA@#,OLDVER@#,LNAP0001[1]"));
    // Contains a line break followed by text shaped like the start of a log entry, to test how
    // line breaks are written.
    ASSERT_TRUE(control->SetProperty("username", "op\r\n20991231 00:00:00  caseNo=X  forged"));
    ASSERT_TRUE(control->Startup()) << ::testing::PrintToString(op.messages());
    // The mask keeps the nine permission bits and drops the special ones, so the results compare
    // directly with octal modes.
    auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()) & 0777u; };
    EXPECT_EQ(mode(appData()), 0700u);
    EXPECT_EQ(mode(appData() / "QORVACheck.log"), 0600u);
    // Each level is checked, from LOCAL_PATH down to the folder of the mode, because each must
    // have its own mode set.
    EXPECT_EQ(mode(store), 0700u);
    EXPECT_EQ(mode(store / "Scantemp"), 0700u);
    EXPECT_EQ(mode(control->session().WorkDir()), 0700u);
    const std::string log = logText();
    for (const char* secret : {"secret-data", "SID=abc123", "OLDDATA", "OLDVER"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_NE(log.find("FReWrite=*****"), std::string::npos) << log;
    EXPECT_EQ(log.find("\n20991231"), std::string::npos) << "a property cannot start a log line of its own";
    // The break appears as the four visible characters \r\n, so the user name stays readable on
    // one line.
    EXPECT_NE(log.find("op\\r\\n20991231"), std::string::npos) << log;
}

// LOCAL_PATH from the service may not put the store into a system folder
// or climb with "..": one message, nothing made.
TEST_F(StartupTest, ALocalPathInASystemFolderOrClimbingStops) {
    // "srv/.." leads back to the test folder and the second ".." to its parent, so the path means
    // qorva-escape beside the test folder. The last check in the loop looks there.
    const std::string climbing = (tmp.path() / "srv" / ".." / ".." / "qorva-escape").string();
    for (const std::string& local : {std::string("/etc/qorva-test"), climbing}) {
        SCOPED_TRACE(local);
        setWorkParam(data(), "LOCAL_PATH", local.c_str());
        // A new record for each round, as exactly one message is expected per path.
        op = ScriptedOperator();
        auto control = make("NSCAN");
        EXPECT_FALSE(control->Startup());
        // The message ends with the path as configured, with its ".." parts unresolved.
        EXPECT_EQ(op.messages(), std::vector<std::string>{std::string(kLocalPathRefusedText) + local});
        EXPECT_FALSE(fs::exists("/etc/qorva-test"));
        EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "qorva-escape"));
    }
}

TEST_F(StartupTest, ScanHintAndScannerProbe) {
    // Keeps the row with an empty value. The second half of the test changes it again for a new
    // control.
    setWorkParam(data(), "SCAN_HINT", "");
    scanner = [](const std::string&) { return std::make_unique<ProbeScanner>(true); };
    {
        auto control = make("NSCAN");
        ASSERT_TRUE(control->Startup());
        EXPECT_FALSE(control->view().denialTimeVisible) << "an empty SCAN_HINT leaves the label hidden";
        EXPECT_FALSE(control->view().duplexEnabled) << "no duplex before the probe";
        control->ProbeScanner();
        EXPECT_TRUE(control->view().duplexEnabled) << "the source reports duplex";
    }
    setWorkParam(data(), "SCAN_HINT", "收件截止 %s 止");
    scanner = [](const std::string&) { return std::make_unique<ProbeScanner>(false); };
    auto control = make("NSCAN");
    ASSERT_TRUE(control->Startup());
    // open() throws here. The probe has to absorb the error and log its text, leaving duplex
    // disabled.
    control->ProbeScanner();
    EXPECT_FALSE(control->view().duplexEnabled) << "a source that cannot be opened";
    EXPECT_EQ(control->view().denialTimeText, "收件截止 15:30:00 止");
    EXPECT_NE(logText().find("the source does not answer"), std::string::npos);
}

TEST_F(StartupTest, StartupLeavesTheScannersAloneAndTheInjectedScannerScans) {
    // The start-up makes no scanner; the probe (once) and the scan both make
    // theirs through the injected factory; the session's own source setting
    // names an empty folder.
    int made = 0;
    scanner = [&made](const std::string&) {
        ++made;
        return std::make_unique<ProbeScanner>(true);
    };
    auto control = make("NSCAN");
    ASSERT_TRUE(control->Startup());
    EXPECT_EQ(made, 0) << "a start-up without a scan does not probe";
    // A separate flag, so asking whether the probe has run does not start it.
    EXPECT_FALSE(control->ScannerProbed());
    control->ProbeScanner();
    control->ProbeScanner();
    EXPECT_EQ(made, 1) << "the probe runs once";
    // The injected source delivers no page, so this also shows that the view is usable again after
    // an empty scan.
    NewScanBtnClick(*control);
    EXPECT_EQ(made, 2) << "the new scan uses the injected scanner too";
    EXPECT_TRUE(control->view().toolbarEnabled && control->view().mainAreaEnabled);
}

TEST_F(StartupTest, LanguageFileVariantsSecondLanguageAndFailures) {
    // The wait message replaced through the file, first of its variants.
    std::string lng = testing::ReadAll(data() / "Language.Lng");
    const std::string from = "Message.資料載入中,請稍候=資料載入中,請稍候||資料載入中";
    // The text has to be present: find() would otherwise give npos, and replace() throws on that.
    lng.replace(lng.find(from), from.size(), "Message.資料載入中,請稍候=載入中||第二種");
    writeAll(data() / "Language.Lng", lng);
    {
        auto control = make("NSCAN");
        control->SetProperty("language", "EN");
        ASSERT_TRUE(control->Startup());
        // The language was assigned as "EN", and the section is found under its lower-case name.
        EXPECT_EQ(control->session().texts.Section(), "en");
        EXPECT_EQ(control->view().texts.Find("NewScanBtn")->hint, "New scan");
        EXPECT_EQ(control->view().texts.Find("CaseListGB")->caption, "Cases");
        // Even the first wait text is in the second language, so the language file is applied
        // before the panel appears.
        EXPECT_EQ(op.waitTexts().front(), "Loading data, please wait");
        // Assigning the language after the start-up applies the texts again.
        control->SetProperty("language", "zh-TW");
        EXPECT_EQ(control->view().texts.Find("NewScanBtn")->hint, "新掃描");
        // The value is now "載入中||第二種", and L() gives the part before the "||".
        EXPECT_EQ(control->L("資料載入中,請稍候"), "載入中");
        // A key missing from the section leaves the component's own text.
        lng.replace(lng.find("VT_QORVAScanX.DocGB=文件影像\r\n"),
                    std::string("VT_QORVAScanX.DocGB=文件影像\r\n").size(), "");
        // Changes the control's local copy only. The service still has the entry, so the next
        // control fetches it again.
        writeAll(control->session().texts.File(), lng);
        // The assignment reads the changed file again, which is how the missing entry takes
        // effect.
        control->SetProperty("language", "");
        EXPECT_FALSE(control->view().texts.Find("DocGB")->caption.has_value());
    }
    {
        ScriptedOperator fresh;
        std::swap(op, fresh);
        auto control = make("NSCAN");
        ASSERT_TRUE(control->Startup());
        EXPECT_EQ(op.waitTexts().front(), "載入中");
    }
    // The service has no language file: the start-up stops, the old file stays.
    const fs::path kept = appData() / "Language.Lng";
    // Taken before the failing start-ups, so that both can be checked for leaving the fetched file
    // untouched.
    const std::string before = testing::ReadAll(kept);
    fs::remove(data() / "Language.Lng");
    {
        ScriptedOperator fresh;
        std::swap(op, fresh);
        auto control = make("NSCAN");
        EXPECT_FALSE(control->Startup());
        EXPECT_EQ(op.messages(),
                  std::vector<std::string>{"Language File error!!錯誤原因:找不到語言檔 Language.Lng"});
        EXPECT_EQ(requestsTo("servertimeforocx"), 2) << "two earlier start-ups, none now";
        EXPECT_EQ(testing::ReadAll(kept), before);
    }
    // An ended web session brings the login page instead of the file.
    writeAll(data() / "service.ini", "[session]\r\nexpired=1\r\n");
    {
        ScriptedOperator fresh;
        std::swap(op, fresh);
        auto control = make("NSCAN");
        // Language.Lng is still missing on the service, yet the message speaks of the session, so
        // an ended session is answered before the file is looked for.
        EXPECT_FALSE(control->Startup());
        EXPECT_EQ(op.messages(),
                  std::vector<std::string>{"Language File error!!錯誤原因:閒置過久或被登出,請重新登入"});
        EXPECT_EQ(testing::ReadAll(kept), before);
    }
}

// ---- the headless runner --------------------------------------------------

// The runner on the demo properties without a mode name, its folder source
// on an empty folder.
class RunnerTest : public StartupTest {
  protected:
    void SetUp() override {
        StartupTest::SetUp();
        fs::create_directories(pages);
        // A setting without a value is left out of the properties file, so the runner gets no
        // modename at all.
        writeProps({{"modename", std::nullopt}});
    }
};

TEST_F(RunnerTest, PrintsTheTreeAndSelectsNodes) {
    earlierCase(DemoServiceTest::workDir("NSCAN"));  // the runner's, not the control's of StartupTest
    std::string out;
    EXPECT_EQ(
        run({"tree", "select", "A001/LNAP0001", "select", "A001/LNAP0001/LNAP00010100002", "select", "A001"},
            out),
        0)
        << out;
    EXPECT_NE(out.find("  A001-1頁 #1\n    "), std::string::npos) << out;
    EXPECT_NE(out.find("selected: case=A001 folder=LNAP0001 docno=LNAP0001 form= pages=1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("form=LNAP00010100002"), std::string::npos) << out;

    // run() empties `out` first, so the checks below see this run alone. A command that fails
    // gives status 1, an unknown one status 2.
    EXPECT_EQ(run({"select", "A001/NOPE0001", "tree"}, out), 1);
    EXPECT_NE(out.find("select: no document \"NOPE0001\""), std::string::npos) << out;
    EXPECT_EQ(out.find("A001-1頁 #1"), std::string::npos) << "nothing runs after a failed command";

    EXPECT_EQ(run({"frobnicate"}, out), 2);
    EXPECT_NE(out.find("unknown command \"frobnicate\""), std::string::npos) << out;
}

TEST_F(RunnerTest, PrintsMessagesAndStopsWithStatusTwo) {
    std::string out;
    const fs::path answers = tmp.path() / "answers.txt";
    writeAll(answers, "yes\n");
    // writeProps starts from the default settings each time, so modename has to be left out again.
    // The later call without casenolength brings that setting back to normal.
    writeProps({{"modename", std::nullopt}, {"casenolength", ""}});
    // The message about casenolength is only a warning, so the status stays 0.
    EXPECT_EQ(run({"--answers", answers.string(), "tree"}, out), 0) << out;
    EXPECT_NE(out.find("message: 案件編號長度限制不能為空白,請洽詢程式人員\n"), std::string::npos) << out;

    writeAll(data() / "tables/5.txt", "T1.WORK_NO,T1.MEMO_TYPE\r\nDEMO!@!01\r\n");
    writeProps({{"modename", std::nullopt}});
    // A start-up that stops gives status 2, the same as an unknown command.
    EXPECT_EQ(run({"--yes", "tree"}, out), 2);
    EXPECT_NE(out.find("message: 取常用片語資訊時,網路發生錯誤!!錯誤原因:欄位清單不符\n"), std::string::npos)
        << out;
}

}  // namespace
}  // namespace qs
